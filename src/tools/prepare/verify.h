// tervalo-prepare --verify: the files of a manifest against their ticks.
#ifndef TERVALO_TOOLS_PREPARE_VERIFY_H_
#define TERVALO_TOOLS_PREPARE_VERIFY_H_

#include "tools/prepare/options.h"

namespace prepare {

// Each file of the options' manifest against the file its tick makes, in
// memory: those that differ or are missing are listed on standard output.
// Gives 0 when none is, else 1.
int Verify(const Options& options);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_VERIFY_H_
