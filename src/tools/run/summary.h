// What the verdicts say of the solutions and the tests: whether each
// solution gave what was expected of it, which tests kill no solution
// expected to fail, and a small set of tests that kills every one of them.
// A test kills a solution when it does not give it AC; a cell where the
// checker failed (CF) tells nothing of the solution, and counts for
// neither.
#ifndef TERVALO_TOOLS_RUN_SUMMARY_H_
#define TERVALO_TOOLS_RUN_SUMMARY_H_

#include <cstddef>
#include <string>
#include <vector>

#include "tools/run/results.h"

namespace run {

struct Summary {
  // By solution: whether its expectation is met, on the cells that its
  // checker judged: AC on every test for AC; else AC or an expected verdict
  // on every test and an expected one on at least one.
  std::vector<bool> met;
  bool checker_failed = false;  // some cell is CF
  // Tests (their indexes) that kill no solution expected to fail.
  std::vector<size_t> useless;
  // A set of tests that kills every solution expected to fail that some
  // test kills: greedily, the test with the most solutions not yet killed
  // first, a tie to the earlier test.
  std::vector<size_t> killing;
  // Solutions expected to fail that no test kills.
  std::vector<size_t> unkilled;
  bool AllMet() const;
};

Summary Summarize(const Results& results);

// Whether `cell` kills its solution.
bool Kills(const Cell& cell);

// "wa-all-200: WA on 34 35 41 42, expected WA: met": the tests of each
// verdict but AC by number, apart by what happened where the verdict alone
// does not say it ("RE (SIGSEGV) on 3 5"), then the expectation ("met on the tests the checker
// judged" where it failed on some).
std::string SolutionLine(const Results& results, const Summary& summary, size_t solution);

// The lines on the tests: those that kill no solution expected to fail, the
// killing set, and the solutions no test kills.
std::vector<std::string> KillLines(const Results& results, const Summary& summary);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_SUMMARY_H_
