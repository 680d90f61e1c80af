// The failure probe's fault with a frame register set by hand, on AArch64.
#include <cstdint>

void AfterFault();

__attribute__((noinline)) void FaultWithFrame(uintptr_t frame, int* target) {
  asm volatile("mov x29, %0\n\tstr wzr, [%1]" : : "r"(frame), "r"(target) : "memory");
  AfterFault();
}
