// Expectations met or not, the tests that kill no solution expected to
// fail, and the greedy killing set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/run/summary.h"

namespace {

using run::Verdict;

// A grid of `rows`, one string per solution, one letter per test: A for
// AC, W WA, T TLE, R RE, C CF; each solution expecting `expected`.
run::Results Grid(const std::vector<std::string>& rows, const std::vector<std::string>& expected) {
  run::Results results;
  // Numbers start at 1 while the indices in a Summary start at 0, so test 1 is index 0 in the
  // checks below.
  for (size_t t = 0; t < rows[0].size(); ++t) results.tests.push_back({static_cast<int>(t + 1), "", {}, ""});
  for (size_t s = 0; s < rows.size(); ++s) {
    std::string error;
    std::string name = "s";
    name += std::to_string(s);
    // Dereferenced unchecked: each text in `expected` must be a valid expectation, one for each
    // row.
    results.solutions.push_back({name, *run::ParseExpectation(expected[s], &error)});
    std::vector<run::Cell> cells;
    for (const char c : rows[s]) {
      run::Cell cell;
      // Any letter without a verdict here becomes AC, so a mistyped row passes for accepted tests.
      cell.verdict = c == 'W'   ? Verdict::kWA
                     : c == 'T' ? Verdict::kTLE
                     : c == 'R' ? Verdict::kRE
                     : c == 'C' ? Verdict::kCF
                                : Verdict::kAC;
      cells.push_back(cell);
    }
    results.cells.push_back(cells);
  }
  return results;
}

TEST(Summary, AnExpectationIsMetByEveryTestAndAtLeastOne) {
  const struct {
    // WA allows AC and WA and needs at least one WA: AAWA meets it, AAAA has none, and AWTA has a
    // TLE that was not expected. FAIL takes any mix of failures. CF neither meets nor breaks an
    // expectation, so AACA still meets AC, while CCCC leaves WA unmet.
    std::string row;
    std::string expected;
    bool met;
  } cases[] = {
      {"AAAA", "AC", true},  {"AAWA", "AC", false}, {"AACA", "AC", true},     {"AAWA", "WA", true},
      {"AAAA", "WA", false}, {"AWTA", "WA", false}, {"AWTA", "WA,TLE", true}, {"AWTR", "FAIL", true},
      {"WWWW", "WA", true},  {"ACAA", "WA", false}, {"CCCC", "WA", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row + " " + c.expected);
    EXPECT_EQ(run::Summarize(Grid({c.row}, {c.expected})).met[0], c.met);
  }
  EXPECT_TRUE(run::Summarize(Grid({"AACA"}, {"AC"})).checker_failed);
}

TEST(Summary, TheKillingSetIsGreedyWithTiesToTheEarlierTest) {
  // Test 3 kills s1, s2 and s3; then 1 and 5 each kill s4: 1, the earlier.
  const run::Results results =
      Grid({"AAAAAA", "AAWAAA", "WAWAAA", "AATAAA", "RAAARA", "AAAAAA"}, {"AC", "WA", "WA", "TLE", "RE", "WA"});
  const run::Summary summary = run::Summarize(results);
  // Indices in test order, not in the order of choice: test 3 is taken first but listed after test
  // 1.
  EXPECT_EQ(summary.killing, (std::vector<size_t>{0, 2}));
  // Test 5 is absent although the set does without it: it kills s4, and only a test that kills
  // nothing is useless.
  EXPECT_EQ(summary.useless, (std::vector<size_t>{1, 3, 5}));
  // s5 expects WA but passes every test. s0 passes them too, yet expects AC and so is not listed.
  EXPECT_EQ(summary.unkilled, (std::vector<size_t>{5}));
  const std::vector<std::string> lines = run::KillLines(results, summary);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "tests that kill no solution expected to fail: 2 4 6");
  EXPECT_NE(lines[1].find("(greedy"), std::string::npos);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 5), ": 1 3");
  EXPECT_EQ(lines[2], "no test kills s5");
  // A checker's failure kills nothing.
  EXPECT_TRUE(run::Summarize(Grid({"CA"}, {"WA"})).killing.empty());
}

TEST(Summary, ASolutionsLineListsItsVerdictsByTestWithNotes) {
  run::Results results = Grid({"AWWRA", "AAAAA"}, {"WA", "AC"});
  // The fourth column of s0, printed as test 4.
  results.cells[0][3].note = "SIGSEGV";
  results.cells[1][2].note = "it left a process running, which was stopped";
  const run::Summary summary = run::Summarize(results);
  // Tests that share a verdict and a note are gathered into one entry, as WA on 2 3. The RE on
  // test 4 is not among the verdicts expected, so two WA do not make the expectation met.
  EXPECT_EQ(run::SolutionLine(results, summary, 0), "s0: RE (SIGSEGV) on 4, WA on 2 3, expected WA: not met");
  // A note on an accepted test gets an entry of its own, so it is seen even where every test is
  // AC.
  EXPECT_EQ(run::SolutionLine(results, summary, 1),
            "s1: AC on every test, AC (it left a process running, which was stopped) on 3, expected AC: met");
  EXPECT_EQ(run::KillLines(Grid({"AA"}, {"AC"}), run::Summarize(Grid({"AA"}, {"AC"}))),
            (std::vector<std::string>{"no solution is expected to fail: no test is needed to kill one"}));
}

}  // namespace
