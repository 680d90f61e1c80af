// AArch64: the frame pointer (x29) points at the routine's frame record, the
// caller's x29 and then the return address (x30), as the procedure call
// standard lays it down.
#ifndef TERVALO_GENERATOR_PLATFORM_CPU_AARCH64_FRAME_LAYOUT_H_
#define TERVALO_GENERATOR_PLATFORM_CPU_AARCH64_FRAME_LAYOUT_H_

#define TERVALO_FRAME_LINK_OFFSET 0

#endif  // TERVALO_GENERATOR_PLATFORM_CPU_AARCH64_FRAME_LAYOUT_H_
