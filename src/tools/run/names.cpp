/*
 * Turns a pattern such as ##.in into a prefix, a suffix and a width, then uses it both ways:
 * DigitsIn takes the digits out of a file's name, and NameFor writes a name from digits. The
 * digits travel as text, so that the leading zero of 07.in can survive into 07.ans. NumberOf
 * bounds the numbers that DigitsIn accepts.
 */
#include "tools/run/names.h"

#include <algorithm>

#include "tools/os/path.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"

namespace run {

std::optional<NamePattern> ParsePattern(const std::string& text, std::string* error) {
  const size_t first = text.find('#');
  const size_t last = text.rfind('#');
  // The # form one run when their count equals the span from the first to the last: a##b has 2
  // over 2, but #a# has 2 over 3.
  if (first == std::string::npos ||
      static_cast<size_t>(std::count(text.begin(), text.end(), '#')) != last - first + 1) {
    *error = "the name pattern needs one run of # for the number: " + text;
    return std::nullopt;
  }
  NamePattern pattern{text.substr(0, first), text.substr(last + 1),
                      last == first ? 0 : static_cast<int>(last - first + 1)};
  if (pattern.digits > 9) {
    *error = "the name pattern has more # than a number has digits: " + text;
    return std::nullopt;
  }
  const std::string widest =
      pattern.prefix + std::string(pattern.digits == 0 ? 5 : pattern.digits, '0') + pattern.suffix;
  if (const std::string problem = prepare::NameProblem(widest, tool_os::WindowsNames()); !problem.empty()) {
    *error = "the name pattern gives names like " + widest + ", which " + problem;
    return std::nullopt;
  }
  return pattern;
}

std::optional<std::string> DigitsIn(const NamePattern& pattern, const std::string& name) {
  // The length test leaves room for at least one digit and keeps prefix and suffix from sharing
  // letters: the name a does not fit a#a.
  if (name.size() <= pattern.prefix.size() + pattern.suffix.size() ||
      name.compare(0, pattern.prefix.size(), pattern.prefix) != 0 ||
      name.compare(name.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0) {
    return std::nullopt;
  }
  std::string digits = name.substr(pattern.prefix.size(), name.size() - pattern.prefix.size() - pattern.suffix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (pattern.digits != 0 && static_cast<int>(digits.size()) != pattern.digits) return std::nullopt;
  if (!NumberOf(digits)) return std::nullopt;
  return digits;
}

std::optional<std::string> NameFor(const NamePattern& pattern, const std::string& digits) {
  std::string written = digits;
  if (pattern.digits != 0) {
    const size_t significant = written.find_first_not_of('0');
    // 007 becomes 7, and 000 keeps its last zero. For empty digits size() - 1 wraps round to a
    // huge value, which min brings back to 0.
    written.erase(0, std::min(significant == std::string::npos ? written.size() - 1 : significant, written.size()));
    if (static_cast<int>(written.size()) > pattern.digits) return std::nullopt;
    written.insert(0, static_cast<size_t>(pattern.digits) - written.size(), '0');
  }
  return pattern.prefix + written + pattern.suffix;
}

std::optional<int> NumberOf(const std::string& digits) {
  const std::optional<uint64_t> value = prepare::DecimalNumber(digits, 1000000000);
  if (!value) return std::nullopt;
  // The limit of 1000000000 fits in an int of 32 bits, so the cast loses nothing.
  return static_cast<int>(*value);
}

}  // namespace run
