// The loop that keeps a runner's job slots busy: it starts runs while a
// slot is free and runs are left, and hands each run that ends to the
// caller, which may start another in the slot it freed (a checker after a
// solution). The same for judging and for making answers.
#ifndef TERVALO_TOOLS_RUN_SCHEDULE_H_
#define TERVALO_TOOLS_RUN_SCHEDULE_H_

#include <cstddef>
#include <functional>

#include "tools/run/runner.h"

namespace run {

// Starts the runs 0 to `count` - 1 by `start`, in that order, while
// `runner` has a free slot, and gives each that ends to `finish`. Once
// `finish` gives false, or this program is interrupted, no run is started
// any more; returns when none runs. `start` gives false when the run could
// not be started at all (a folder that cannot be made): nothing runs for it
// and `finish` is not called.
void Drive(Runner& runner, size_t count, const std::function<bool(size_t)>& start,
           const std::function<bool(const Runner::Finished&)>& finish);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_SCHEDULE_H_
