// What a test file is, in one place: the bytes tervalo-gen writes for a tick
// count, the check that bytes are exactly in that format (with what
// tervalo-check says when they are not), and the counts of 100s and 200s
// that a manifest records. The file is the count N (1 to 100, no sign,
// leading zero or blank), CR LF, then N weights, each 100 or 200 followed
// by one space, and nothing after the last space.
#ifndef TERVALO_TOOLS_TEST_FILE_TEST_FILE_H_
#define TERVALO_TOOLS_TEST_FILE_TEST_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace test_file {

// The longest valid file: N = 100.
constexpr size_t kLargestSize = 405;

// The file tervalo-gen writes when the clock reads `tick` at its start,
// drawn from the generator's own random source.
std::string Render(uint32_t tick);

// The tick from `first` to `last` (inclusive, modulo 2^32) whose file is
// `bytes`, searching at most `limit` ticks from `first`.
std::optional<uint32_t> FindTick(std::string_view bytes, uint32_t first, uint32_t last, uint32_t limit);

struct FormatError {
  uint64_t offset;      // bytes before the one in question, from 0
  uint64_t line;        // from 1
  uint64_t column;      // from 1
  std::string message;  // "expected ..., found ..."
};

// The first departure of `bytes` from the format, or nothing when they
// follow it.
std::optional<FormatError> Check(std::string_view bytes);

// The same as one line, "byte offset B (line L, column C): expected ...",
// or empty when the bytes follow the format.
std::string Problem(std::string_view bytes);

// What a file in the format holds.
struct Facts {
  int n = 0;
  int hundreds = 0;
  int two_hundreds = 0;
  bool operator==(const Facts&) const = default;
};

// The facts of `bytes`, which Check has passed.
Facts FactsOf(std::string_view bytes);

}  // namespace test_file

#endif  // TERVALO_TOOLS_TEST_FILE_TEST_FILE_H_
