// The command line of tervalo-run, its limits and its name patterns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/os/path.h"
#include "tools/run/names.h"
#include "tools/run/options.h"

namespace {

using ::testing::HasSubstr;

TEST(RunOptions, ModesOperandsAndArgumentsAfterTheEndOfOptions) {
  // The value may be joined to its short option, as in -t0.5. After "--" the words are arguments
  // for the solutions, even one like -x that looks like an option.
  const run::ParsedOptions judged = run::ParseOptions({"-t0.5", "tests", "dir/sol.exe", "wa=WA,TLE", "--", "-x", "y"});
  ASSERT_TRUE(judged.options) << judged.error;
  const run::Options& o = *judged.options;
  EXPECT_EQ(o.mode, run::Mode::kJudge);
  EXPECT_EQ(o.folder, "tests");
  ASSERT_EQ(o.solutions.size(), 2u);
  EXPECT_EQ(o.solutions[0].name, "sol");
  EXPECT_EQ(o.solutions[0].path, "dir/sol.exe");
  EXPECT_TRUE(o.solutions[0].expected.ExpectsAccepted());
  // The verdicts come back in an order of their own, not as typed: WA,TLE is written TLE,WA.
  EXPECT_EQ(run::ExpectationText(o.solutions[1].expected), "TLE,WA");
  EXPECT_EQ(o.arguments, (std::vector<std::string>{"-x", "y"}));
  EXPECT_EQ(o.limits.cpu_ms, 500);
  // No wall limit is given here; 2000 ms is what the options hold with a CPU limit of 500 ms.
  EXPECT_EQ(o.limits.wall_ms, 2000);
  // The number of jobs is left to the program, so the test can ask for no more than at least one.
  EXPECT_GE(o.jobs, 1);

  const run::ParsedOptions answers = run::ParseOptions({"--answers=a=b", "-f", "--output-limit", "2", "tests"});
  ASSERT_TRUE(answers.options) << answers.error;
  EXPECT_EQ(answers.options->mode, run::Mode::kAnswers);
  EXPECT_EQ(answers.options->solutions[0].path, "a=b");  // no verdicts in answers mode
  // The option counts in MiB: 2 becomes 2 << 20, or 2097152 bytes.
  EXPECT_EQ(answers.options->limits.output_bytes, 2u << 20);
}

TEST(RunOptions, MisusesSayWhy) {
  const struct {
    // Solutions are told apart by name, not path: a and b/a are both named a, whatever verdicts
    // they expect.
    std::vector<std::string> words;
    // A part of the message, so the words around it may change without breaking the case.
    const char* said;
  } cases[] = {
      {{}, "FOLDER is missing"},
      {{"tests"}, "no SOLUTION to run"},
      {{"tests", "a=WA", "b/a=RE"}, "two solutions named a"},
      {{"tests", "=WA"}, "an empty SOLUTION"},
      {{"--answers", "a", "tests", "more"}, "--answers takes FOLDER alone"},
      {{"--answers", "a", "--checker", "c", "tests"}, "takes no --checker"},
      {{"--answers", "a", "--report", "r.html", "tests"}, "writes no --table or --report"},
      {{"--exact", "--checker", "c", "tests", "a"}, "--exact and --checker exclude each other"},
      {{"--memory-limit", "0", "tests", "a"}, "--memory-limit must be a whole number of MiB"},
      {{"-n", "in", "tests", "a"}, "needs one run of # for the number"},
      {{"-n", "#a#", "tests", "a"}, "needs one run of # for the number"},
      {{"-n", "x/#", "tests", "a"}, "has a / or \\"},
      {{"--answer-name", "#.in", "tests", "a"}, "would be the inputs' names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const run::ParsedOptions parsed = run::ParseOptions(c.words);
    EXPECT_FALSE(parsed.options);
    EXPECT_THAT(parsed.error, HasSubstr(c.said));
  }
}

// What Windows would take for a device or shorten names another file than
// the one given, refused before anything runs; elsewhere they are names.
TEST(RunOptions, PathsThatWindowsReadsAsAnotherFile) {
  const struct {
    std::vector<std::string> words;
    const char* said;
  } cases[] = {
      {{"--table", "CON", "tests", "a"}, "--table CON has a name that is the name of a device on Windows"},
      {{"--table", "out\\aux.tsv", "tests", "a"}, "--table out\\aux.tsv has a name that is the name of a device"},
      {{"--report", "NUL:", "tests", "a"}, "--report NUL: has a name that is the name of a device"},
      {{"--report", "r.html.", "tests", "a"}, "--report r.html. has a name that ends with a dot or a space"},
      {{"--table", "COM\u00b9", "tests", "a"}, "the name of a device"},
      {{"-m", "set.tsv ", "tests", "a"}, "the manifest set.tsv  has a name that ends with a dot or a space"},
      {{"--answers", "a", "Z:NUL"}, "FOLDER Z:NUL has a name that is the name of a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const run::ParsedOptions parsed = run::ParseOptions(c.words);
    // Both sides are checked: where the Windows rules do not hold, the same words must parse
    // without an error.
    if (!tool_os::WindowsNames()) {
      EXPECT_TRUE(parsed.options) << parsed.error;
      continue;
    }
    EXPECT_FALSE(parsed.options);
    EXPECT_THAT(parsed.error, HasSubstr(c.said));
  }
}

TEST(RunOptions, SecondsWithAFractionAsMillisecondsRoundedUp) {
  const struct {
    const char* text;
    // nullopt where the text is refused. A fraction of a millisecond rounds up, so 2.0001 s, or
    // 2000.1 ms, gives 2001, and 0.0001 gives 1, not a limit of 0. Zero itself is refused however
    // it is written, and 86400 is the largest whole number of seconds taken.
    std::optional<int64_t> ms;
  } cases[] = {
      {"1", 1000},           {"0.5", 500},        {".25", 250},
      {"2.0001", 2001},      {"0.001", 1},        {"86400", 86400000},
      {"0", std::nullopt},   {"0.0001", 1},       {"86401", std::nullopt},
      {"1.", std::nullopt},  {".", std::nullopt}, {"-1", std::nullopt},
      {"1e3", std::nullopt}, {"", std::nullopt},  {"0.000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run::Milliseconds(c.text), c.ms);
  }
}

TEST(NamePattern, NumbersInNamesAndTheNamesOfAnswers) {
  std::string error;
  // A single # stands for one or more digits, while ### asks for three: 07 does not match it and
  // 007 does. The patterns are dereferenced unchecked, so they must be valid ones.
  const run::NamePattern any = *run::ParsePattern("case#.txt", &error);
  const run::NamePattern three = *run::ParsePattern("###.ans", &error);
  const run::NamePattern answer = *run::ParsePattern("#.ans", &error);
  // The digits come back as text, leading zeros kept, so that the answer's name can repeat them.
  EXPECT_EQ(run::DigitsIn(any, "case007.txt"), "007");
  EXPECT_EQ(run::DigitsIn(any, "case7.txt"), "7");
  EXPECT_EQ(run::DigitsIn(any, "case.txt"), std::nullopt);
  EXPECT_EQ(run::DigitsIn(any, "case7a.txt"), std::nullopt);
  EXPECT_EQ(run::DigitsIn(three, "07.ans"), std::nullopt);
  EXPECT_EQ(run::DigitsIn(three, "007.ans"), "007");
  EXPECT_EQ(run::NameFor(answer, "007"), "007.ans");  // as the input writes it
  EXPECT_EQ(run::NameFor(three, "7"), "007.ans");
  // With a fixed width the number counts, not its spelling: 7 is padded and 0007 shortened, both
  // to 007. 1234 does not fit in three digits and has no name.
  EXPECT_EQ(run::NameFor(three, "0007"), "007.ans");
  EXPECT_EQ(run::NameFor(three, "1234"), std::nullopt);
  EXPECT_EQ(run::NameFor(three, "000"), "000.ans");
  // Just the last extension goes. A dot that begins the name starts no extension, so .hidden stays
  // whole, and a backslash ends a folder as a slash does.
  EXPECT_EQ(run::SolutionName("a/b.c/sol.tar.gz"), "sol.tar");
  EXPECT_EQ(run::SolutionName("C:\\x\\.hidden"), ".hidden");
}

}  // namespace
