// The results as a page of HTML of its own: one file, its style inside it,
// nothing fetched from elsewhere, and the same bytes for the same results
// on every build. A grid of a row per test (its number, N, counts and
// group, the tests of the killing set marked) and a column per solution,
// each cell coloured by its verdict with the run's time in it; then each
// solution's line and the lines on the tests.
#ifndef TERVALO_TOOLS_RUN_REPORT_H_
#define TERVALO_TOOLS_RUN_REPORT_H_

#include <string>

#include "tools/run/results.h"
#include "tools/run/summary.h"

namespace run {

std::string HtmlReport(const Results& results, const Summary& summary);

// The background of a cell of `verdict`, "#rrggbb".
const char* VerdictColour(Verdict verdict);

// `text` with &, <, >, " and ' as HTML's entities, its control bytes escaped
// as the tools' messages escape them.
std::string HtmlEscaped(const std::string& text);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_REPORT_H_
