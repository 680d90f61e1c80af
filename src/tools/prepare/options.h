// The command line of tervalo-prepare.
#ifndef TERVALO_TOOLS_PREPARE_OPTIONS_H_
#define TERVALO_TOOLS_PREPARE_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prepare {

// The generator refuses test numbers above this.
constexpr int kLargestTestNumber = 32767;

// The files --extremes adds after the random ones.
constexpr int kExtremeCount = 3;

// What a run of tervalo-prepare does.
enum class Mode {
  kBatch,     // run the generator for each file
  kFromTick,  // make the generator's files for ticks from one number on
  kReplay,    // rebuild the files of a manifest from their ticks
  kVerify,    // compare the files of a manifest with their ticks' files
};

struct Options {
  Mode mode = Mode::kBatch;
  int count = 0;  // random files 1 to count
  std::string folder = "tests";
  std::string pattern = "#.in";  // a run of '#' stands for the zero-padded number
  std::string generator;         // empty: found beside the program, then on PATH
  int tries = 100;               // runs of one number before a repeat is given up on
  int timeout = 10;              // seconds a run of the generator may take
  bool force = false;            // replace files that exist
  bool resume = false;           // keep the valid files that exist
  bool quiet = false;
  std::string manifest;     // empty: none; what --replay and --verify read
  uint32_t first_tick = 0;  // --from-tick
  bool extremes = false;    // add N = 1 (100), N = 1 (200), N = 100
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

// The value of `text`, decimal digits and nothing else, when it is at most
// `largest`.
std::optional<uint64_t> DecimalNumber(std::string_view text, uint64_t largest);

// Digits in the names of a set whose largest number is `largest`: at least 2.
int NameWidth(int largest);

// The digits that the run of '#' in `pattern` gives: as many as it has #
// when it has more than one, else 0, for a width chosen by the set.
int PatternDigits(const std::string& pattern);

// Digits in the names that `pattern` gives a set whose largest number is
// `largest`: its own, or NameWidth(largest).
int PatternWidth(const std::string& pattern, int largest);

// `pattern` with its run of '#' replaced by `number`, zero-padded to `width`.
std::string TestFileName(const std::string& pattern, int number, int width);

// The number in `name` when it has the form `pattern` gives (any width, or
// the pattern's own digits), else nothing; with `*width`, the digits it has.
std::optional<int> NumberInName(const std::string& pattern, const std::string& name, int* width = nullptr);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_OPTIONS_H_
