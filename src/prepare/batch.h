// A batch of tervalo-prepare: the loop that makes the files of a plan,
// checks each, keeps it distinct from the rest, places it and records it.
#ifndef TERVALO_PREPARE_BATCH_H_
#define TERVALO_PREPARE_BATCH_H_

#include "prepare/options.h"
#include "prepare/plan.h"

namespace prepare {

// Makes the set of `plan` in the options' folder and gives the exit
// status: 0 when it is complete, the generator's status when the generator
// failed, 130 after an interrupt, 1 for any other failure.
int RunBatch(const Options& options, Plan plan);

}  // namespace prepare

#endif  // TERVALO_PREPARE_BATCH_H_
