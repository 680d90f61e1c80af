// The results as the terminal shows them, in 80 columns: a legend of the
// verdicts' abbreviations and of the solutions' letters, then a grid of a
// row per test (its number, marked * when it is in the killing set, its N
// and counts, its group) and a column per solution, each cell its verdict;
// then a grid of the same shape with each run's time. When more solutions
// than fit are judged, each grid comes in parts of as many as fit; a group
// name longer than its column is cut.
#ifndef TERVALO_TOOLS_RUN_TABLE_H_
#define TERVALO_TOOLS_RUN_TABLE_H_

#include <string>

#include "tools/run/results.h"
#include "tools/run/summary.h"

namespace run {

inline constexpr size_t kTableWidth = 80;

// The legend and the two grids, each line ending in LF; each cell in its
// verdict's colour (ANSI escape sequences) with `colour`.
std::string TerminalTable(const Results& results, const Summary& summary, bool colour);

// A verdict as a cell of the grid shows it: "." for AC, two letters else.
const char* VerdictAbbreviation(Verdict verdict);

// The time of `cell` as the grid of times shows it, in 5 characters at
// most: milliseconds below 10 s ("1234"), then seconds ("12.3s"); "-" when
// it did not run. CPU time where it was measured, else the time on the clock.
std::string TimeText(const Cell& cell);

// `line` in lines of at most kTableWidth, broken at spaces, each after the
// first indented by four spaces; each ends in LF. A word longer than a line
// stands alone on its line.
std::string Wrapped(const std::string& line);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_TABLE_H_
