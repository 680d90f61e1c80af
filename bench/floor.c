/* The floor: the least a program on the C library can do to write the same
   file. It reads the clock, seeds MT19937, draws, fills one buffer, creates
   the file, writes it in 256-byte blocks, closes it and exits. No checks, no
   report. */
#include <fcntl.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include "work.h"

int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  char buffer[512];
  const int length = MakeFile((uint32_t)(now.tv_sec * 1000u + now.tv_nsec / 1000000u), buffer);
  const int fd = open("TERVALO.INP", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  for (int at = 0; at < length; at += 256) {
    write(fd, buffer + at, (size_t)(length - at < 256 ? length - at : 256));
  }
  close(fd);
  return 0;
}
