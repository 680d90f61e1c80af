// x86-64: a routine's frame pointer (rbp) points at its link. On Windows a
// frame is named by its canonical frame address, where the unwind tables
// find the routine, and the platform unwinds from there.
#ifndef TERVALO_GENERATOR_PLATFORM_CPU_X86_64_FRAME_LAYOUT_H_
#define TERVALO_GENERATOR_PLATFORM_CPU_X86_64_FRAME_LAYOUT_H_

#define TERVALO_FRAME_LINK_OFFSET 0
#if defined(_WIN32)
#define TERVALO_CALLER_FRAME() (reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()))
#endif

#endif  // TERVALO_GENERATOR_PLATFORM_CPU_X86_64_FRAME_LAYOUT_H_
