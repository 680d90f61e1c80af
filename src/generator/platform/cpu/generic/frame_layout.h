// A CPU whose frame layout the program does not know: the walks read no
// frame at all, so a back-trace is empty and a report names only the place
// of the raise, which the compiler gives on every CPU.
#ifndef TERVALO_GENERATOR_PLATFORM_CPU_GENERIC_FRAME_LAYOUT_H_
#define TERVALO_GENERATOR_PLATFORM_CPU_GENERIC_FRAME_LAYOUT_H_

#define TERVALO_FRAME_LINK_OFFSET 0
// A null frame lies below every walk's floor.
#define TERVALO_CALLER_FRAME() (uintptr_t{0})

#endif  // TERVALO_GENERATOR_PLATFORM_CPU_GENERIC_FRAME_LAYOUT_H_
