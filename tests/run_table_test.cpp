// The table on the terminal: 100 tests by 8 solutions in 80 columns, in
// colour only when asked, and in parts when more solutions than fit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_results.h"
#include "tools/run/summary.h"
#include "tools/run/table.h"

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TerminalTable, AHundredTestsByEightSolutionsFitEightyColumns) {
  const run::Results results = FixedResults(100, 8);
  const std::string table = run::TerminalTable(results, run::Summarize(results), false);
  const std::vector<std::string> lines = LinesOf(table);
  for (const std::string& line : lines) EXPECT_LE(line.size(), run::kTableWidth) << line;
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  // A row per test in each of the two grids, each with a cell per solution.
  size_t rows = 0;
  for (const std::string& line : lines) {
    if (line.find(" sample ") != std::string::npos) ++rows;
  }
  EXPECT_EQ(rows, 2u);
  // Searched for, not matched, so that a failure does not print the table.
  for (const char* part : {"A correct (AC)", "\ntest   N 100s 200s group  ", "  A  B  C  D  E  F  G  H\n", " 12.3s",
                           "\n  3*  15    6    9 secret  . WA TL RE NO OL ML CF\n"}) {
    EXPECT_NE(table.find(part), std::string::npos) << part;
  }
}

TEST(TerminalTable, ColourOnlyWhenAskedAndPartsWhenTooManySolutions) {
  const run::Results results = FixedResults(3, 30);
  const run::Summary summary = run::Summarize(results);
  const std::string plain = run::TerminalTable(results, summary, false);
  for (const std::string& line : LinesOf(plain)) EXPECT_LE(line.size(), run::kTableWidth) << line;
  EXPECT_NE(plain.find("  AD\n"), std::string::npos);  // the 30th solution's letters, in a part of their own
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  const std::string coloured = run::TerminalTable(results, summary, true);
  EXPECT_NE(coloured.find("\x1b[32m  .\x1b[0m"), std::string::npos);
}

TEST(TerminalTable, TimesInMillisecondsThenSeconds) {
  const struct {
    int64_t cpu;
    int64_t wall;
    const char* shown;
  } cases[] = {{-1, -1, "-"},       {-1, 15, "15"},        {7, 15, "7"},           {9999, 0, "9999"},
               {10000, 0, "10.0s"}, {123456, 0, "123.5s"}, {86400000, 0, "86400s"}};
  for (const auto& c : cases) {
    run::Cell cell;
    cell.cpu_ms = c.cpu;
    cell.wall_ms = c.wall;
    EXPECT_EQ(run::TimeText(cell), c.shown);
  }
}

}  // namespace
