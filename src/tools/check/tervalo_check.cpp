// tervalo-check [FILE...]: exits 0 when every FILE is in the generator's
// exact format, 1 when one is not (one line each saying where), 2 when one
// cannot be read. "-" is standard input.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/cli/messages.h"
#include "tools/os/console.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/test_file/test_file.h"

#ifndef TERVALO_VERSION
#define TERVALO_VERSION "unknown"
#endif

namespace {

// A valid file is at most 405 bytes, and the check stops at the first byte
// that departs: nothing beyond this prefix can change its verdict.
constexpr size_t kPrefix = 4096;

constexpr const char* kUsage = R"(usage: tervalo-check [FILE...]
Checks that each FILE holds exactly what tervalo-gen writes: the count N from
1 to 100, CR LF, then N weights, each 100 or 200 followed by one space, and
nothing after the last space. "-" reads standard input.

Exit status: 0 when every file is valid, 1 when one is not, 2 when one cannot
be read (the worst of them).

  -h, --help     print this help and exit
      --version  print the version and exit
)";

enum Option { kHelp, kVersion };

constexpr tool_cli::OptionSpec kOptions[] = {
    {"--help", 'h', false},
    {"--version", 0, false},
};

int CheckOne(const std::string& path) {
  const std::string shown = path == "-" ? "(standard input)" : path;
  std::string reason;
  const auto bytes = tool_os::ReadInput(path, kPrefix, &reason);
  if (!bytes) {
    tool_cli::Error("cannot read " + shown + ": " + reason);
    return 2;
  }
  const std::string problem = test_file::Problem(*bytes);
  if (problem.empty()) return 0;
  std::cerr << tool_cli::Escaped(shown + ": " + problem) << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tool_cli::SetProgramName("tervalo-check");
  tool_os::SetUpStandardStreams();
  tool_os::IgnoreBrokenWrites();
  std::string unreadable;
  const std::vector<std::string> words = tool_os::CommandLineWords(argc, argv, &unreadable);
  if (!unreadable.empty()) return tool_cli::Misuse(unreadable);
  const tool_cli::CommandLine line = tool_cli::ReadCommandLine(words, kOptions);
  if (!line.error.empty()) return tool_cli::Misuse(line.error);
  for (const tool_cli::GivenOption& given : line.options) {
    if (given.option == kHelp) {
      std::cout << kUsage;
      return tool_cli::FinishOutput(0);
    }
    std::cout << "tervalo-check " TERVALO_VERSION "\n";
    return tool_cli::FinishOutput(0);
  }
  if (line.operands.empty()) return tool_cli::Misuse("no FILE to check");
  int worst = 0;
  for (const std::string& operand : line.operands) {
    const std::vector<std::string> files = tool_os::FilesMatching(operand);
    if (files.empty()) {
      tool_cli::Error("no file matches " + operand);
      worst = 2;
    }
    for (const std::string& file : files) worst = std::max(worst, CheckOne(file));
  }
  return worst;
}
