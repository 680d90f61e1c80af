// Walks over the frames of the calling thread.
#ifndef TERVALO_BOUNDARY_BACKTRACE_H_
#define TERVALO_BOUNDARY_BACKTRACE_H_

#include <cstdint>

// Records the return address of each routine from the one whose frame is
// `frame` outward, innermost first, at most `limit`. Stops where frames stop
// growing (the first must lie above `below`, the walker's own frame), at the
// top of the stack, and at a null return address or link, which the run's
// frame has: so the run's own caller is never recorded. Gives the count.
int CollectBacktrace(uintptr_t frame, uintptr_t below, uintptr_t* addresses,
                     int limit);

// The same walk for the run-time error report: a frame's return address is
// listed before its link is looked at, so the routine with the null link is
// listed too.
int CollectStackLines(uintptr_t frame, uintptr_t below, uintptr_t* addresses,
                      int limit);

// `address` as linked into the program image, so that the same build names
// the same places every run.
uintptr_t LinkedAddress(uintptr_t address);

#endif  // TERVALO_BOUNDARY_BACKTRACE_H_
