// The classes of the input that a set covers: shapes of a test (by its
// count of 100s, h, and of 200s, t) that random draws rarely give, and how
// many tests of a set fall in each. A test is in every class it meets.
#ifndef TERVALO_TOOLS_PREPARE_CLASSES_H_
#define TERVALO_TOOLS_PREPARE_CLASSES_H_

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_file/test_file.h"

namespace prepare {

struct InputClass {
  const char* name;       // "only 200s, odd"
  const char* condition;  // "h = 0, t odd, t >= 3"
  bool (*holds)(const test_file::Facts& facts);
};

inline constexpr size_t kInputClassCount = 9;
extern const std::array<InputClass, kInputClassCount> kInputClasses;

// How many of `tests` fall in each class of kInputClasses, in its order.
std::array<int, kInputClassCount> CountClasses(const std::vector<test_file::Facts>& tests);

// The table of `counts`, a line for each class, under a line of headings.
void PrintClasses(std::ostream& out, const std::array<int, kInputClassCount>& counts);

// Says that a class has no test, for each such class ("no test is in the
// class only 200s, odd (h = 0, t odd, t >= 3)"): a warning, which `quiet`
// hides, or with `required` an error. Gives 1 when `required` and a class
// has no test, else 0.
int SayEmptyClasses(const std::array<int, kInputClassCount>& counts, bool required, bool quiet);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_CLASSES_H_
