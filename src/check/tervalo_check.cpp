// tervalo-check [FILE...]: exits 0 when every FILE is in the generator's
// exact format, 1 when one is not (one line each saying where), 2 when one
// cannot be read. "-" is standard input.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "test_file/test_file.h"
#include "tool_os/tool_os.h"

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

int CheckOne(const std::string& path) {
  const std::string shown = path == "-" ? "(standard input)" : path;
  std::string reason;
  const auto bytes = tool_os::ReadInput(path, kPrefix, &reason);
  if (!bytes) {
    std::cerr << "tervalo-check: cannot read " << shown << ": " << reason << '\n';
    return 2;
  }
  const std::string problem = test_file::Problem(*bytes);
  if (problem.empty()) return 0;
  std::cerr << shown << ": " << problem << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options_ended || word == "-" || word.empty() || word[0] != '-') {
      files.push_back(word);
    } else if (word == "--") {
      options_ended = true;
    } else if (word == "-h" || word == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (word == "--version") {
      std::cout << "tervalo-check " TERVALO_VERSION "\n";
      return 0;
    } else {
      std::cerr << "tervalo-check: unknown option " << word << '\n' << kUsage;
      return 2;
    }
  }
  if (files.empty()) {
    std::cerr << "tervalo-check: no FILE to check\n" << kUsage;
    return 2;
  }
  int worst = 0;
  for (const std::string& file : files) worst = std::max(worst, CheckOne(file));
  return worst;
}
