/*
 * Lays out the judged results as fixed-width text for the terminal. TerminalTable writes the two
 * legends, measures the columns once into a Layout and passes that to Grid twice, for verdicts and
 * for times, so both grids have the same row heads. The text grows in one string, and nothing here
 * prints it. Widths are counted in bytes, and a cell is padded before its colour is put around it.
 */
#include "tools/run/table.h"

#include <algorithm>
#include <cstdio>

#include "tools/cli/messages.h"

namespace run {
namespace {

// Indexed by the numeric value of a Verdict, so the rows must follow the order of that enum. A row
// left out would still compile, but would leave null pointers where strings are built.
constexpr struct {
  const char* abbreviation;
  const char* meaning;
  const char* colour;  // ANSI: the foreground, bold where it alarms
} kShown[kVerdictCount] = {
    {"TL", "TLE, past the time limit", "\x1b[33m"},
    {"ML", "MLE, past the memory limit", "\x1b[33m"},
    {"OL", "OLE, past the output limit", "\x1b[33m"},
    {"RE", "RE, a run-time error", "\x1b[35m"},
    {"NO", "NOOUT, no output", "\x1b[31m"},
    {"WA", "WA, a wrong answer", "\x1b[1;31m"},
    {".", "AC, accepted", "\x1b[32m"},
    {"CF", "CF, the checker failed", "\x1b[1;36m"},
};
constexpr const char* kReset = "\x1b[0m";

constexpr size_t kGroupWidth = 10;
// Two letters and a space before them.
constexpr size_t kVerdictCell = 3;
constexpr size_t kTimeCell = 6;

// Text wider than `width` comes back whole; the comparison keeps the unsigned subtraction from
// wrapping round.
std::string Right(const std::string& text, size_t width) {
  std::string padded(width > text.size() ? width - text.size() : 0, ' ');
  padded += text;
  return padded;
}

std::string Left(const std::string& text, size_t width) {
  std::string padded = text;
  if (width > padded.size()) padded.append(width - padded.size(), ' ');
  return padded;
}

// `text` cut to `width` bytes, never inside a UTF-8 sequence.
std::string Cut(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // text[end] is the first byte dropped. While it is a UTF-8 continuation byte the cut falls
  // inside a character, so `end` moves back to that character's lead byte: "aé", three bytes, cut
  // to 2 gives "a".
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The letters of the solution in column `index`: A to Z, then AA, AB, ...
std::string Letters(size_t index) {
  std::string letters;
  // Base 26 without a zero digit, hence the 1 added at the start and taken off for each letter.
  // Index 27 starts as n = 28: 27 % 26 gives B, then n = 1 gives A, so "AB".
  for (size_t n = index + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

// Words joined by two spaces into lines of at most kTableWidth, the first
// after `head`, the others under it.
void Wrap(const std::vector<std::string>& words, const std::string& head, std::string* out) {
  std::string line = head;
  bool first = true;
  for (const std::string& word : words) {
    // The first word of a line is placed without measuring, so an entry too long for any line
    // still gets out, on a line that runs over, and no line is left without an entry.
    if (!first && line.size() + 2 + word.size() > kTableWidth) {
      *out += line + '\n';
      line = std::string(head.size(), ' ');
      first = true;
    }
    line += (first ? "" : "  ") + word;
    first = false;
  }
  *out += line + '\n';
}

struct Layout {
  // Counts the place after the number that holds "*" or a space.
  size_t number_width;
  size_t group_width;  // 0: no group column
};

// `t` is the test's index in results.tests, which is also what summary.killing holds; the number
// shown comes from the row itself.
std::string RowHead(const Results& results, const Summary& summary, const Layout& layout, size_t t) {
  const TestRow& row = results.tests[t];
  const bool killing = std::find(summary.killing.begin(), summary.killing.end(), t) != summary.killing.end();
  std::string head = Right(std::to_string(row.number) + (killing ? "*" : " "), layout.number_width) + " " +
                     Right(std::to_string(row.facts.n), 3) + " " + Right(std::to_string(row.facts.hundreds), 4) + " " +
                     Right(std::to_string(row.facts.two_hundreds), 4);
  if (layout.group_width > 0) {
    head += ' ';
    // Escaped before it is cut, so the width applies to the text as it is shown.
    head += Left(Cut(tool_cli::Escaped(row.group), layout.group_width), layout.group_width);
  }
  return head;
}

// One grid, in parts of as many solutions as fit; `cell` gives the text of
// a cell and whether it is coloured as its verdict.
template <typename CellText>
void Grid(const Results& results, const Summary& summary, const Layout& layout, const std::string& title,
          size_t cell_width, bool colour, CellText cell, std::string* out) {
  // The fixed part is 14 characters, as in RowHead: a space and 3 for N, then twice a space and 4.
  // A change to one must be made to the other, or the titles leave their columns.
  std::string head = Right(title, layout.number_width) + "   N 100s 200s";
  if (layout.group_width > 0) {
    head += ' ';
    head += Left("group", layout.group_width);
  }
  // At least one column, or the loop below would not advance. With a number width of 4 and no
  // groups the head takes 18, which leaves 62: 20 columns of verdicts or 10 of times.
  const size_t fit = std::max<size_t>(1, (kTableWidth - head.size()) / cell_width);
  for (size_t first = 0; first < results.solutions.size(); first += fit) {
    const size_t last = std::min(results.solutions.size(), first + fit);
    std::string line = head;
    for (size_t s = first; s < last; ++s) line += Right(Letters(s), cell_width);
    *out += line + '\n';
    for (size_t t = 0; t < results.tests.size(); ++t) {
      line = RowHead(results, summary, layout, t);
      for (size_t s = first; s < last; ++s) {
        // Cells are stored by solution first, while the grid runs by test first.
        const Cell& c = results.cells[s][t];
        // Padded before the colour is added: the escape sequences take bytes but no room on the
        // screen, so padding afterwards would come out short.
        const std::string text = Right(cell(c), cell_width);
        line += colour ? std::string(kShown[static_cast<int>(c.verdict)].colour) + text + kReset : text;
      }
      *out += line + '\n';
    }
  }
}

}  // namespace

const char* VerdictAbbreviation(Verdict verdict) { return kShown[static_cast<int>(verdict)].abbreviation; }

std::string TimeText(const Cell& cell) {
  // A negative time stands for one not measured; if both are negative the cell shows "-".
  const int64_t ms = cell.cpu_ms >= 0 ? cell.cpu_ms : cell.wall_ms;
  if (ms < 0) return "-";
  if (ms < 10000) return std::to_string(ms);
  char text[16];
  // 12345 ms gives "12.3s"; from 1000000 ms on the decimal is dropped, so 1234567 gives "1235s".
  std::snprintf(text, sizeof(text), ms < 1000000 ? "%.1fs" : "%.0fs", static_cast<double>(ms) / 1000);
  return text;
}

std::string Wrapped(const std::string& line) {
  std::string out;
  std::string current;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(start, end - start);
    start = end + 1;
    if (!current.empty() && current.size() + 1 + word.size() > kTableWidth) {
      out += current + '\n';
      // Three spaces, as the joining space added below makes the fourth. `current` is then not
      // empty, so a long word here is still placed after the indent.
      current = "   ";
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  return out + current + '\n';
}

std::string TerminalTable(const Results& results, const Summary& summary, bool colour) {
  std::string out;
  std::vector<std::string> legend;
  for (int v = 0; v < kVerdictCount; ++v)
    legend.push_back(std::string(kShown[v].abbreviation) + " " + kShown[v].meaning);
  Wrap(legend, "verdicts: ", &out);
  // Each name with its letter and expectation is one entry to Wrap, so a line never breaks inside
  // it.
  std::vector<std::string> names;
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    names.push_back(Letters(s) + " " + tool_cli::Escaped(results.solutions[s].name) + " (" +
                    ExpectationText(results.solutions[s].expected) + ")");
  }
  Wrap(names, "solutions: ", &out);
  out += "* marks the tests of the killing set; times in ms, or in s from 10 s on\n";
  Layout layout{4, 0};
  for (const TestRow& row : results.tests) {
    // One more than the longest number, for the mark: number 1000 needs 5. The starting 4 is the
    // length of the titles "test" and "time".
    layout.number_width = std::max(layout.number_width, std::to_string(row.number).size() + 1);
    layout.group_width = std::max(layout.group_width, std::min(kGroupWidth, tool_cli::Escaped(row.group).size()));
  }
  // Widened to hold the title "group", but only when some test has a group; a width of 0 leaves
  // the column out.
  if (layout.group_width > 0) layout.group_width = std::max<size_t>(layout.group_width, 5);
  Grid(
      results, summary, layout, "test", kVerdictCell, colour,
      [](const Cell& c) { return std::string(VerdictAbbreviation(c.verdict)); }, &out);
  // Never coloured, as the colours stand for verdicts.
  Grid(results, summary, layout, "time", kTimeCell, false, TimeText, &out);
  return out;
}

}  // namespace run
