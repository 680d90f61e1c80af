// The command line of tervalo-prepare and the names of its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/prepare/options.h"

namespace {

using prepare::Options;
using prepare::ParseOptions;

// Each case lists all the fields it checks, so the defaults are tested along with what was given:
// the folder tests, the pattern #.in, 100 tries, no flags and no files. Options and operands may
// be mixed in any order until --, after which even --force is a folder's name.
TEST(ParseOptions, AcceptedCommandLines) {
  const struct {
    // The words as a shell would split them, without the program's name. In a bundle the first
    // letter that takes a value ends it: -rqt takes the next word, 7, and -t5 takes the rest of
    // its own. A value may begin with a dash, as in -fn followed by -#.
    std::vector<std::string> words;
    int count;
    std::string folder;
    std::string pattern;
    int tries;
    // Three flags side by side in the order force, resume, quiet. They have one type, so swapping
    // two in a case would still compile and test the wrong option.
    bool force, resume, quiet;
    std::string generator, manifest;
  } cases[] = {
      {{"5"}, 5, "tests", "#.in", 100, false, false, false, "", ""},
      {{"5", "out"}, 5, "out", "#.in", 100, false, false, false, "", ""},
      {{"-f", "5", "out", "-q"}, 5, "out", "#.in", 100, true, false, true, "", ""},
      {{"5", "--resume", "--force"}, 5, "tests", "#.in", 100, true, true, false, "", ""},
      {{"--name", "case#.txt", "7"}, 7, "tests", "case#.txt", 100, false, false, false, "", ""},
      {{"--name=#", "7"}, 7, "tests", "#", 100, false, false, false, "", ""},
      {{"-n", "t#", "-t", "3", "7"}, 7, "tests", "t#", 3, false, false, false, "", ""},
      {{"--tries=1", "7", "-g", "./gen"}, 7, "tests", "#.in", 1, false, false, false, "./gen", ""},
      {{"--generator=/x/gen", "--manifest", "m.tsv", "9"},
       9,
       "tests",
       "#.in",
       100,
       false,
       false,
       false,
       "/x/gen",
       "m.tsv"},
      {{"-m", "list", "9"}, 9, "tests", "#.in", 100, false, false, false, "", "list"},
      {{"5", "--", "-x"}, 5, "-x", "#.in", 100, false, false, false, "", ""},
      {{"--", "5", "--force"}, 5, "--force", "#.in", 100, false, false, false, "", ""},
      {{"32767"}, 32767, "tests", "#.in", 100, false, false, false, "", ""},
      {{"1", "-"}, 1, "-", "#.in", 100, false, false, false, "", ""},
      {{"007"}, 7, "tests", "#.in", 100, false, false, false, "", ""},
      // Short options bundled, and with their values attached.
      {{"-qf", "5"}, 5, "tests", "#.in", 100, true, false, true, "", ""},
      {{"-t5", "-n#.txt", "5"}, 5, "tests", "#.txt", 5, false, false, false, "", ""},
      {{"-rqt", "7", "5", "-gx/gen", "-mset.tsv"}, 5, "tests", "#.in", 7, false, true, true, "x/gen", "set.tsv"},
      {{"-fn", "-#", "5"}, 5, "tests", "-#", 100, true, false, false, "", ""},
      {{"-n", "case###.txt", "999"}, 999, "tests", "case###.txt", 100, false, false, false, "", ""},
      {{"-x", "-n", "##", "96"}, 96, "tests", "##", 100, false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const prepare::ParsedOptions parsed = ParseOptions(c.words);
    // The error is printed if a good line is refused, and the test ends there, before the empty
    // options are dereferenced.
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.count, c.count);
    EXPECT_EQ(o.folder, c.folder);
    EXPECT_EQ(o.pattern, c.pattern);
    EXPECT_EQ(o.tries, c.tries);
    EXPECT_EQ(o.force, c.force);
    EXPECT_EQ(o.resume, c.resume);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.generator, c.generator);
    EXPECT_EQ(o.manifest, c.manifest);
  }
}

