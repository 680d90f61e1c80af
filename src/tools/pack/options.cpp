/*
 * Turns the command line into checked Options, or into the first reason why it cannot be used.
 * kOptionRows drives the reading: ParseOptions passes its specs to ReadCommandLine, then uses the
 * index of each option found to pick the row, whose member pointer says where the value goes.
 * Flags and paths go straight into Options. The layout and the patterns wait in Values, because a
 * pattern can be judged only once the layout and the manifest are known, and those may come later
 * on the line.
 */
#include "tools/pack/options.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "tools/cli/arguments.h"
#include "tools/os/path.h"
#include "tools/pack/pattern.h"
#include "tools/prepare/names.h"

namespace pack {
namespace {

// Read in both directions, by LayoutName and by ParseOptions, so the word in an index is the word
// the command line takes. A new layout also needs its case in PlaceTests and its word in the
// messages and the usage text, which are written by hand.
constexpr struct {
  Layout layout;
  const char* name;
} kLayouts[] = {
    {Layout::kOlympiad, "olympiad"},
    {Layout::kPairs, "pairs"},
    {Layout::kKattis, "kattis"},
    {Layout::kCms, "cms"},
};

// The words of the options that take a value, as given.
struct Values {
  // An empty word means not given, and ReadPatterns then leaves the default in Options.
  std::string layout, folder_name, input_name, answer_name, pattern, set_answer_name;
};

// Each option: a flag of the options, a path of them, or a value kept as
// given until all are read.
struct OptionRow {
  tool_cli::OptionSpec spec;
  // Each row sets one of these three pointers and leaves the others null; ParseOptions tests them
  // to find where the value goes.
  bool Options::*flag;
  std::string Options::*path;
  std::string Values::*value;
};

// ParseOptions copies the specs in this order, so an index into that copy is also an index into
// these rows.
constexpr OptionRow kOptionRows[] = {
    {{"--layout", 'l', true}, nullptr, nullptr, &Values::layout},
    {{"--out", 'o', true}, nullptr, &Options::out, nullptr},
    {{"--zip", 'z', true}, nullptr, &Options::zip, nullptr},
    {{"--manifest", 'm', true}, nullptr, &Options::manifest, nullptr},
    {{"--name", 'n', true}, nullptr, nullptr, &Values::pattern},
    {{"--set-answer-name", 0, true}, nullptr, nullptr, &Values::set_answer_name},
    {{"--folder-name", 0, true}, nullptr, nullptr, &Values::folder_name},
    {{"--input-name", 0, true}, nullptr, nullptr, &Values::input_name},
    {{"--answer-name", 0, true}, nullptr, nullptr, &Values::answer_name},
    {{"--force", 'f', false}, &Options::force, nullptr, nullptr},
    {{"--quiet", 'q', false}, &Options::quiet, nullptr, nullptr},
    {{"--help", 'h', false}, &Options::help, nullptr, nullptr},
    {{"--version", 0, false}, &Options::version, nullptr, nullptr},
};

// The patterns given, each with its option, the layout it belongs to (or
// none: the set's own), and whether it names files of the set, which
// follow this system's rules, or of a package, which may be unpacked on
// any system and follow Windows' rules too.
struct PatternRow {
  const char* option;
  std::string Values::*value;
  std::string Options::*field;
  std::optional<Layout> only;
  bool in_the_set;
};

constexpr PatternRow kPatterns[] = {
    {"--name", &Values::pattern, &Options::pattern, std::nullopt, true},
    {"--set-answer-name", &Values::set_answer_name, &Options::set_answer_name, std::nullopt, true},
    {"--folder-name", &Values::folder_name, &Options::folder_name, Layout::kOlympiad, false},
    {"--input-name", &Values::input_name, &Options::input_name, Layout::kPairs, false},
    {"--answer-name", &Values::answer_name, &Options::answer_name, Layout::kPairs, false},
};

// The patterns of `values`, each checked, into `*options`; why one cannot
// be used, or empty.
std::string ReadPatterns(const Values& values, Options* options) {
  // The layout and the manifest must already be in options, since both decide which patterns are
  // allowed: --input-name with --layout cms is refused, and so is --name with -m.
  for (const PatternRow& row : kPatterns) {
    const std::string& given = values.*row.value;
    if (given.empty()) continue;
    if (row.only && *row.only != options->layout) {
      return std::string(row.option) + " is for --layout " + LayoutName(*row.only) + " alone";
    }
    if (row.in_the_set && !options->manifest.empty()) {
      return std::string("-m names the tests and their answers, and takes no ") + row.option;
    }
    const bool windows = !row.in_the_set || tool_os::WindowsNames();
    if (const std::string problem = PatternProblem(given, windows); !problem.empty()) {
      return std::string("the pattern of ") + row.option + " " + problem + ": " + given;
    }
    options->*row.field = given;
  }
  // Compared with the defaults in place, so --input-name #.ans alone is refused, as the answers
  // already have that name. Spellings that differ in case alone are left to PlacesProblem, which
  // folds the names made from them.
  if (options->layout == Layout::kPairs && options->input_name == options->answer_name) {
    return "--input-name and --answer-name give the same names: " + options->input_name;
  }
  return "";
}

// The operand FOLDER and the paths, into `*options`; why they cannot be
// used, or empty.
std::string ReadPaths(const std::vector<std::string>& operands, Options* options) {
  if (operands.empty()) return "FOLDER is missing";
  if (operands.size() > 1) return "too many operands, from " + operands[1];
  options->folder = operands[0];
  if (options->out.empty() && options->zip.empty())
    return "neither --out DIR nor --zip FILE says where the package goes";
  const bool windows = tool_os::WindowsNames();
  // Paths that were not given are checked here too, as empty strings, so PathProblem must find
  // nothing wrong with an empty path; otherwise --out without --zip would be refused.
  for (const auto& [what, path] : {std::pair{"FOLDER ", options->folder}, std::pair{"--out ", options->out},
                                   std::pair{"--zip ", options->zip}, std::pair{"the manifest ", options->manifest}}) {
    if (const std::string problem = prepare::PathProblem(path, windows); !problem.empty()) {
      return what + path + " " + problem;
    }
  }
  return "";
}

}  // namespace

const char* LayoutName(Layout layout) {
  for (const auto& row : kLayouts) {
    if (row.layout == layout) return row.name;
  }
  // Empty and not null, since callers append the result to a std::string.
  return "";
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  // The options are absent exactly when there is a reason in error.
  const auto fail = [](const std::string& reason) { return ParsedOptions{std::nullopt, reason}; };
  std::vector<tool_cli::OptionSpec> table;
  for (const OptionRow& row : kOptionRows) table.push_back(row.spec);
  const tool_cli::CommandLine line = tool_cli::ReadCommandLine(arguments, table);
  if (!line.error.empty()) return fail(line.error);

  Options options;
  Values values;
  for (const tool_cli::GivenOption& given : line.options) {
    const OptionRow& row = kOptionRows[given.option];
    if (row.flag != nullptr) options.*row.flag = true;
    if (row.path != nullptr) options.*row.path = given.value;
    if (row.value != nullptr) values.*row.value = given.value;
  }
  // Help and version need no layout and no FOLDER. The other fields are unchecked then, so a
  // caller must look at these two flags first. An error from ReadCommandLine still comes before
  // them.
  if (options.help || options.version) return ParsedOptions{options, ""};
  // The default in Options does not count as a choice: the layout must be named.
  if (values.layout.empty()) return fail("--layout is missing: olympiad, pairs, kattis or cms");
  const auto layout = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                   [&](const auto& row) { return values.layout == row.name; });
  if (layout == std::end(kLayouts)) return fail("--layout must be olympiad, pairs, kattis or cms: " + values.layout);
  options.layout = layout->layout;
  if (const std::string error = ReadPatterns(values, &options); !error.empty()) return fail(error);
  if (const std::string error = ReadPaths(line.operands, &options); !error.empty()) return fail(error);
  return ParsedOptions{options, ""};
}

