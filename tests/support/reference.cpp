/*
 * Draws a count from 1 to 100, then that many values, scaling each 32-bit output by multiplication
 * and shift.
 */
#include "support/reference.h"

#include <random>

std::string ExpectedFile(uint32_t seed) {
  std::mt19937 words(seed);
  const auto draw = [&words](int64_t n) { return static_cast<int32_t>((n * static_cast<int64_t>(words())) >> 32); };
  const int32_t n = draw(100) + 1;
  std::string file = std::to_string(n) + "\r\n";
  for (int32_t i = 0; i < n; ++i) file += draw(2) == 1 ? "200 " : "100 ";
  return file;
}