// A word that begins with a dash is read as an option first, so -5 is an unknown option and not a
// count out of range. With -x the set has three tests more than COUNT: 97 needs the number 100,
// which two digits cannot hold, while 96 ends at 99 and is accepted above.
TEST(ParseOptions, RefusedCommandLinesSayWhy) {
  const struct {
    std::vector<std::string> words;
    // The start of the message, which may go on. In a bundle it names the one letter at fault, so
    // -qz is refused for -z.
    std::string reason;
  } cases[] = {
      {{}, "COUNT is missing"},
      {{"-f"}, "COUNT is missing"},
      {{"0"}, "COUNT must be a whole number from 1 to 32767"},
      {{"32768"}, "COUNT must be a whole number from 1 to 32767 (the generator refuses"},
      {{"-5"}, "unknown option -5"},
      {{"5x"}, "COUNT must be a whole number"},
      {{"+5"}, "COUNT must be a whole number"},
      {{"5", "a", "b"}, "too many operands, from b"},
      {{"5", "--bogus"}, "unknown option --bogus"},
      {{"5", "-z"}, "unknown option -z"},
      {{"5", "--name"}, "--name needs a value"},
      {{"5", "--force=yes"}, "--force takes no value"},
      {{"5", "--name", "x.in"},
       "the name pattern needs one # for the number, or one run of # for as many digits: x.in"},
      {{"5", "--name", "#a#"}, "the name pattern needs one # for the number"},
      {{"5", "--name", "sub/#.in"}, "the name pattern is a file name, without / or \\"},
      // A run of # gives as many digits, and no more.
      {{"100", "--name", "case##.txt"}, "the name pattern case##.txt gives 2 digits, too few for test 100"},
      {{"-x", "97", "-n", "##"}, "the name pattern ## gives 2 digits, too few for test 100"},
      {{"5", "--tries", "0"}, "--tries must be a whole number from 1"},
      {{"5", "-t", "many"}, "--tries must be a whole number from 1"},
      {{"5", ""}, "FOLDER is empty"},
      {{"5", "-qz"}, "unknown option -z"},
      {{"5", "-qt"}, "-t needs a value"},
      // An empty value, as a script with an unset variable gives it.
      {{"5", "-m", ""}, "the value of -m is empty"},
      {{"5", "--manifest="}, "the value of --manifest is empty"},
      {{"5", "-t", ""}, "the value of -t is empty"},
      {{"5", "--from-tick", ""}, "the value of --from-tick is empty"},
      {{"5", "-n", ""}, "the value of -n is empty"},
      {{"--verify="}, "the value of --verify is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const prepare::ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.error.substr(0, c.reason.size()), c.reason);
    // The reason has to be a single line without a line end of its own, whatever the case.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
  }
}

// With --replay or --verify there is no COUNT, so the first operand is already the folder and
// count stays 0. That is why "--replay a 5 out" is refused for out: the 5 was taken as the folder.
TEST(ParseOptions, ModesOfTheManifestAndOfATick) {
  const struct {
    std::vector<std::string> words;
    prepare::Mode mode;
    std::string manifest, folder;
    int count;
    // Tested at both ends of 32 bits, 0 and 4294967295; one more is refused below. It stays 0 in
    // the modes that have no first tick.
    uint32_t first_tick;
    bool extremes;
  } cases[] = {
      {{"--replay", "set.tsv"}, prepare::Mode::kReplay, "set.tsv", "tests", 0, 0, false},
      {{"--replay=set.tsv", "copy", "-f"}, prepare::Mode::kReplay, "set.tsv", "copy", 0, 0, false},
      {{"copy", "--verify", "set.tsv"}, prepare::Mode::kVerify, "set.tsv", "copy", 0, 0, false},
      {{"--from-tick", "0", "7"}, prepare::Mode::kFromTick, "", "tests", 7, 0, false},
      {{"--from-tick=4294967295", "-x", "7", "out"}, prepare::Mode::kFromTick, "", "out", 7, 4294967295u, true},
      {{"--extremes", "32764"}, prepare::Mode::kBatch, "", "tests", 32764, 0, true},
      // A set from a tick goes on from its record.
      {{"--from-tick", "3", "--resume", "-m", "s.tsv", "5"}, prepare::Mode::kFromTick, "s.tsv", "tests", 5, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const prepare::ParsedOptions parsed = ParseOptions(c.words);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->mode, c.mode);
    EXPECT_EQ(parsed.options->manifest, c.manifest);
    EXPECT_EQ(parsed.options->folder, c.folder);
    EXPECT_EQ(parsed.options->count, c.count);
    EXPECT_EQ(parsed.options->first_tick, c.first_tick);
    EXPECT_EQ(parsed.options->extremes, c.extremes);
  }
  const struct {
    std::vector<std::string> words;
    // A value is taken before it is judged: the -1 after --from-tick is refused as a tick count,
    // not as an unknown option. The limit with --extremes, 32764, leaves room for its three tests
    // within the 32767 of a set.
    std::string reason;
  } refused[] = {
      {{"--replay", "a", "--verify", "b"}, "--replay and --verify exclude each other"},
      {{"--replay", "a", "5", "out"}, "too many operands, from out"},
      {{"--verify", "a", "-f"}, "--verify writes nothing and takes no --force"},
      {{"--replay", "a", "--from-tick", "3"}, "--replay and --from-tick exclude each other"},
      {{"--replay", "a", "-x"}, "--replay takes no --extremes"},
      {{"--verify", "a", "-n", "#.txt"}, "--verify takes no --name"},
      {{"--replay", "a", "-m", "b"}, "--replay reads its manifest and takes no --manifest"},
      {{"--from-tick", "4294967296", "5"}, "--from-tick must be a tick count from 0 to 4294967295"},
      {{"--from-tick", "-1", "5"}, "--from-tick must be a tick count"},
      {{"--from-tick", "3", "--resume", "5"},
       "--from-tick with --resume goes on from the record of the set, and needs its --manifest"},
      {{"--extremes", "32765"}, "with --extremes COUNT is at most 32764"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const prepare::ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.error.substr(0, c.reason.size()), c.reason);
  }
}

TEST(ParseOptions, HelpAndVersionNeedNoCount) {
  EXPECT_TRUE(ParseOptions({"--help"}).options->help);
  // Asking for help does not stop the reading of the line: an unknown option after -h is still
  // refused.
  EXPECT_TRUE(ParseOptions({"-h", "--bogus-after"}).options == std::nullopt);
  EXPECT_TRUE(ParseOptions({"--version"}).options->version);
}

// A single # is padded to the digits of the largest number but to two at least, so a set of 9
// gives 01 and a set of 100 gives 001. A run of # sets the width itself: t#### gives t0042 even
// where the largest number is 1.
TEST(TestFileNames, PaddedToTheLargestNumberAndRead) {
  const struct {
    std::string pattern;
    int number, largest;
    std::string name;
  } cases[] = {
      {"#.in", 1, 9, "01.in"},
      {"#.in", 7, 99, "07.in"},
      {"#.in", 7, 100, "007.in"},
      {"#.in", 100, 100, "100.in"},
      {"#.in", 5, 32767, "00005.in"},
      {"case#.txt", 3, 12, "case03.txt"},
      {"#", 12, 12, "12"},
      // A run of # gives its own width, whatever the largest number.
      {"case###.txt", 1, 12, "case001.txt"},
      {"##", 7, 99, "07"},
      {"t####", 42, 1, "t0042"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prepare::TestFileName(c.pattern, c.number, prepare::PatternWidth(c.pattern, c.largest)), c.name);
    // Reading the name must give the number back, so NumberInName undoes TestFileName for each
    // pattern here.
    EXPECT_EQ(prepare::NumberInName(c.pattern, c.name), c.number);
  }
  int width = 0;
  // The width reported counts the leading zeros as well: 0012 is the number 12 in 4 digits.
  EXPECT_EQ(prepare::NumberInName("#.in", "0012.in", &width), 12);
  EXPECT_EQ(width, 4);
  // A run of three # takes exactly three digits, so both two and four are refused. A single #
  // takes any width, as the last check shows with 001.
  EXPECT_EQ(prepare::NumberInName("case###.txt", "case01.txt"), std::nullopt);
  EXPECT_EQ(prepare::NumberInName("case###.txt", "case0001.txt"), std::nullopt);
  // The text around the number must match to both ends of the name, and there must be at least one
  // digit between.
  EXPECT_EQ(prepare::NumberInName("#.in", "x1.in"), std::nullopt);
  EXPECT_EQ(prepare::NumberInName("#.in", ".in"), std::nullopt);
  EXPECT_EQ(prepare::NumberInName("#.in", "01.inx"), std::nullopt);
  EXPECT_EQ(prepare::NumberInName("case#.txt", "case001.txt"), 1);
}

}  // namespace
