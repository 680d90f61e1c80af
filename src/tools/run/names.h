// The names of a set's inputs and answers: a pattern in which a run of #
// stands for the test's number. One # matches a number of any width and,
// in the pattern of an answer, gives the number as its input's name writes
// it (07.in gives 07.ans); n #, n > 1, stand for exactly n digits.
#ifndef TERVALO_TOOLS_RUN_NAMES_H_
#define TERVALO_TOOLS_RUN_NAMES_H_

#include <optional>
#include <string>

namespace run {

struct NamePattern {
  std::string prefix;
  std::string suffix;
  int digits = 0;  // 0: any width
};

// The pattern `text`, or nothing with `*error`: it needs one run of # and
// no other, and gives names that a set's file may have (tested with the
// widest of its numbers).
std::optional<NamePattern> ParsePattern(const std::string& text, std::string* error);

// The digits of the number in `name` when `name` has the form of `pattern`,
// or nothing.
std::optional<std::string> DigitsIn(const NamePattern& pattern, const std::string& name);

// The name `pattern` gives the number written `digits`: as written, or
// padded with zeros (or cut of its leading zeros) to the pattern's width;
// nothing when the number is wider than that.
std::optional<std::string> NameFor(const NamePattern& pattern, const std::string& digits);

// `digits` as a number, at most 1000000000; nothing past it.
std::optional<int> NumberOf(const std::string& digits);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_NAMES_H_
