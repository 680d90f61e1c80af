// Raw system calls of Linux on AArch64: the number in x8, the arguments in
// x0 to x5, the kernel's result in x0, -4095 to -1 for an error. The build
// puts this folder on the include path of the runtime of this CPU.
#ifndef TERVALO_RUNTIME_LINUX_AARCH64_SYSTEM_CALL_H_
#define TERVALO_RUNTIME_LINUX_AARCH64_SYSTEM_CALL_H_

#include <asm/unistd.h>

namespace runtime {

inline long Syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                    long f = 0) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  asm volatile("svc #0"
               : "+r"(x0)
               : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
               : "memory");
  return x0;
}

}  // namespace runtime

#endif  // TERVALO_RUNTIME_LINUX_AARCH64_SYSTEM_CALL_H_
