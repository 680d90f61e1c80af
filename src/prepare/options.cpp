/*
 * Turns the words of a command line into Options or a one-line reason, and maps test numbers to
 * file names and back. Parsing first sorts the words into options and operands, then checks the
 * operands, the pattern and the number of tries, so an unknown option is reported before a bad
 * COUNT. The naming functions rely on the pattern check, which ensures exactly one # in the
 * pattern.
 */
#include "prepare/options.h"

#include <algorithm>
#include <charconv>

namespace prepare {
namespace {

// A whole number from `low` to `high`, written in plain decimal digits.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
  // Digits are checked first because from_chars would take a leading minus sign. Leading zeros are
  // accepted: "007" gives 7.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too long for long long comes back as an error from from_chars, so it is refused and
  // not wrapped. The bounds are ints, which makes the cast below lossless.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::string CheckPattern(const std::string& pattern) {
  if (std::count(pattern.begin(), pattern.end(), '#') != 1) {
    return "the name pattern needs one # for the number: " + pattern;
  }
  if (pattern.find_first_of("/\\") != std::string::npos) {
    return "the name pattern is a file name, without / or \\: " + pattern;
  }
  return "";
}

struct ValueOption {
  const char* long_name;
  char short_name;
  std::string Options::*field;
};

struct FlagOption {
  const char* long_name;
  char short_name;
  bool Options::*field;
};

// Options stored as plain text. --tries is handled apart in ParseOptions because its text must be
// turned into a number.
constexpr ValueOption kValues[] = {
    {"--name", 'n', &Options::pattern},
    {"--generator", 'g', &Options::generator},
    {"--manifest", 'm', &Options::manifest},
};

// A short name of 0 means there is none; ParseOptions tests for it before comparing.
constexpr FlagOption kFlags[] = {
    {"--force", 'f', &Options::force}, {"--resume", 'r', &Options::resume},
    {"--quiet", 'q', &Options::quiet}, {"--help", 'h', &Options::help},
    {"--version", 0, &Options::version},
};

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::string tries;
  std::vector<std::string> operands;
  bool options_ended = false;
  const auto fail = [](const std::string& reason) { return ParsedOptions{std::nullopt, reason}; };

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // A lone "-" and an empty word count as operands. The empty test also guards word[0].
    if (options_ended || word == "-" || word.empty() || word[0] != '-') {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = word.find('=');
    const bool is_long = word.compare(0, 2, "--") == 0;
    // Only long options are cut at the equals sign. A short one is compared whole, so "-n=x" and
    // joined flags such as "-qf" are unknown options.
    const std::string name = is_long ? word.substr(0, equals) : word;
    const auto names = [&](const char* long_name, char short_name) {
      return name == long_name || (short_name != 0 && name == std::string{'-', short_name});
    };

    bool known = false;
    for (const FlagOption& flag : kFlags) {
      if (!names(flag.long_name, flag.short_name)) continue;
      if (is_long && equals != std::string::npos) return fail(name + " takes no value");
      options.*flag.field = true;
      known = true;
    }
    std::string* value = nullptr;
    for (const ValueOption& option : kValues) {
      if (names(option.long_name, option.short_name)) value = &(options.*option.field);
    }
    if (names("--tries", 't')) value = &tries;
    // A value after "=" wins over the next word. Otherwise the next word is taken whatever it
    // looks like, even when it begins with "-", and ++i keeps the loop from reading it again.
    if (value != nullptr) {
      if (is_long && equals != std::string::npos) {
        *value = word.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        *value = arguments[++i];
      } else {
        return fail(name + " needs a value");
      }
      known = true;
    }
    if (!known) return fail("unknown option " + name);
  }

  // Returns before the operands are checked, so that --help and --version work without COUNT.
  if (options.help || options.version) return ParsedOptions{options, ""};
  if (operands.empty()) return fail("COUNT is missing");
  if (operands.size() > 2) return fail("too many operands, from " + operands[2]);
  const std::optional<int> count = WholeNumber(operands[0], 1, kLargestTestNumber);
  // The message spells out the limit, so it must change together with kLargestTestNumber.
  if (!count) {
    return fail("COUNT must be a whole number from 1 to 32767 (the generator refuses larger test "
                "numbers): " + operands[0]);
  }
  options.count = *count;
  if (operands.size() == 2) options.folder = operands[1];
  // An empty word given as the second operand replaces the default and ends up here.
  if (options.folder.empty()) return fail("FOLDER is empty");
  if (const std::string error = CheckPattern(options.pattern); !error.empty()) return fail(error);
  if (!tries.empty()) {
    const std::optional<int> runs = WholeNumber(tries, 1, 1000000);
    if (!runs) return fail("--tries must be a whole number from 1 to 1000000: " + tries);
    options.tries = *runs;
  }
  return ParsedOptions{options, ""};
}

// The defaults in this text repeat those of the Options members and must be kept in step with
// them.
std::string Usage() {
  return R"(usage: tervalo-prepare [OPTIONS] COUNT [FOLDER]
Writes the test files 1 to COUNT in FOLDER (default: tests), each the output
of one run of tervalo-gen, checked and distinct from every other file of the set.

  -n, --name PATTERN    file names, # standing for the zero-padded number
                        (default: #.in, giving 01.in, 02.in, ...)
  -g, --generator PATH  the generator (default: tervalo-gen beside this
                        program, then on PATH)
  -t, --tries N         runs of one test number whose file repeats a kept one,
                        before giving up (default: 100)
  -f, --force           replace files of the set that exist in FOLDER
  -r, --resume          keep the valid files of the set in FOLDER, make the rest
  -m, --manifest FILE   write one line per file: name, N, number of 100s and
                        of 200s, tab-separated
  -q, --quiet           print errors only
  -h, --help            print this help and exit
      --version         print the version and exit
)";
}

// Counts one digit for each division by ten: 100 gives 3, while 7 gives 1, raised to 2.
int NameWidth(int largest) {
  int width = 1;
  for (int rest = largest; rest >= 10; rest /= 10) ++width;
  return std::max(width, 2);
}

std::string TestFileName(const std::string& pattern, int number, int width) {
  std::string digits = std::to_string(number);
  // A number wider than the width is kept whole. With "#.in" and width 2, 7 gives 07.in and 123
  // gives 123.in.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  const size_t hash = pattern.find('#');
  return pattern.substr(0, hash) + digits + pattern.substr(hash + 1);
}

std::optional<int> NumberInName(const std::string& pattern, const std::string& name) {
  const size_t hash = pattern.find('#');
  const std::string prefix = pattern.substr(0, hash);
  const std::string suffix = pattern.substr(hash + 1);
  // The size test comes first: it leaves at least one character for the number, keeps prefix and
  // suffix from overlapping, and keeps the subtractions below from wrapping. With "t-#.in",
  // "t-012.in" gives 12 and "t-.in" gives nothing.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return WholeNumber(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), 0,
                     1000000000);
}

}  // namespace prepare
