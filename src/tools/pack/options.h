// The command line of tervalo-pack.
#ifndef TERVALO_TOOLS_PACK_OPTIONS_H_
#define TERVALO_TOOLS_PACK_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace pack {

// The layouts of the judges a package is made for.
enum class Layout {
  kOlympiad,  // a folder per test, TERVALO.INP and TERVALO.OUT in it
  kPairs,     // 01.in and 01.ans side by side
  kKattis,    // data/sample/ and data/secret/, a folder per other group
  kCms,       // input/input0.txt and output/output0.txt
};

// The layout's name on the command line and in the index.
const char* LayoutName(Layout layout);

struct Options {
  Layout layout = Layout::kOlympiad;
  std::string folder;                     // the set's folder, FOLDER
  std::string out;                        // --out: the package as a folder, or empty
  std::string zip;                        // --zip: the package as an archive, or empty
  std::string manifest;                   // -m: the set's manifest, or empty: its files by `pattern`
  std::string pattern = "#.in";           // -n: the tests' names in FOLDER
  std::string set_answer_name = "#.ans";  // their answers' names there
  std::string folder_name = "Test#";      // olympiad: a test's folder
  std::string input_name = "#.in";        // pairs: a test's input
  std::string answer_name = "#.ans";      // pairs: its answer
  bool force = false;                     // replace a package this tool wrote at --out or --zip
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Options or, for a command line that cannot be used, a one-line reason.
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

// The options and the operand FOLDER, in any order, as getopt-style tools
// read them; every pattern and path checked as far as it can be alone.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

std::string Usage();

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_OPTIONS_H_
