/*
 * Makes file names from a pattern and reads the numbers back out of them. Both ways split the
 * pattern at its run of '#' into a prefix, the digits and a suffix. The functions that make and
 * read names take the first run for the only one, so a pattern has to pass PatternProblem before
 * it is used, and WidthProblem before numbers are written with it.
 */
#include "tools/pack/pattern.h"

#include <algorithm>

#include "tools/prepare/names.h"
#include "tools/prepare/options.h"

namespace pack {
namespace {

// Where the run of '#' of `pattern` starts, and how long it is.
struct Run {
  // npos when there is no '#', with a length of 0. WithDigits and DigitsInName need a '#': substr
  // throws when it starts at npos.
  size_t start;
  size_t length;
};

// t##.in gives start 1 and length 2.
Run RunOf(const std::string& pattern) {
  const size_t start = pattern.find('#');
  if (start == std::string::npos) return {start, 0};
  const size_t end = pattern.find_first_not_of('#', start);
  return {start, (end == std::string::npos ? pattern.size() : end) - start};
}

}  // namespace

std::string PatternProblem(const std::string& pattern, bool windows) {
  const Run run = RunOf(pattern);
  if (run.length == 0) return "needs a # for the number";
  if (pattern.find('#', run.start + run.length) != std::string::npos) {
    return "has its # apart: one # or several in a row stand for the number";
  }
  if (pattern.find_first_of("/\\") != std::string::npos) return "is a file name, without / or \\";
  // The widest name a set's numbers give, at most 32767.
  const std::string widest = WithDigits(pattern, std::string(std::max<size_t>(run.length, 5), '0'));
  // One '#' is tried with five zeros, so t# is judged as t00000; a run of seven is tried with
  // seven.
  if (const std::string problem = prepare::NameProblem(widest, windows); !problem.empty()) {
    return "gives names like " + widest + ", which " + problem;
  }
  return "";
}

std::string WidthProblem(const std::string& pattern, int largest) {
  const size_t length = RunOf(pattern).length;
  const std::string digits = std::to_string(largest);
  // One '#' grows with the number and is never too narrow. Two take 99 but not 100.
  if (length == 1 || digits.size() <= length) return "";
  return "gives " + std::to_string(length) + " digits, too few for the number " + digits;
}

std::string PatternName(const std::string& pattern, int number, int largest) {
  const size_t length = RunOf(pattern).length;
  const size_t width = length == 1 ? static_cast<size_t>(prepare::NameWidth(largest)) : length;
  std::string digits = std::to_string(number);
  // t# makes t007 of 7 when the largest is 120. A number wider than the run is not cut, so its
  // name would break the pattern's form.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return WithDigits(pattern, digits);
}

std::string WithDigits(const std::string& pattern, const std::string& digits) {
  const Run run = RunOf(pattern);
  return pattern.substr(0, run.start) + digits + pattern.substr(run.start + run.length);
}

std::optional<std::string> DigitsInName(const std::string& pattern, const std::string& name) {
  const Run run = RunOf(pattern);
  const std::string prefix = pattern.substr(0, run.start);
  const std::string suffix = pattern.substr(run.start + run.length);
  // At least one character must be left for the digits. The size is tested first, so that the
  // subtraction below cannot wrap and a prefix and suffix cannot share characters: a#a does not
  // match aa.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Two '#' take 07 but neither 7 nor 007; one takes all three.
  if (run.length > 1 && digits.size() != run.length) return std::nullopt;
  // Kept as text, since leading zeros are needed to build the name of the matching answer.
  return digits;
}

}  // namespace pack
