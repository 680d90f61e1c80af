// The failure probe's fault with a frame register set by hand, on RISC-V 64.
#include <cstdint>

void AfterFault();

__attribute__((noinline)) void FaultWithFrame(uintptr_t frame, int* target) {
  asm volatile("mv s0, %0\n\tsw zero, 0(%1)" : : "r"(frame), "r"(target) : "memory");
  AfterFault();
}
