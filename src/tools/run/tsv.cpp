/*
 * Flattens a run's results into one string, taking cells[s][t] solution by solution and, within a
 * solution, test by test. The header is fixed text, so a column added or moved there must be added
 * or moved in the row's field array too.
 */
#include "tools/run/tsv.h"

#include <algorithm>
#include <iterator>

#include "tools/cli/messages.h"

namespace run {
namespace {

// Zero is a real measurement and prints as "0"; a negative value gives an empty field.
std::string Measured(int64_t value) { return value < 0 ? "" : std::to_string(value); }

}  // namespace

std::string TsvTable(const Results& results, const Summary& summary) {
  std::string out =
      "test\tinput\tN\thundreds\ttwo_hundreds\tgroup\tsolution\tverdict\tcpu_ms\twall_ms\tpeak_kib\tkilling\tnote\n";
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    for (size_t t = 0; t < results.tests.size(); ++t) {
      const TestRow& row = results.tests[t];
      const Cell& cell = results.cells[s][t];
      // The killing set holds indexes into results.tests, not the tests' own numbers.
      const bool killing = std::find(summary.killing.begin(), summary.killing.end(), t) != summary.killing.end();
      // A negative peak goes on as -1 before the division, because -1 / 1024 is 0 and would print
      // as a measured zero.
      const std::string fields[] = {
          std::to_string(row.number),
          tool_cli::Escaped(row.name),
          std::to_string(row.facts.n),
          std::to_string(row.facts.hundreds),
          std::to_string(row.facts.two_hundreds),
          tool_cli::Escaped(row.group),
          tool_cli::Escaped(results.solutions[s].name),
          VerdictName(cell.verdict),
          Measured(cell.cpu_ms),
          Measured(cell.wall_ms),
          Measured(cell.peak_memory_bytes < 0 ? -1 : cell.peak_memory_bytes / 1024),
          killing ? "1" : "0",
          tool_cli::Escaped(cell.note),
      };
      std::string line;
      for (size_t i = 0; i < std::size(fields); ++i) line += (i == 0 ? "" : "\t") + fields[i];
      out += line + '\n';
    }
  }
  return out;
}

}  // namespace run
