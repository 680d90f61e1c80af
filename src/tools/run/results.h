// What a judging gives: a row per test, a column per solution, and in each
// cell the verdict of that solution on that test. The table, the lines of
// each solution, the TSV and the HTML report are written from this alone.
#ifndef TERVALO_TOOLS_RUN_RESULTS_H_
#define TERVALO_TOOLS_RUN_RESULTS_H_

#include <string>
#include <vector>

#include "tools/run/verdict.h"
#include "tools/test_file/test_file.h"

namespace run {

struct TestRow {
  int number = 0;
  std::string name;  // the input's file name
  test_file::Facts facts;
  std::string group;  // empty for none
};

struct SolutionColumn {
  std::string name;
  Expectation expected;
};

struct Results {
  std::vector<TestRow> tests;
  std::vector<SolutionColumn> solutions;
  std::vector<std::vector<Cell>> cells;  // by solution, then by test
};

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_RESULTS_H_
