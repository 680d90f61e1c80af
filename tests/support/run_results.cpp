/*
 * Fills a run::Results by arithmetic on indexes alone, so equal sizes give equal values. Tests
 * come first; then each solution adds a column and a row of cells, one for each test, so
 * `cells[s][t]` belongs to `solutions[s]` and `tests[t]`.
 */
#include "support/run_results.h"

#include <cstdio>
#include <string>

run::Results FixedResults(size_t tests, size_t solutions) {
  using run::Verdict;
  static const Verdict kFailures[] = {Verdict::kWA,  Verdict::kTLE, Verdict::kRE, Verdict::kNOOUT,
                                      Verdict::kOLE, Verdict::kMLE, Verdict::kCF};
  static const char* const kNames[] = {"correct", "wa-all-200", "slow", "crash", "silent", "chatty", "greedy", "odd"};
  run::Results results;
  for (size_t t = 0; t < tests; ++t) {
    // n runs from 1 to 100 and hundreds from 0 to n: t = 15 gives 1 + 105 % 100 = 6 and 45 % 7 =
    // 3, so the counts are 6, 3 and 3.
    const int n = static_cast<int>(1 + t * 7 % 100);
    const int hundreds = static_cast<int>(t * 3 % (n + 1));
    char name[32];
    std::snprintf(name, sizeof(name), "%02u.in", static_cast<unsigned>(t + 1) % 1000);
    results.tests.push_back({static_cast<int>(t + 1),
                             name,
                             {n, hundreds, n - hundreds},
                             t == 0          ? "sample"
                             : t < tests / 2 ? "secret"
                                             : ""});
  }
  for (size_t s = 0; s < solutions; ++s) {
    run::SolutionColumn column{kNames[s % 8], {}};
    if (s >= 8) column.name.append(std::to_string(s));
    // Shifted so that solution 1, "wa-all-200", gets kWA and solution 7 gets kCF. Solution 0 would
    // get kCF too, but the s > 0 checks keep it from failing.
    const Verdict failure = kFailures[(s + 6) % 7];
    if (s > 0 && failure != Verdict::kCF) column.expected.verdicts = 1u << static_cast<int>(failure);
    results.solutions.push_back(column);
    std::vector<run::Cell> cells(tests);
    for (size_t t = 0; t < tests; ++t) {
      run::Cell& cell = cells[t];
      cell.wall_ms = static_cast<int64_t>(3 + (s * 31 + t * 17) % 900);
      cell.cpu_ms = cell.wall_ms - 1;
      // Solution s first fails at t = 2 and then at every (s + 2)th test, so fewer than three
      // tests show no failure.
      if (s > 0 && (t + s) % (s + 2) == 0) {
        cell.verdict = failure;
        if (failure == Verdict::kRE) cell.note = t % 2 == 0 ? "SIGSEGV" : "status 3";
        if (failure == Verdict::kNOOUT) cell.note = "no TERVALO.OUT";
        if (failure == Verdict::kCF) cell.note = "the checker ended with status 7";
        if (failure == Verdict::kTLE) cell.cpu_ms = cell.wall_ms = 12345;
      }
    }
    results.cells.push_back(cells);
  }
  return results;
}
