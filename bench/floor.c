/* The floor: the least a program can do to write the same file. It reads
   the clock, seeds MT19937, draws, fills one buffer, creates the file, writes
   it in 256-byte blocks, closes it and exits. No checks, no report. */
#include <fcntl.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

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

int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  Seed((uint32_t)(now.tv_sec * 1000u + now.tv_nsec / 1000000u));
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
  const int fd = open("TERVALO.INP", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  for (int at = 0; at < length; at += 256) {
    write(fd, buffer + at, (size_t)(length - at < 256 ? length - at : 256));
  }
  close(fd);
  return 0;
}
