// The results for scripts: tab-separated values under a header, a line per
// run of a solution on a test.
#ifndef TERVALO_TOOLS_RUN_TSV_H_
#define TERVALO_TOOLS_RUN_TSV_H_

#include <string>

#include "tools/run/results.h"
#include "tools/run/summary.h"

namespace run {

// The header "test input N hundreds two_hundreds group solution verdict
// cpu_ms wall_ms peak_kib killing note", then a line per solution and test,
// by solution, then by test: a time or a memory not measured is empty,
// killing is 1 for a test of the killing set, and a control byte in a name
// or a note is escaped as the tools' messages escape it.
std::string TsvTable(const Results& results, const Summary& summary);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_TSV_H_
