/*
 * Turns the command line into an Options, or into one message saying why it cannot be used.
 * ParseOptions sorts the given words by kOptionRows into flags of Options and texts in Values,
 * then helpers check the texts and write their meaning into Options. Each helper returns an empty
 * string on success, and the first message ends the parsing. The order counts: the mode is set
 * before the operands are read, since they mean different things in each mode, and the checks on
 * modes and paths come after both.
 */
#include "tools/run/options.h"

#include "tools/cli/arguments.h"
#include "tools/os/child.h"
#include "tools/os/path.h"
#include "tools/os/processors.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"

namespace run {
namespace {

// The words of the options that take a value, as given.
struct Values {
  std::string answers, manifest, pattern, answer_pattern, checker, time, memory, address_space, output, jobs, table,
      report;
};

// One option: how it is written, and which field it fills. At most one of flag and value is set;
// both are null for --exact, which ParseOptions knows by its row.
struct OptionRow {
  tool_cli::OptionSpec spec;
  bool Options::*flag;
  std::string Values::*value;
};

constexpr OptionRow kOptionRows[] = {
    {{"--answers", 0, true}, nullptr, &Values::answers},
    {{"--manifest", 'm', true}, nullptr, &Values::manifest},
    {{"--name", 'n', true}, nullptr, &Values::pattern},
    {{"--answer-name", 0, true}, nullptr, &Values::answer_pattern},
    {{"--stdio", 0, false}, &Options::stdio, nullptr},
    {{"--exact", 0, false}, nullptr, nullptr},
    {{"--checker", 0, true}, nullptr, &Values::checker},
    {{"--force", 'f', false}, &Options::force, nullptr},
    {{"--time-limit", 't', true}, nullptr, &Values::time},
    {{"--memory-limit", 0, true}, nullptr, &Values::memory},
    {{"--address-space-limit", 0, true}, nullptr, &Values::address_space},
    {{"--output-limit", 0, true}, nullptr, &Values::output},
    {{"--jobs", 'j', true}, nullptr, &Values::jobs},
    {{"--table", 0, true}, nullptr, &Values::table},
    {{"--report", 0, true}, nullptr, &Values::report},
    {{"--quiet", 'q', false}, &Options::quiet, nullptr},
    {{"--help", 'h', false}, &Options::help, nullptr},
    {{"--version", 0, false}, &Options::version, nullptr},
};
// The place of --exact in the table, counted from 0. Adding, removing or moving a row before it
// must change this number too.
constexpr size_t kExactRow = 5;

// A whole number of MiB from 1 to `largest`, as bytes.
std::optional<uint64_t> Mebibytes(const std::string& text, uint64_t largest) {
  const std::optional<uint64_t> value = prepare::DecimalNumber(text, largest);
  if (!value || *value == 0) return std::nullopt;
  // The shift multiplies by 1048576, so 256 gives 268435456. The largest number ReadLimits allows,
  // 1048576, gives 2 to the power of 40, well within 64 bits.
  return *value << 20;
}

// The limits of a run, into `*options`; why they cannot be used, or empty.
std::string ReadLimits(const Values& values, Options* options) {
  Limits& limits = options->limits;
  if (!values.time.empty()) {
    const std::optional<int64_t> ms = Milliseconds(values.time);
    if (!ms) return "--time-limit must be seconds from 0.001 to 86400: " + values.time;
    limits.cpu_ms = *ms;
  }
  // Worked out once the CPU limit is settled, so it follows the default as well as a given value:
  // 1.5 seconds gives 1500 ms of CPU time and 4000 ms on the clock.
  limits.wall_ms = 2 * limits.cpu_ms + 1000;
  const struct {
    const std::string& text;
    const char* option;
    uint64_t* bytes;
  } sizes[] = {{values.memory, "--memory-limit", &limits.memory_bytes},
               {values.address_space, "--address-space-limit", &limits.address_space_bytes},
               {values.output, "--output-limit", &limits.output_bytes}};
  for (const auto& size : sizes) {
    // An empty word leaves the limit at its default.
    if (size.text.empty()) continue;
    const std::optional<uint64_t> bytes = Mebibytes(size.text, 1 << 20);
    if (!bytes) return std::string(size.option) + " must be a whole number of MiB from 1 to 1048576: " + size.text;
    *size.bytes = *bytes;
  }
  if (!values.jobs.empty()) {
    const std::optional<uint64_t> jobs = prepare::DecimalNumber(values.jobs, tool_os::kMostChildren);
    if (!jobs || *jobs == 0) {
      return "--jobs must be a whole number from 1 to " + std::to_string(tool_os::kMostChildren) + ": " + values.jobs;
    }
    options->jobs = static_cast<int>(*jobs);
  }
  // A given 0 was refused above, so 0 here means that no number was given, and the machine
  // decides.
  if (options->jobs == 0) options->jobs = tool_os::DefaultJobSlots();
  return "";
}

// The patterns of the inputs' and the answers' names.
std::string ReadPatterns(const Values& values, Options* options) {
  // Both texts are settled before either is parsed, so the defaults pass through the same checks
  // as patterns that are given.
  if (!values.pattern.empty()) options->pattern_text = values.pattern;
  if (!values.answer_pattern.empty()) options->answer_pattern_text = values.answer_pattern;
  std::string error;
  const std::optional<NamePattern> inputs = ParsePattern(options->pattern_text, &error);
  if (!inputs) return error;
  const std::optional<NamePattern> answers = ParsePattern(options->answer_pattern_text, &error);
  if (!answers) return "--answer-name: " + error;
  // Widths do not count here: #.in and ##.in differ in width, yet both write test 12 as 12.in, and
  // the answer would have its input's name.
  if (inputs->prefix == answers->prefix && inputs->suffix == answers->suffix) {
    return "the answers' names would be the inputs' names: " + options->answer_pattern_text;
  }
  options->pattern = *inputs;
  options->answer_pattern = *answers;
  return "";
}

// SOLUTION[=VERDICTS], the verdicts after the last "=".
std::string ReadSolution(const std::string& word, bool with_verdicts, Options* options) {
  Solution solution{word, "", {}};
  // The last = divides, so a=b=WA is the path a=b, expected to give WA. With --answers the whole
  // word is the path, and a = in it is an ordinary letter.
  const size_t equals = with_verdicts ? word.rfind('=') : std::string::npos;
  if (equals != std::string::npos) {
    std::string error;
    const std::optional<Expectation> expected = ParseExpectation(word.substr(equals + 1), &error);
    if (!expected) return error + ": " + word;
    solution.expected = *expected;
    solution.path = word.substr(0, equals);
  }
  if (solution.path.empty()) return "an empty SOLUTION: " + word;
  solution.name = SolutionName(solution.path);
  // The name drops folders and extension, so x/a.exe and y/a.py clash as a. The new solution is
  // added only after the loop, so it does not meet itself.
  for (const Solution& other : options->solutions) {
    if (other.name == solution.name) {
      return "two solutions named " + solution.name + " in the table: " + other.path + " and " + solution.path;
    }
  }
  options->solutions.push_back(std::move(solution));
  return "";
}

// The operands: FOLDER and the solutions, or (answers mode) FOLDER alone;
// then the solutions' arguments after "--".
std::string ReadOperands(const tool_cli::CommandLine& line, const Values& values, Options* options) {
  const std::vector<std::string>& operands = line.operands;
  const size_t before = line.operands_before_end;
  // For the operands tests a b -- 5 the count before the end is 3: tests is FOLDER, a and b are
  // solutions, and 5 is an argument for the solutions.
  options->arguments.assign(operands.begin() + static_cast<std::ptrdiff_t>(before), operands.end());
  // Checked before operands[0] is read: with nothing before the --, that element would be a
  // solution's argument, or would not exist.
  if (before == 0) return "FOLDER is missing";
  options->folder = operands[0];
  if (options->mode == Mode::kAnswers) {
    if (before > 1) return "--answers takes FOLDER alone, and its SOLUTION as its value: " + operands[1];
    return ReadSolution(values.answers, false, options);
  }
  if (before == 1) return "no SOLUTION to run";
  for (size_t i = 1; i < before; ++i) {
    if (const std::string error = ReadSolution(operands[i], true, options); !error.empty()) return error;
  }
  return "";
}

// What only one of the two modes takes.
std::string ModeProblem(const Options& o) {
  // --exact shows in the comparison and --checker in its path; ParseOptions has already refused
  // the two together, so each can be tested alone.
  if (o.mode == Mode::kAnswers) {
    if (o.comparison == Comparison::kExact) return "--answers compares nothing and takes no --exact";
    if (!o.checker.empty()) return "--answers compares nothing and takes no --checker";
    if (!o.table.empty() || !o.report.empty()) return "--answers judges nothing and writes no --table or --report";
    return "";
  }
  if (o.force) return "--force replaces answers, with --answers only";
  return "";
}

// Why a path given cannot be used, or empty: on Windows a name that it
// drops letters of or takes for a device would read or write another file
// than the one named, and --table and --report only after every run.
std::string PathsProblem(const Options& o) {
  const bool windows = tool_os::WindowsNames();
  for (const auto& [what, path] : {std::pair{"FOLDER ", o.folder}, std::pair{"the manifest ", o.manifest},
                                   std::pair{"--table ", o.table}, std::pair{"--report ", o.report}}) {
    if (const std::string problem = prepare::PathProblem(path, windows); !problem.empty())
      return what + path + " " + problem;
  }
  return "";
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  const auto fail = [](const std::string& reason) { return ParsedOptions{std::nullopt, reason}; };
  std::vector<tool_cli::OptionSpec> table;
  for (const OptionRow& row : kOptionRows) table.push_back(row.spec);
  const tool_cli::CommandLine line = tool_cli::ReadCommandLine(arguments, table);
  if (!line.error.empty()) return fail(line.error);
  Options options;
  Values values;
  bool exact = false;
  for (const tool_cli::GivenOption& given : line.options) {
    const OptionRow& row = kOptionRows[given.option];
    if (row.flag != nullptr) options.*row.flag = true;
    // A value given twice overwrites the earlier one, so the last in the list counts.
    if (row.value != nullptr) values.*row.value = given.value;
    exact = exact || given.option == kExactRow;
  }
  // Ahead of the checks below, so that --help needs no FOLDER and is not held up by a bad limit;
  // an error found in reading the command line still comes first.
  if (options.help || options.version) return ParsedOptions{options, ""};
  if (!values.answers.empty()) options.mode = Mode::kAnswers;
  options.manifest = values.manifest;
  options.checker = values.checker;
  // Tested before the comparison is set, where the checker would otherwise replace --exact without
  // a word.
  if (exact && !options.checker.empty()) return fail("--exact and --checker exclude each other");
  if (exact) options.comparison = Comparison::kExact;
  if (!options.checker.empty()) options.comparison = Comparison::kChecker;
  options.table = values.table;
  options.report = values.report;
  for (const auto& read : {ReadLimits, ReadPatterns}) {
    if (const std::string error = read(values, &options); !error.empty()) return fail(error);
  }
  if (const std::string error = ReadOperands(line, values, &options); !error.empty()) return fail(error);
  if (const std::string error = ModeProblem(options); !error.empty()) return fail(error);
  // An empty word still counts as an operand, so ReadOperands lets it through and it is caught
  // here.
  if (options.folder.empty()) return fail("FOLDER is empty");
  if (const std::string error = PathsProblem(options); !error.empty()) return fail(error);
  return ParsedOptions{options, ""};
}

std::string SolutionName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Works on the text, with no floating point, so 0.1 is exactly 100 ms. A remainder counts as a
// full millisecond: 1.0015 gives 1002, and 0.0001 gives 1.
std::optional<int64_t> Milliseconds(const std::string& text) {
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Refuses an empty text, a lone dot, and a number with nothing after its dot; .25 passes, its
  // missing whole part taken as 0.
  if ((whole.empty() && fraction.empty()) || (dot != std::string::npos && fraction.empty())) return std::nullopt;
  const std::optional<uint64_t> seconds =
      whole.empty() ? std::optional<uint64_t>(0) : prepare::DecimalNumber(whole, 86400);
  // The fraction is parsed only to check it; its value is taken from the text below, where leading
  // zeros count.
  if (!seconds || (!fraction.empty() && !prepare::DecimalNumber(fraction, UINT64_MAX))) return std::nullopt;
  // Past the milliseconds, any digit that is not 0 rounds up.
  const bool beyond = fraction.size() > 3 && fraction.find_first_not_of('0', 3) != std::string::npos;
  // Padding and then cutting gives exactly three digits: 5 becomes 500, 0015 becomes 001, and no
  // fraction becomes 000.
  fraction = (fraction + "000").substr(0, 3);
  const int64_t ms = static_cast<int64_t>(*seconds) * 1000 + std::stoi(fraction) + (beyond ? 1 : 0);
  // Tested after the rounding, so 86400.0001, which comes to 86400001 ms, is refused, and so is 0.
  if (ms < 1 || ms > int64_t{86400} * 1000) return std::nullopt;
  return ms;
}

// Fixed text: neither the options nor their defaults are taken from the code above, so a new row
// of kOptionRows or a changed default must be written here by hand.
std::string Usage() {
  return R"(usage: tervalo-run [OPTIONS] FOLDER SOLUTION[=VERDICTS]... [-- ARGUMENT...]
       tervalo-run --answers SOLUTION [OPTIONS] FOLDER [-- ARGUMENT...]
Runs each SOLUTION on every test of FOLDER and compares its output with the
test's answer: a table of verdicts, a line per solution saying whether it
gave what was expected of it (VERDICTS: AC, the default; FAIL; or some of
TLE, MLE, OLE, RE, NOOUT and WA joined by commas), and a small set of tests
that fails every solution expected to fail. --answers runs SOLUTION on every
test and places its outputs as the answers (01.in gives 01.ans).

Each run is in a fresh folder holding the test as TERVALO.INP; its output is
the TERVALO.OUT it leaves there, or its standard output with --stdio.

  -m, --manifest FILE      the tests are the files of the manifest FILE, whose
                           rows record each answer's digests
  -n, --name PATTERN       without -m, the tests are the files named so, # for
                           the number (default: #.in)
      --answer-name PATTERN  the answers' names (default: #.ans)
      --stdio              the input on standard input too, and the output
                           on standard output
      --exact              compare byte for byte (default: by tokens)
      --checker PROGRAM    judge by PROGRAM INPUT OUTPUT ANSWER: status 0
                           accepted, 1 or 2 wrong, anything else its failure
  -f, --force              with --answers, replace answers that differ
  -t, --time-limit SECONDS CPU time of a run (default: 1; fractions allowed);
                           on the clock it has twice that and a second
      --memory-limit MIB   peak resident memory of a run (default: 256)
      --address-space-limit MIB  a cap on each process's address space
      --output-limit MIB   what a run may write (default: 64)
  -j, --jobs N             runs side by side (default: one per physical core)
      --table FILE         write the verdicts and times as tab-separated values
      --report FILE        write the results as a page of HTML
  -q, --quiet              print errors only
  -h, --help               print this help and exit
      --version            print the version and exit

Exit status: 0 when every expectation is met (with --answers: every answer
was made and placed), 1 when one is not or a checker failed, 2 on a misuse.
)";
}

}  // namespace run
