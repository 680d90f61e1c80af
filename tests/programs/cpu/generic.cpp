// The failure probe's fault with a frame register set by hand, where the CPU
// is not known: the fault alone, since no frame is walked there anyway.
#include <cstdint>

void AfterFault();

__attribute__((noinline)) void FaultWithFrame(uintptr_t, int* target) {
  *static_cast<int volatile*>(target) = 1;
  AfterFault();
}
