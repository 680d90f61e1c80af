/* The search floor: the plainest loop that finds the ticks whose file has
   only weights of 200, an odd count of them, N from 3 to 100. For each tick
   MT19937 is seeded and twisted in full, as the generator's source does it,
   then the count and the weights are drawn with the generator's mapping.
   One core; nothing rendered, nothing kept but the count.

   find_floor COUNT [FIRST_TICK]: looks at COUNT ticks from FIRST_TICK and
   prints the ticks that meet the condition and the seconds the loop took. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "work.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: find_floor COUNT [FIRST_TICK]\n");
    return 2;
  }
  const uint64_t count = strtoull(argv[1], NULL, 10);
  const uint32_t first = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 0;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  uint64_t found = 0;
  for (uint64_t k = 0; k < count; ++k) {
    Seed(first + (uint32_t)k);
    Regenerate();
    int index = 0;
    const int n = Draw(100, &index) + 1;
    int hundreds = 0;
    for (int i = 0; i < n; ++i) hundreds += Draw(2, &index) == 0;
    found += hundreds == 0 && n % 2 == 1 && n >= 3;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%llu %.6f\n", (unsigned long long)found,
         (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  return 0;
}
