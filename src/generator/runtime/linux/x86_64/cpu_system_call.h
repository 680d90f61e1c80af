// The system call on x86-64: the number in rax, the arguments in rdi, rsi,
// rdx, r10, r8 and r9, the result in rax; the kernel uses rcx and r11.
// Included once, by runtime/linux/system_call.h.

inline long runtime::Syscall(long number, long a, long b, long c, long d, long e, long f) {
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
