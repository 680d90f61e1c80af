// Raw system calls of Linux on x86-64: the kernel's result, -4095 to -1 for
// an error. The build puts this folder on the include path of the runtime
// of this CPU.
#ifndef TERVALO_RUNTIME_LINUX_X86_64_SYSTEM_CALL_H_
#define TERVALO_RUNTIME_LINUX_X86_64_SYSTEM_CALL_H_

#include <asm/unistd.h>

namespace runtime {

inline long Syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                    long f = 0) {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}

}  // namespace runtime

#endif  // TERVALO_RUNTIME_LINUX_X86_64_SYSTEM_CALL_H_
