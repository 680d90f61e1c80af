/*
 * Sorts the tests of a set by shape and tells which shapes the set lacks. One table pairs each
 * class with its name, its condition as text and the predicate that decides it. The counts line up
 * with that table by index, so printing and the check for empty classes read both side by side.
 */
#include "tools/prepare/classes.h"

#include <iomanip>

#include "tools/cli/messages.h"

namespace prepare {

using test_file::Facts;

// The condition's text is only shown, so change it together with its lambda. A bound such as h >=
// 2 keeps out zero, which is even too. Classes may overlap: N = 100 with h = 0, t = 100 is in
// "largest" and "only 200s, even".
const std::array<InputClass, kInputClassCount> kInputClasses = {{
    {"smallest", "N = 1", [](const Facts& f) { return f.n == 1; }},
    {"largest", "N = 100", [](const Facts& f) { return f.n == 100; }},
    {"only 200s, even", "h = 0, t even, t >= 2",
     [](const Facts& f) { return f.hundreds == 0 && f.two_hundreds % 2 == 0 && f.two_hundreds >= 2; }},
    {"only 200s, odd", "h = 0, t odd, t >= 3",
     [](const Facts& f) { return f.hundreds == 0 && f.two_hundreds % 2 == 1 && f.two_hundreds >= 3; }},
    {"only 100s, even", "t = 0, N even", [](const Facts& f) { return f.two_hundreds == 0 && f.n % 2 == 0; }},
    {"only 100s, odd", "t = 0, N odd, N >= 3",
     [](const Facts& f) { return f.two_hundreds == 0 && f.n % 2 == 1 && f.n >= 3; }},
    {"odd 100s", "h odd, t >= 1", [](const Facts& f) { return f.hundreds % 2 == 1 && f.two_hundreds >= 1; }},
    {"even 100s, odd 200s", "h even, h >= 2, t odd",
     [](const Facts& f) { return f.hundreds % 2 == 0 && f.hundreds >= 2 && f.two_hundreds % 2 == 1; }},
    {"even 100s, even 200s", "h even, h >= 2, t even, t >= 2",
     [](const Facts& f) {
       return f.hundreds % 2 == 0 && f.hundreds >= 2 && f.two_hundreds % 2 == 0 && f.two_hundreds >= 2;
     }},
}};

std::array<int, kInputClassCount> CountClasses(const std::vector<Facts>& tests) {
  std::array<int, kInputClassCount> counts{};
  for (const Facts& facts : tests) {
    for (size_t i = 0; i < kInputClassCount; ++i) counts[i] += kInputClasses[i].holds(facts) ? 1 : 0;
  }
  return counts;
}

void PrintClasses(std::ostream& out, const std::array<int, kInputClassCount>& counts) {
  // A width holds for one field and never cuts, so a name of 22 characters or more would run into
  // its condition.
  out << "  " << std::left << std::setw(22) << "class" << std::setw(33) << "condition" << std::right << std::setw(6)
      << "tests" << '\n';
  for (size_t i = 0; i < kInputClassCount; ++i) {
    out << "  " << std::left << std::setw(22) << kInputClasses[i].name << std::setw(33) << kInputClasses[i].condition
        << std::right << std::setw(6) << counts[i] << '\n';
  }
}

int SayEmptyClasses(const std::array<int, kInputClassCount>& counts, bool required, bool quiet) {
  int status = 0;
  for (size_t i = 0; i < kInputClassCount; ++i) {
    if (counts[i] != 0) continue;
    if (required || !quiet) {
      tool_cli::Error(std::string("no test is in the class ") + kInputClasses[i].name + " (" +
                      kInputClasses[i].condition + ")");
    }
    // `required` is the same for every class, so a later one cannot undo a 1.
    status = required ? 1 : 0;
  }
  return status;
}

}  // namespace prepare
