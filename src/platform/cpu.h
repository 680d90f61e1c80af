// What the POSIX platform layer needs from the CPU it runs on. Each CPU has
// a folder of its own under platform/cpu/, whose linux.cpp gives these and
// EnterRun (platform.h), and whose frame_layout.h says where a frame keeps
// its link.
#ifndef TERVALO_PLATFORM_CPU_H_
#define TERVALO_PLATFORM_CPU_H_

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

#endif  // TERVALO_PLATFORM_CPU_H_
