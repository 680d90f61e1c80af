/* The work of the floor and the limit programs, the same in both: MT19937
   seeded with the tick count, then the whole file in one buffer. */
#ifndef TERVALO_BENCH_WORK_H_
#define TERVALO_BENCH_WORK_H_

#include <stdint.h>

static uint32_t state[624];

static void Seed(uint32_t s) {
  state[0] = s;
  for (int i = 1; i < 624; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + (uint32_t)i;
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

/* The file for the tick, in `buffer` (at least 405 bytes); gives its length. */
static int MakeFile(uint32_t tick, char* buffer) {
  Seed(tick);
  Regenerate();
  int index = 0;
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
  return length;
}

#endif /* TERVALO_BENCH_WORK_H_ */
