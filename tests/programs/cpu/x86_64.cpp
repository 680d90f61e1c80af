// The failure probe's fault with a frame register set by hand, on x86-64.
#include <cstdint>

void AfterFault();

__attribute__((noinline, no_sanitize("address", "undefined"))) void FaultWithFrame(uintptr_t frame, int* target) {
  asm volatile("movq %0, %%rbp\n\tmovl $1, (%1)" : : "r"(frame), "r"(target) : "memory");
  AfterFault();
}
