/*
 * Builds the whole results page as one string and does no input or output of its own. HtmlReport
 * writes the head with the style sheet, then the solutions' lines, the lines on the tests, the
 * legend and last the grid, which is filled row by row from one cell per solution. The style, the
 * legend and the cells share the class "v-" plus the verdict's name, and that is how a colour
 * reaches a cell. Text that comes from the results passes through HtmlEscaped before it enters the
 * page. The Summary has to be made from the same Results, since its indices are used on them
 * directly.
 */
#include "tools/run/report.h"

#include <algorithm>

#include "tools/cli/messages.h"
#include "tools/run/table.h"

namespace run {
namespace {

// Indexed by the number of the Verdict, so the entries stand in the enum's order, as do those of
// kMeanings. A verdict added or moved there needs the same change in both arrays: an entry left
// out at the end would be a null pointer, which cannot be appended to a string.
constexpr const char* kColours[kVerdictCount] = {
    "#ffe08a",  // TLE
    "#ffc48a",  // MLE
    "#f5c6e8",  // OLE
    "#d7b8f3",  // RE
    "#cfd8dc",  // NOOUT
    "#f4a6a6",  // WA
    "#b7e4c7",  // AC
    "#9ad0f5",  // CF
};

std::string Style() {
  std::string style = R"(body { font-family: sans-serif; margin: 1.5em; color: #1a1a1a; background: #ffffff; }
h1 { font-size: 1.4em; }
h2 { font-size: 1.1em; margin-top: 1.5em; }
table.grid { border-collapse: collapse; font-size: 0.85em; }
table.grid th, table.grid td { border: 1px solid #9e9e9e; padding: 0.15em 0.4em; text-align: right; }
table.grid thead th { background: #eeeeee; position: sticky; top: 0; }
table.grid td.group { text-align: left; }
table.grid td.verdict { text-align: center; font-weight: bold; min-width: 3.5em; }
table.grid td.verdict span.time { display: block; font-weight: normal; font-size: 0.8em; }
table.grid tr.killing th { background: #fff3b0; }
ul.solutions li.met::marker { content: "\2714  "; color: #2e7d32; }
ul.solutions li.unmet::marker { content: "\2718  "; color: #c62828; }
ul.legend { list-style: none; padding: 0; }
ul.legend li { display: inline-block; margin: 0 0.6em 0.3em 0; padding: 0.1em 0.5em; border: 1px solid #9e9e9e; }
)";
  // One background rule per verdict, written from kColours so that the legend and the grid cannot
  // differ in colour.
  for (int v = 0; v < kVerdictCount; ++v) {
    style += std::string(".v-") + VerdictName(static_cast<Verdict>(v)) + " { background: " + kColours[v] + "; }\n";
  }
  return style;
}

const char* kMeanings[kVerdictCount] = {"past the time limit",
                                        "past the memory limit",
                                        "past the output limit",
                                        "a run-time error",
                                        "no output",
                                        "a wrong answer",
                                        "accepted",
                                        "the checker failed"};

std::string Legend() {
  std::string html = "<ul class=\"legend\">\n";
  for (int v = 0; v < kVerdictCount; ++v) {
    const std::string name = VerdictName(static_cast<Verdict>(v));
    html += "<li class=\"v-" + name + "\">" + name + ": " + kMeanings[v] + "</li>\n";
  }
  return html + "</ul>\n";
}

// The cell of solution `s` on test `t`: the cells are indexed by solution first, although the grid
// is written by test. The verdict's name goes unescaped into a class name and an attribute, so it
// must hold no space, quote or markup.
std::string CellHtml(const Results& results, size_t s, size_t t) {
  const Cell& cell = results.cells[s][t];
  const std::string name = VerdictName(cell.verdict);
  std::string html = "<td class=\"verdict v-" + name + "\" data-verdict=\"" + name + "\" data-test=\"" +
                     std::to_string(results.tests[t].number) + "\" data-solution=\"" +
                     HtmlEscaped(results.solutions[s].name) + "\"";
  if (!cell.note.empty()) html += " title=\"" + HtmlEscaped(cell.note) + "\"";
  // A bare number gets its unit here, "15" becoming "15 ms", while "-" and a text that already
  // ends in "s" stay as they are. The text must not be empty, since back() needs a last character.
  const std::string time = TimeText(cell);
  return html + ">" + name + "<span class=\"time\">" + (time == "-" || time.back() == 's' ? time : time + " ms") +
         "</span></td>";
}

// The five fixed heads and the first five cells of a row must keep the same order, and the
// solutions follow in the order of results.solutions in both.
std::string Grid(const Results& results, const Summary& summary) {
  std::string html =
      "<table class=\"grid\">\n<thead><tr><th>test</th><th>N</th><th>100s</th><th>200s</th><th>group</th>";
  for (const SolutionColumn& solution : results.solutions) html += "<th>" + HtmlEscaped(solution.name) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (size_t t = 0; t < results.tests.size(); ++t) {
    const TestRow& row = results.tests[t];
    // summary.killing holds positions in results.tests, not the tests' numbers, so it is searched
    // for `t` and not for row.number.
    const bool killing = std::find(summary.killing.begin(), summary.killing.end(), t) != summary.killing.end();
    html += std::string("<tr") + (killing ? " class=\"killing\"" : "") + "><th title=\"" + HtmlEscaped(row.name) +
            "\">" + std::to_string(row.number) + (killing ? " *" : "") + "</th><td>" + std::to_string(row.facts.n) +
            "</td><td>" + std::to_string(row.facts.hundreds) + "</td><td>" + std::to_string(row.facts.two_hundreds) +
            "</td><td class=\"group\">" + HtmlEscaped(row.group) + "</td>";
    for (size_t s = 0; s < results.solutions.size(); ++s) html += CellHtml(results, s, t);
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

}  // namespace

// `verdict` must be one of the kVerdictCount values, as the index is not checked.
const char* VerdictColour(Verdict verdict) { return kColours[static_cast<int>(verdict)]; }

// Control bytes are escaped first, then the result is walked once, each character being replaced
// on its way to a new string. So the & of an entity just written is not escaped again: "<" gives
// "&lt;", not "&amp;lt;". With both quotes replaced, the text can stand in an attribute as well as
// between tags.
std::string HtmlEscaped(const std::string& text) {
  std::string html;
  for (const char c : tool_cli::Escaped(text)) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::string HtmlReport(const Results& results, const Summary& summary) {
  const std::string counts =
      tool_cli::Counted(results.tests.size(), "test") + ", " + tool_cli::Counted(results.solutions.size(), "solution");
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>tervalo-run: " + counts +
      "</title>\n<style>\n" + Style() + "</style>\n</head>\n<body>\n<h1>tervalo-run: " + counts +
      "</h1>\n<h2>Solutions</h2>\n<ul class=\"solutions\">\n";
  // The class met or unmet picks the mark before the line, by the ::marker rules in Style().
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    html += std::string("<li class=\"") + (summary.met[s] ? "met" : "unmet") + "\">" +
            HtmlEscaped(SolutionLine(results, summary, s)) + "</li>\n";
  }
  html += "</ul>\n<h2>Tests</h2>\n<ul class=\"tests\">\n";
  for (const std::string& line : KillLines(results, summary)) html += "<li>" + HtmlEscaped(line) + "</li>\n";
  html +=
      "</ul>\n<p>Rows marked * are the tests of the killing set. A cell shows its verdict and the run's time; "
      "a note on what happened is its tooltip.</p>\n<h2>Verdicts</h2>\n" +
      Legend() + Grid(results, summary);
  return html + "</body>\n</html>\n";
}

}  // namespace run
