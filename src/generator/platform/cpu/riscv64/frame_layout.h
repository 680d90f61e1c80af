// RISC-V 64: the frame pointer (s0) is the stack pointer at the routine's
// entry, and the link lies just below it: the caller's s0 at -16, the return
// address at -8.
#ifndef TERVALO_GENERATOR_PLATFORM_CPU_RISCV64_FRAME_LAYOUT_H_
#define TERVALO_GENERATOR_PLATFORM_CPU_RISCV64_FRAME_LAYOUT_H_

#define TERVALO_FRAME_LINK_OFFSET (-16)

#endif  // TERVALO_GENERATOR_PLATFORM_CPU_RISCV64_FRAME_LAYOUT_H_