std::string Usage() {
  // The text starts right after the parenthesis, so no empty line comes first. Its defaults, such
  // as #.in and Test#, repeat those of Options and must be changed with them.
  return R"(usage: tervalo-pack --layout LAYOUT (--out DIR | --zip FILE) [OPTIONS] FOLDER
Writes the tests of FOLDER with their answers as a package in the layout a
judge takes: the folder DIR, the zip archive FILE, or both. The tests are the
rows of the set's manifest (-m), in their order, or the files of FOLDER named
as -n gives, in the order of their numbers; each needs its answer, which
tervalo-run --answers makes.

  -l, --layout LAYOUT   olympiad: Test01/TERVALO.INP and Test01/TERVALO.OUT,
                        ...; pairs: 01.in and 01.ans, ...; kattis:
                        data/sample/ and data/secret/ by the tests' groups;
                        cms: input/input0.txt and output/output0.txt, ...
  -o, --out DIR         write the package as the folder DIR
  -z, --zip FILE        write the package as the zip archive FILE, the same
                        bytes for the same set on every run and platform
  -m, --manifest FILE   the set's manifest: its rows, their groups, their
                        answers and the digests that tell a stale answer
  -n, --name PATTERN    without -m, the tests' names in FOLDER, # standing
                        for the number (default: #.in)
      --set-answer-name PATTERN
                        without -m, their answers' names (default: #.ans)
      --folder-name PATTERN
                        olympiad: the tests' folders (default: Test#)
      --input-name PATTERN
                        pairs: the tests' names (default: #.in)
      --answer-name PATTERN
                        pairs: the answers' names (default: #.ans)
  -f, --force           replace a package tervalo-pack wrote at DIR or FILE
  -q, --quiet           print errors only
  -h, --help            print this help and exit
      --version         print the version and exit
)";
}

}  // namespace pack
