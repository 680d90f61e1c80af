// Checks that a file holds exactly what the generator writes: the count N
// (1 to 100, no sign, leading zero or blank), CR LF, then N weights, each
// 100 or 200 followed by one space, and nothing after the last space.
#ifndef TERVALO_CHECK_FORMAT_CHECK_H_
#define TERVALO_CHECK_FORMAT_CHECK_H_

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

struct FormatError {
  uint64_t offset;  // bytes before the one in question, from 0
  uint64_t line;    // from 1
  uint64_t column;  // from 1
  std::string message;  // "expected ..., found ..."
};

// Reads `in` up to the first departure from the format, or to its end.
std::optional<FormatError> CheckTestFile(std::istream& in);

#endif  // TERVALO_CHECK_FORMAT_CHECK_H_
