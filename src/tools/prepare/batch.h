// A batch of tervalo-prepare: the loop that makes the files of a plan,
// checks each, keeps it distinct from the rest, puts it on record, places it
// and shows progress; and what comes before and after it: the lock, what a
// killed run left, the survey of the folder, the manifest.
#ifndef TERVALO_TOOLS_PREPARE_BATCH_H_
#define TERVALO_TOOLS_PREPARE_BATCH_H_

#include "tools/prepare/options.h"
#include "tools/prepare/plan.h"

namespace prepare {

// Makes the set of `plan` in the options' folder and gives the exit
// status: 0 when it is complete, 128 + the signal after an interrupt, 2 for
// a damaged manifest, 1 for any other failure.
int RunBatch(const Options& options, Plan plan);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_BATCH_H_
