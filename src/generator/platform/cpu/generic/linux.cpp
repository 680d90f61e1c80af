// Linux on a CPU that has no folder of its own, on the C library: the
// program runs and reports as everywhere, without the registers of a fault
// and without frames to walk.
#include <cfenv>

#include "generator/platform/cpu.h"
#include "generator/platform/platform.h"

extern "C" uintptr_t tervalo_stack_top;

namespace platform::cpu {

// Where a fault happened is not known here. A stack pointer at the very top
// of memory lets no fault pass for a stack overflow and no walk read a frame.
FaultRegisters ReadFaultRegisters(const void*) { return FaultRegisters{0, UINTPTR_MAX, 0}; }

void ResetFloatingPoint() { std::fesetenv(FE_DFL_ENV); }

}  // namespace platform::cpu

extern "C" void EnterRun(void (*routine)()) {
  tervalo_stack_top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  routine();
}
