/* The limit: the floor's work with no C library at all. Its own entry, raw
   system calls, the same MT19937 and the same one buffer written in
   256-byte blocks. No checks, no report. Built with -nostdlib -static. */
#include <stdint.h>

static long Call(long n, long a, long b, long c) {
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}

struct Time {
  long sec;
  long nsec;
};

static uint32_t state[624];

static void Seed(uint32_t s) {
  state[0] = s;
  for (int i = 1; i < 624; ++i)
    state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + (uint32_t)i;
}

static void Regenerate(void) {
  for (int i = 0; i < 624; ++i) {
    uint32_t y = (state[i] & 0x80000000u) | (state[(i + 1) % 624] & 0x7FFFFFFFu);
    state[i] = state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  }
}

static uint32_t Next(int* index) {
  uint32_t y = state[(*index)++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

static int Draw(int n, int* index) { return (int)(((uint64_t)n * Next(index)) >> 32); }

void Run(void) {
  struct Time now;
  Call(228, 7, (long)&now, 0); /* clock_gettime(CLOCK_BOOTTIME) */
  Seed((uint32_t)(now.sec * 1000u + now.nsec / 1000000u));
  Regenerate();
  int index = 0;
  char buffer[512];
  int length = 0;
  const int n = Draw(100, &index) + 1;
  if (n >= 100) buffer[length++] = '1';
  if (n >= 10) buffer[length++] = (char)('0' + n / 10 % 10);
  buffer[length++] = (char)('0' + n % 10);
  buffer[length++] = '\r';
  buffer[length++] = '\n';
  for (int i = 0; i < n; ++i) {
    buffer[length++] = Draw(2, &index) ? '2' : '1';
    buffer[length++] = '0';
    buffer[length++] = '0';
    buffer[length++] = ' ';
  }
  const long fd = Call(2, (long)"TERVALO.INP", 01 | 0100 | 01000, 0666); /* open, O_TRUNC */
  for (int at = 0; at < length; at += 256) {
    Call(1, fd, (long)(buffer + at), length - at < 256 ? length - at : 256);
  }
  Call(3, fd, 0, 0);
  Call(231, 0, 0, 0);
}

__asm__(".globl _start\n_start:\n  xorl %ebp, %ebp\n  andq $-16, %rsp\n  call Run\n  hlt\n");
