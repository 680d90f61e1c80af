// The command line of tervalo-prepare.
#ifndef TERVALO_PREPARE_OPTIONS_H_
#define TERVALO_PREPARE_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace prepare {

// The generator refuses test numbers above this.
constexpr int kLargestTestNumber = 32767;

struct Options {
  int count = 0;                  // files 1 to count
  std::string folder = "tests";
  std::string pattern = "#.in";   // '#' stands for the zero-padded number
  std::string generator;          // empty: found beside the program, then on PATH
  int tries = 100;                // runs of one number before a repeat is given up on
  bool force = false;             // replace files that exist
  bool resume = false;            // keep the valid files that exist
  bool quiet = false;
  std::string manifest;           // empty: none
  bool help = false;
  bool version = false;
};

// Options or, for a command line that cannot be used, a one-line reason.
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

// Options and operands in any order; "--" ends the options, so that an
// operand may start with '-'. Long options take their value as the next word
// or after '='.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

std::string Usage();

// Digits in the names of a set whose largest number is `largest`: at least 2.
int NameWidth(int largest);

// `pattern` with its '#' replaced by `number`, zero-padded to `width`.
std::string TestFileName(const std::string& pattern, int number, int width);

// The number in `name` when it has the form `pattern` gives (any width),
// else nothing.
std::optional<int> NumberInName(const std::string& pattern, const std::string& name);

}  // namespace prepare

#endif  // TERVALO_PREPARE_OPTIONS_H_
