// What the POSIX platform layer needs from the CPU it runs on. Each CPU has
// a folder of its own under platform/cpu/, whose linux.cpp gives these and
// EnterRun (platform.h), and whose frame_layout.h says where a frame keeps
// its link.
#ifndef TERVALO_GENERATOR_PLATFORM_CPU_H_
#define TERVALO_GENERATOR_PLATFORM_CPU_H_

#include <cstdint>

namespace platform::cpu {

// The registers of the interrupted routine at a fault.
struct FaultRegisters {
  uintptr_t instruction;  // the faulting instruction
  uintptr_t stack;        // the stack pointer
  uintptr_t frame;        // the frame pointer: the routine's frame
};

// Reads them from the signal context that the kernel handed the handler
// (its third argument).
FaultRegisters ReadFaultRegisters(const void* context);

// Puts the floating-point unit back to its state at process start: no
// exception pending or raised, default rounding and exception masks.
void ResetFloatingPoint();

}  // namespace platform::cpu

// A routine written in assembly: `name` global, a function, in the text
// section, with call-frame information around `body` for the debugger.
#define TERVALO_ASM_ROUTINE(name, body)                                                        \
  asm(".text\n.globl " #name "\n.type " #name ", %function\n" #name ":\n.cfi_startproc\n" body \
      "\n.cfi_endproc\n.size " #name ", .-" #name "\n")

#endif  // TERVALO_GENERATOR_PLATFORM_CPU_H_
