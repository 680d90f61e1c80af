// A batch of tervalo-prepare: the test set that its options describe.
#ifndef TERVALO_PREPARE_BATCH_H_
#define TERVALO_PREPARE_BATCH_H_

#include "prepare/options.h"

namespace prepare {

// Makes the set and gives the exit status: 0 when it is complete, the
// generator's status when the generator failed, 130 after an interrupt,
// 1 for any other failure.
int RunBatch(const Options& options);

}  // namespace prepare

#endif  // TERVALO_PREPARE_BATCH_H_
