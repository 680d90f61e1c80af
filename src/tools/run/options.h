// The command line of tervalo-run.
#ifndef TERVALO_TOOLS_RUN_OPTIONS_H_
#define TERVALO_TOOLS_RUN_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/run/names.h"
#include "tools/run/runner.h"
#include "tools/run/verdict.h"

namespace run {

enum class Mode {
  kJudge,    // run each solution on every test and judge its output
  kAnswers,  // run one solution on every test and place its outputs as the answers
};

enum class Comparison { kTokens, kExact, kChecker };

struct Solution {
  std::string path;  // as given
  std::string name;  // its file name without its extension: its name in the table
  Expectation expected;
};

struct Options {
  Mode mode = Mode::kJudge;
  std::string folder;
  std::vector<Solution> solutions;     // one in answers mode
  std::vector<std::string> arguments;  // for each solution, after "--"
  std::string manifest;                // empty: none
  std::string pattern_text = "#.in";
  NamePattern pattern;
  std::string answer_pattern_text = "#.ans";
  NamePattern answer_pattern;
  bool stdio = false;
  Comparison comparison = Comparison::kTokens;
  std::string checker;
  bool force = false;
  bool quiet = false;
  Limits limits;
  int jobs = 0;  // 0: one per physical core
  std::string table;
  std::string report;
  bool help = false;
  bool version = false;
};

// Options or, for a command line that cannot be used, a one-line reason.
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

// The words after the program's name.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

std::string Usage();

// The name of the solution at `path` in the table: its file name without
// the last extension ("wa-all-200" for dir/wa-all-200.exe).
std::string SolutionName(const std::string& path);

// `text` in seconds with a fraction ("1", "0.25") as milliseconds, rounded
// up; nothing unless from 0.001 to 86400.
std::optional<int64_t> Milliseconds(const std::string& text);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_OPTIONS_H_
