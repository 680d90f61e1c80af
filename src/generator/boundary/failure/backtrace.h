// Walks over the frames of the calling thread.
#ifndef TERVALO_GENERATOR_BOUNDARY_FAILURE_BACKTRACE_H_
#define TERVALO_GENERATOR_BOUNDARY_FAILURE_BACKTRACE_H_

#include <cstdint>

#include "generator/platform/platform.h"

// The part of the stack a walk may read. Frames grow toward `top`.
struct StackBounds {
  uintptr_t floor;  // the first frame's link lies at or above it
  uintptr_t top;    // every frame's link lies wholly below it
};

// The bounds for a walk started by the routine whose frame is `own_frame`:
// from the stack pointer of the fault being reported, or else from just
// above the walker's own frame link, up to the top of the run's stack. A frame
// chain that leaves them (a corrupt frame register at a fault) ends the walk
// before anything outside the live stack is read.
StackBounds WalkBounds(uintptr_t own_frame);

// What a walk does at the routine whose caller link is null, the run: a
// failure's back-trace leaves it out, the run-time error report lists it.
enum class NullLink { kEndsBefore, kEndsAfter };

using LinkReader = bool (*)(uintptr_t frame, platform::FrameLink* link);

// Records the return address of each routine from the one whose frame is
// `frame` outward, innermost first, at most `limit`, reading links with
// `read`. Stops at a frame outside `bounds` or not above the one before, at
// a null return address, and at a null link as `last` says. Gives the count.
int WalkFrames(uintptr_t frame, StackBounds bounds, NullLink last, LinkReader read, uintptr_t* addresses, int limit);

// `address` as linked into the program image, so that the same build names
// the same places every run.
uintptr_t LinkedAddress(uintptr_t address);

#endif  // TERVALO_GENERATOR_BOUNDARY_FAILURE_BACKTRACE_H_
