/* The limit: the floor's work with no C library at all. Its own entry, raw
   system calls, the same MT19937 and the same one buffer written in
   256-byte blocks. No checks, no report. Built with -nostdlib -static. */
#include <stdint.h>

#include "work.h"

static long Call(long n, long a, long b, long c) {
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}

struct Time {
  long sec;
  long nsec;
};

void Run(void) {
  struct Time now;
  Call(228, 7, (long)&now, 0); /* clock_gettime(CLOCK_BOOTTIME) */
  char buffer[512];
  const int length = MakeFile((uint32_t)(now.sec * 1000u + now.nsec / 1000000u), buffer);
  const long fd = Call(2, (long)"TERVALO.INP", 01 | 0100 | 01000, 0666); /* open, O_TRUNC */
  for (int at = 0; at < length; at += 256) {
    Call(1, fd, (long)(buffer + at), length - at < 256 ? length - at : 256);
  }
  Call(3, fd, 0, 0);
  Call(231, 0, 0, 0);
}

__asm__(".globl _start\n_start:\n  xorl %ebp, %ebp\n  andq $-16, %rsp\n  call Run\n  hlt\n");
