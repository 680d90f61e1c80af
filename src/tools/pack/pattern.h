// Names made from a pattern in which a run of '#' stands for a number, as
// tervalo-prepare --name takes them: one '#' for the number zero-padded to
// the width of the largest number, at least 2 digits; n '#' in a row for
// exactly n digits. Read back, one '#' takes digits of any width.
#ifndef TERVALO_TOOLS_PACK_PATTERN_H_
#define TERVALO_TOOLS_PACK_PATTERN_H_

#include <optional>
#include <string>

namespace pack {

// Why `pattern` cannot make names, or empty: it has no '#', or two runs of
// them, or a / or \, or its names are ones that a set's names may not be
// (by Windows' rules too where `windows`).
std::string PatternProblem(const std::string& pattern, bool windows);

// Why `pattern` cannot write the numbers up to `largest`, or empty: its
// n '#' give fewer digits than `largest` has.
std::string WidthProblem(const std::string& pattern, int largest);

// The name `pattern` gives `number` among numbers up to `largest`.
std::string PatternName(const std::string& pattern, int number, int largest);

// `pattern` with its run of '#' replaced by `digits`, as they are.
std::string WithDigits(const std::string& pattern, const std::string& digits);

// The digits that stand in `name` where `pattern` has its '#', when `name`
// has the pattern's form: one digit or more for one '#', exactly n for n.
// Nothing when it has not.
std::optional<std::string> DigitsInName(const std::string& pattern, const std::string& name);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_PATTERN_H_
