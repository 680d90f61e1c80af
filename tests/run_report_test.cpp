// The page of tervalo-run's report: on every build the same bytes as the
// page in tests/run/, which the optimised build renders in a headless
// Chromium, checking the verdict and the colour of every cell as the
// browser computes them; and its escapes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/run_results.h"
#include "tools/run/report.h"
#include "tools/run/summary.h"

#ifdef TERVALO_BROWSER_TEST
#include <unistd.h>
#endif

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HtmlReport, IsThePageInTheTestsByteForByte) {
  const run::Results results = FixedResults(12, 8);
  const std::string page = run::HtmlReport(results, run::Summarize(results));
  if (page != ReadFile(REPORT_GOLDEN)) {
    std::ofstream("report-as-built.html", std::ios::binary) << page;
    ADD_FAILURE() << "the page differs from " << REPORT_GOLDEN << "; this build's is in report-as-built.html";
  }
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing fetched from elsewhere
}

TEST(HtmlReport, EscapesWhatNamesAndNotesHold) {
  EXPECT_EQ(run::HtmlEscaped("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  EXPECT_EQ(run::HtmlEscaped("a\x1b[31m"), "a\\x{1B}[31m");
}

#ifdef TERVALO_BROWSER_TEST
// The page with a script of the test's own before its end, which writes
// each cell's test, solution, verdict, text and background as the browser
// computes it into the page, a line each, for --dump-dom to give back.
std::string Instrumented(const std::string& page) {
  const std::string script = R"(<script>
const lines = [];
for (const cell of document.querySelectorAll("td[data-verdict]")) {
  lines.push([cell.dataset.test, cell.dataset.solution, cell.dataset.verdict, cell.firstChild.textContent,
              getComputedStyle(cell).backgroundColor].join("|"));
}
const out = document.createElement("pre");
out.id = "computed";
out.textContent = "\n" + lines.join("\n") + "\n";
document.body.appendChild(out);
</script>
)";
  const size_t end = page.rfind("</body>");
  return page.substr(0, end) + script + page.substr(end);
}

// "#b7e4c7" as a browser computes it: "rgb(183, 228, 199)".
std::string Rgb(const std::string& hex) {
  std::string rgb = "rgb(";
  for (const size_t at : {1, 3, 5}) {
    if (at > 1) rgb += ", ";
    rgb += std::to_string(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return rgb + ")";
}

TEST(HtmlReport, ABrowserShowsEveryCellInTheColourOfItsVerdict) {
  if (std::system("command -v chromium > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no Chromium here (Debian's chromium): the page is not rendered";
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tervalo-report-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "page.html", std::ios::binary) << Instrumented(ReadFile(REPORT_GOLDEN));
  const std::string command =
      "cd '" + folder.string() + "' && timeout 120 chromium --headless --disable-gpu --disable-dev-shm-usage " +
      (geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir='" + (folder / "profile").string() +
      "' --dump-dom 'file://" + (folder / "page.html").string() + "' > dom.html 2> chromium.log";
  const int status = std::system(command.c_str());
  const std::string dom = ReadFile((folder / "dom.html").string());
  const std::string log = ReadFile((folder / "chromium.log").string());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  const size_t start = dom.find("<pre id=\"computed\">");
  if (status != 0 || start == std::string::npos) {
    GTEST_SKIP() << "Chromium cannot start here (status " << status << "): " << log.substr(0, 400);
  }
  const std::string computed = dom.substr(start, dom.find("</pre>", start) - start);
  const run::Results results = FixedResults(12, 8);
  size_t cells = 0;
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    for (size_t t = 0; t < results.tests.size(); ++t) {
      const std::string name = run::VerdictName(results.cells[s][t].verdict);
      std::string line = "\n";
      line += std::to_string(results.tests[t].number);
      line += "|" + results.solutions[s].name + "|" + name + "|" + name + "|";
      line += Rgb(run::VerdictColour(results.cells[s][t].verdict)) + "\n";
      EXPECT_NE(computed.find(line), std::string::npos) << line;
      ++cells;
    }
  }
  EXPECT_EQ(static_cast<size_t>(std::count(computed.begin(), computed.end(), '\n')), cells + 1);
}
#endif

}  // namespace
