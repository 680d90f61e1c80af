/*
 * Reads an integer from a text in one pass: a single index steps over blanks, sign and base
 * prefix, then the digits accumulate, and `value` is written only when the whole text is accepted.
 */
#include "generator/boundary/arguments/integer_syntax.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Above every base, so one comparison rejects foreign characters and digits too large for the
  // base alike.
  return 99;
}

}  // namespace

bool ParseInteger(std::string_view text, int32_t* value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;

  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

  uint32_t base = 10;
  if (i < n) {
    const char c = text[i];
    const bool zero_x = c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      i += 1;
    } else if (zero_x) {
      base = 16;
      i += 2;
    } else if (c == '%') {
      base = 2;
      i += 1;
    } else if (c == '&') {
      base = 8;
      i += 1;
    }
  }
  if (i == n) return false;

  const uint64_t limit = base != 10 ? 4294967295u : negative ? 2147483648u : 2147483647u;
  uint64_t accumulated = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= static_cast<int>(base)) return false;
    accumulated = accumulated * base + static_cast<uint64_t>(digit);
    // Tested after each digit, so the 64-bit product cannot wrap.
    if (accumulated > limit) return false;
  }
  uint32_t bits = static_cast<uint32_t>(accumulated);
  // Unsigned wrap-around does the negation: "-$FFFFFFFF" gives 1, and "-2147483648" keeps the bits
  // 0x80000000.
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}
