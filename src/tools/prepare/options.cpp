/*
 * Turns the words of the command line into an Options value or a one-line reason why they cannot
 * be used, and turns name patterns into file names and back. ParseOptions first keeps the values
 * as unread words in Values, then checks limits, pattern, the rules of the mode and the paths, and
 * stops at the first reason. The checks return that reason as a string, empty when nothing is
 * wrong. The pattern functions share HashRun, and for a pattern that CheckPattern accepts,
 * NumberInName reads back the number TestFileName wrote.
 */
#include "tools/prepare/options.h"

#include <algorithm>
#include <utility>

#include "tools/cli/arguments.h"
#include "tools/os/path.h"
#include "tools/prepare/names.h"

namespace prepare {
namespace {

// A whole number from `low` to `high`, written in plain decimal digits.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
  // DecimalNumber holds the upper bound, so only the lower one is tested here, and a value up to
  // `high` fits an int again. Neither bound may be negative: the cast to uint64_t would make it a
  // huge number.
  const std::optional<uint64_t> value = DecimalNumber(text, static_cast<uint64_t>(high));
  if (!value || *value < static_cast<uint64_t>(low)) return std::nullopt;
  return static_cast<int>(*value);
}

// Covers the whole range of uint32_t, which WholeNumber cannot because it returns an int:
// 4294967295 is read, 4294967296 gives nothing.
std::optional<uint32_t> Tick(const std::string& text) {
  const std::optional<uint64_t> value = DecimalNumber(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Where the run of '#' in `pattern` starts, and how long it is; a length of
// 0 when it has none, or more than one run.
std::pair<size_t, size_t> HashRun(const std::string& pattern) {
  const size_t first = pattern.find('#');
  if (first == std::string::npos) return {0, 0};
  const size_t last = pattern.rfind('#');
  // A character other than '#' before the last '#' means two runs. In "#a#" it is found at 1,
  // before the last at 2, and the length is 0; in "a##.in" it is found at 3, past the last at 2,
  // and the result is {1, 2}.
  if (pattern.find_first_not_of('#', first) < last) return {first, 0};
  return {first, last - first + 1};
}

// The pattern's names follow the rules of every name of a set, which the
// widest number shows.
std::string CheckPattern(const std::string& pattern) {
  // This test comes first because TestFileName below needs exactly one run to replace.
  if (HashRun(pattern).second == 0) {
    return "the name pattern needs one # for the number, or one run of # for as many digits: " + pattern;
  }
  if (pattern.find_first_of("/\\") != std::string::npos) {
    return "the name pattern is a file name, without / or \\: " + pattern;
  }
  // Number 0 padded to the full width stands for all names: "#.in" gives 00000.in, since 32767 has
  // five digits, and "###.in" gives 000.in.
  const std::string widest = TestFileName(pattern, 0, PatternWidth(pattern, kLargestTestNumber));
  if (const std::string problem = NameProblem(widest, tool_os::WindowsNames()); !problem.empty()) {
    return "the name pattern gives names like " + widest + ", which " + problem;
  }
  return "";
}

// The words of the options that take a value, as given.
struct Values {
  // An empty string stands for an option that was not given.
  std::string pattern, generator, manifest, tries, timeout, replay, verify, from_tick;
};

// Each option: a flag of the options, or a value kept as given until all
// are read.
struct OptionRow {
  tool_cli::OptionSpec spec;
  // Each row sets one of these two pointers to a member and leaves the other null; ParseOptions
  // writes through the one that is set.
  bool Options::*flag;
  std::string Values::*value;
};

// ParseOptions passes the specs on in this order and uses the index it gets back to find the row
// again. A spec marked true goes with a member of Values, one marked false with a flag of Options.
constexpr OptionRow kOptionRows[] = {
    {{"--name", 'n', true}, nullptr, &Values::pattern},
    {{"--generator", 'g', true}, nullptr, &Values::generator},
    {{"--tries", 't', true}, nullptr, &Values::tries},
    {{"--timeout", 0, true}, nullptr, &Values::timeout},
    {{"--force", 'f', false}, &Options::force, nullptr},
    {{"--resume", 'r', false}, &Options::resume, nullptr},
    {{"--extremes", 'x', false}, &Options::extremes, nullptr},
    {{"--manifest", 'm', true}, nullptr, &Values::manifest},
    {{"--from-tick", 0, true}, nullptr, &Values::from_tick},
    {{"--replay", 0, true}, nullptr, &Values::replay},
    {{"--verify", 0, true}, nullptr, &Values::verify},
    {{"--quiet", 'q', false}, &Options::quiet, nullptr},
    {{"--help", 'h', false}, &Options::help, nullptr},
    {{"--version", 0, false}, &Options::version, nullptr},
};

// The options that only a batch takes: replay and verify follow the manifest.
std::string OnlyForABatch(const Options& o, const std::string& replay, const std::string& verify,
                          const std::string& from_tick) {
  // The caller makes sure that at least one of `replay` and `verify` is given, so past this line
  // an empty `replay` means --verify.
  if (!replay.empty() && !verify.empty()) return "--replay and --verify exclude each other";
  const std::string mode = !replay.empty() ? "--replay" : "--verify";
  if (!from_tick.empty()) return mode + " and --from-tick exclude each other";
  if (o.extremes) return mode + " takes no --extremes: the manifest lists every file";
  if (o.resume) return mode + " takes no --resume";
  // At this point `o.manifest` can only come from --manifest: ReadManifestMode stores the operand
  // of --replay or --verify there after these checks.
  if (!o.manifest.empty()) return mode + " reads its manifest and takes no --manifest";
  // The pattern here and the 100 and 10 below repeat the defaults in Options and must change with
  // them, or a plain --replay would be refused.
  if (o.pattern != "#.in") return mode + " takes no --name: the manifest names the files";
  if (!o.generator.empty()) return mode + " runs no generator";
  if (o.tries != 100) return mode + " takes no --tries";
  if (o.timeout != 10) return mode + " runs no generator and takes no --timeout";
  if (!verify.empty() && o.force) return "--verify writes nothing and takes no --force";
  return "";
}

// The folder and the manifest as Windows would take them.
std::string CheckPaths(const Options& options) {
  const bool windows = tool_os::WindowsNames();
  // Runs after the mode has been read, so that the folder is the operand if there was one, and the
  // manifest is the one to read in a replay or verify.
  if (const std::string problem = PathProblem(options.folder, windows); !problem.empty()) {
    return "the folder " + options.folder + " " + problem;
  }
  if (const std::string problem = PathProblem(options.manifest, windows); !problem.empty()) {
    return "the manifest " + options.manifest + " " + problem;
  }
  return "";
}

// --tries and --timeout, into `*options`; why they cannot be used, or
// empty.
std::string ReadLimits(const Values& values, Options* options) {
  // A limit that was not given keeps the default already in `*options`.
  if (!values.tries.empty()) {
    const std::optional<int> runs = WholeNumber(values.tries, 1, 1000000);
    if (!runs) return "--tries must be a whole number from 1 to 1000000: " + values.tries;
    options->tries = *runs;
  }
  if (!values.timeout.empty()) {
    const std::optional<int> seconds = WholeNumber(values.timeout, 1, 86400);
    if (!seconds) return "--timeout must be a whole number of seconds from 1 to 86400: " + values.timeout;
    options->timeout = *seconds;
  }
  return "";
}

// --replay or --verify and their operand, FOLDER, into `*options`; why
// they cannot be used, or empty.
std::string ReadManifestMode(const Values& values, const std::vector<std::string>& operands, Options* options) {
  if (const std::string error = OnlyForABatch(*options, values.replay, values.verify, values.from_tick);
      !error.empty()) {
    return error;
  }
  // Exactly one of the two words is set once OnlyForABatch has passed, so an empty `replay` is
  // enough to choose --verify.
  options->mode = values.replay.empty() ? Mode::kVerify : Mode::kReplay;
  options->manifest = values.replay.empty() ? values.verify : values.replay;
  if (operands.size() > 1) return "too many operands, from " + operands[1];
  if (operands.size() == 1) options->folder = operands[0];
  return "";
}

// --from-tick and the operands of a batch, COUNT and FOLDER, into
// `*options`; why they cannot be used, or empty.
std::string ReadBatch(const Values& values, const std::vector<std::string>& operands, Options* options) {
  // Without --from-tick the mode stays at its default, kBatch.
  if (!values.from_tick.empty()) {
    const std::optional<uint32_t> tick = Tick(values.from_tick);
    if (!tick) return "--from-tick must be a tick count from 0 to 4294967295: " + values.from_tick;
    options->mode = Mode::kFromTick;
    options->first_tick = *tick;
  }
  if (operands.empty()) return "COUNT is missing";
  if (operands.size() > 2) return "too many operands, from " + operands[2];
  const std::optional<int> count = WholeNumber(operands[0], 1, kLargestTestNumber);
  if (!count) {
    return "COUNT must be a whole number from 1 to 32767 (the generator refuses larger test numbers): " + operands[0];
  }
  options->count = *count;
  // The extreme cases are numbered after COUNT: 32764 makes the last one 32767, while 32765 would
  // make it 32768, above the largest number.
  if (options->extremes && options->count > kLargestTestNumber - kExtremeCount) {
    return "with --extremes COUNT is at most 32764, so that the three extreme cases get test numbers the generator "
           "takes: " +
           operands[0];
  }
  // Relies on the mode set above, so --from-tick has to be read before this test.
  if (options->mode == Mode::kFromTick && options->resume && options->manifest.empty()) {
    return "--from-tick with --resume goes on from the record of the set, and needs its --manifest";
  }
  // The width has to fit the extreme cases too: "##.in" with COUNT 98 passes alone, but with
  // --extremes the largest number is 101, three digits, and is refused. A single # gives 0 digits
  // here and skips the test, as its width grows with the set.
  const int largest = options->count + (options->extremes ? kExtremeCount : 0);
  if (const int digits = PatternDigits(options->pattern);
      digits > 0 && static_cast<int>(std::to_string(largest).size()) > digits) {
    return "the name pattern " + options->pattern + " gives " + std::to_string(digits) + " digits, too few for test " +
           std::to_string(largest);
  }
  if (operands.size() == 2) options->folder = operands[1];
  return "";
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  const auto fail = [](const std::string& reason) { return ParsedOptions{std::nullopt, reason}; };
  std::vector<tool_cli::OptionSpec> table;
  // Keeps the order of kOptionRows, which makes `given.option` below a valid index into it.
  for (const OptionRow& row : kOptionRows) table.push_back(row.spec);
  const tool_cli::CommandLine line = tool_cli::ReadCommandLine(arguments, table);
  if (!line.error.empty()) return fail(line.error);

  Options options;
  Values values;
  for (const tool_cli::GivenOption& given : line.options) {
    const OptionRow& row = kOptionRows[given.option];
    if (row.flag != nullptr) options.*row.flag = true;
    // When an option comes up again in `line.options`, the later value replaces the earlier one.
    if (row.value != nullptr) values.*row.value = given.value;
  }
  // The pattern has a default that is not empty, so it is replaced only by a given one.
  if (!values.pattern.empty()) options.pattern = values.pattern;
  options.generator = values.generator;
  options.manifest = values.manifest;
  // Returns before any value or operand is checked, so that --help works without COUNT.
  if (options.help || options.version) return ParsedOptions{options, ""};
  if (const std::string error = ReadLimits(values, &options); !error.empty()) return fail(error);
  if (const std::string error = CheckPattern(options.pattern); !error.empty()) return fail(error);
  // The choice between the two readers also decides what the operands mean: FOLDER alone, or COUNT
  // and then FOLDER.
  const bool reads_a_manifest = !values.replay.empty() || !values.verify.empty();
  if (const std::string error = reads_a_manifest ? ReadManifestMode(values, line.operands, &options)
                                                 : ReadBatch(values, line.operands, &options);
      !error.empty()) {
    return fail(error);
  }
  // The folder starts as "tests", so it is empty only when the operand itself was an empty word.
  if (options.folder.empty()) return fail("FOLDER is empty");
  if (const std::string error = CheckPaths(options); !error.empty()) return fail(error);
  return ParsedOptions{options, ""};
}

// The defaults told here (tests, #.in, 100 and 10) are written out by hand and have to follow
// those in Options.
std::string Usage() {
  return R"(usage: tervalo-prepare [OPTIONS] COUNT [FOLDER]
       tervalo-prepare --from-tick T [OPTIONS] COUNT [FOLDER]
       tervalo-prepare --replay MANIFEST [--force] [FOLDER]
       tervalo-prepare --verify MANIFEST [FOLDER]
Writes the test files 1 to COUNT in FOLDER (default: tests), each the output
of one run of tervalo-gen, checked and distinct from every other file of the
set; --from-tick makes the files tervalo-gen writes at the ticks T, T+1, ...
without running it. --replay rebuilds the files of a manifest from their
ticks; --verify compares them with the files in FOLDER.

  -n, --name PATTERN    file names, # standing for the zero-padded number
                        (default: #.in, giving 01.in, 02.in, ...); ### for
                        exactly three digits
  -g, --generator PATH  the generator (default: tervalo-gen beside this
                        program, then on PATH)
  -t, --tries N         runs of one test number whose file repeats a kept one,
                        before giving up (default: 100)
      --timeout SECONDS the time one run of the generator may take before it
                        is stopped and the batch fails (default: 10)
  -f, --force           replace files of the set that exist in FOLDER
  -r, --resume          keep the set's valid files in FOLDER, make the rest
  -x, --extremes        add three files after the random ones: N = 1 with
                        weight 100, N = 1 with weight 200, and N = 100
  -m, --manifest FILE   write one line per file: name, N, number of 100s and
                        of 200s, and the tick whose run wrote it, tab-separated
      --from-tick T     the set of the ticks T, T+1, ..., a tick whose file
                        repeats one of the set left out
  -q, --quiet           print errors only
  -h, --help            print this help and exit
      --version         print the version and exit
      --replay MANIFEST rebuild each file of MANIFEST, byte for byte, from
                        its tick
      --verify MANIFEST list each file of MANIFEST that is missing in FOLDER or
                        differs from its tick's file; status 1 if one does
)";
}

// Leading zeros are accepted, so "007" is 7, which NumberInName needs for padded names. A sign, a
// space or an empty text gives nothing.
std::optional<uint64_t> DecimalNumber(std::string_view text, uint64_t largest) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit against `largest` without computing it, so nothing can wrap around.
    // For 32767 and the text "32768", value is 3276 at the last digit and (32767 - 8) / 10 is
    // 3275, so it is refused. The first test keeps `largest - digit` from going below zero.
    if (digit > largest || value > (largest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Counts divisions by ten: 9 gives one digit, raised to 2; 100 gives 3; 32767 gives 5.
int NameWidth(int largest) {
  int width = 1;
  for (int rest = largest; rest >= 10; rest /= 10) ++width;
  return std::max(width, 2);
}

int PatternDigits(const std::string& pattern) {
  const size_t run = HashRun(pattern).second;
  // A single # asks for no fixed width, so it counts as 0 rather than 1.
  return run > 1 ? static_cast<int>(run) : 0;
}

int PatternWidth(const std::string& pattern, int largest) {
  const int digits = PatternDigits(pattern);
  return digits > 0 ? digits : NameWidth(largest);
}

// Pads but never cuts: a number longer than `width` keeps all its digits. The pattern must have
// one run of '#'. With "t#.in", 7 and width 2 the name is t07.in.
std::string TestFileName(const std::string& pattern, int number, int width) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  const auto [hash, run] = HashRun(pattern);
  return pattern.substr(0, hash) + digits + pattern.substr(hash + run);
}

std::optional<int> NumberInName(const std::string& pattern, const std::string& name, int* width) {
  const auto [hash, run] = HashRun(pattern);
  const std::string prefix = pattern.substr(0, hash);
  const std::string suffix = pattern.substr(hash + run);
  // The length is tested first: it leaves at least one character for the number, keeps prefix and
  // suffix from overlapping, and keeps the subtractions from wrapping below zero.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const size_t digits = name.size() - prefix.size() - suffix.size();
  if (run > 1 && digits != run) return std::nullopt;
  // Set before the digits are read, so `*width` may be written even when the result is nothing:
  // "ab.in" against "#.in" sets 2.
  if (width != nullptr) *width = static_cast<int>(digits);
  // The bound fits an int. "07.in" against "#.in" gives 7, with a width of 2.
  return WholeNumber(name.substr(prefix.size(), digits), 0, 1000000000);
}

}  // namespace prepare
