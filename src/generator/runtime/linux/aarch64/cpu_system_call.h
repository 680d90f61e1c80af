// The system call on AArch64: the number in x8, the arguments in x0 to x5,
// the result in x0. Included once, by runtime/linux/system_call.h.

inline long runtime::Syscall(long number, long a, long b, long c, long d, long e, long f) {
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  register long x8 asm("x8") = number;
  asm volatile("svc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5), "r"(x8) : "memory");
  return x0;
}
