// tervalo-pack's parts on their own: the name patterns, the command line,
// where each layout puts a test, the index, the start of an archive's entry
// read back from its end, and the journal of a package on its way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/os/path.h"
#include "tools/pack/journal.h"
#include "tools/pack/layout.h"
#include "tools/pack/options.h"
#include "tools/pack/pattern.h"
#include "tools/pack/zip.h"

namespace {

using ::testing::HasSubstr;

// PatternName and WidthProblem are checked on the same cases: a pattern that gives the expected
// name must also report no lack of width. DigitsInName and WithDigits then go the other way, from
// a name to its digits and into another pattern.
TEST(Pattern, OneHashForTheWidthOfTheLargestSeveralForExactlyAsMany) {
  // One # pads to the digits of the largest number, but to two at least: 1 of 9 gives 01, and 7 of
  // 100 gives 007. A run of several fixes the width whatever the largest is, so ### turns 1 of 9
  // into 001.
  const struct {
    std::string pattern;
    int number;
    int largest;
    std::string name;
  } cases[] = {
      {"Test#", 1, 9, "Test01"},    {"Test#", 7, 100, "Test007"}, {"#.in", 32767, 32767, "32767.in"},
      {"Test###", 1, 9, "Test001"}, {"##", 42, 99, "42"},         {"case#.txt", 10, 12, "case10.txt"},
      {"a##b", 5, 12, "a05b"},      {"####", 12, 9999, "0012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(pack::PatternName(c.pattern, c.number, c.largest), c.name);
    EXPECT_EQ(pack::WidthProblem(c.pattern, c.largest), "");
  }
  // Two hashes hold up to 99. A single one widens with the largest number and so has no upper
  // limit of this kind, even at the six digits of 100000.
  EXPECT_EQ(pack::WidthProblem("Test##", 100), "gives 2 digits, too few for the number 100");
  EXPECT_EQ(pack::WidthProblem("Test#", 100000), "");

  // Digits come back as text, with their leading zeros, because 07 and 7 are different file names
  // and the answer's name has to repeat the same digits. One # takes one digit or more, while ###
  // takes exactly three, so case07.txt does not match. The rest of the name must match in full.
  const struct {
    std::string pattern;
    std::string name;
    std::optional<std::string> digits;
  } reads[] = {
      {"#.in", "07.in", "07"},
      {"#.in", "7.in", "7"},
      {"#.in", "0012345.in", "0012345"},
      {"#.in", ".in", std::nullopt},
      {"#.in", "x7.in", std::nullopt},
      {"#.in", "07.ans", std::nullopt},
      {"case###.txt", "case007.txt", "007"},
      {"case###.txt", "case07.txt", std::nullopt},
      {"#.in", "-1.in", std::nullopt},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.pattern + " " + c.name);
    EXPECT_EQ(pack::DigitsInName(c.pattern, c.name), c.digits);
  }
  // The digits go in unchanged. Even ### does not pad them: 12 stays 12, since they were read from
  // an existing name and are not a number to be formatted.
  EXPECT_EQ(pack::WithDigits("#.ans", "007"), "007.ans");
  EXPECT_EQ(pack::WithDigits("out###", "12"), "out12");
}

// The second argument of PatternProblem turns the Windows rules on: the same #: is refused with it
// and accepted without it. The rules on the # itself, on separators, control bytes, reserved
// beginnings and length are tried with it off.
TEST(Pattern, PatternsThatCannotMakeNames) {
  // A pattern is judged by a sample name with five digits, as the 00000 in the messages shows.
  // That is why 251 letters and one # are too long: 251 + 5 = 256 bytes, one more than the 255
  // allowed.
  const struct {
    std::string pattern;
    bool windows;
    std::string problem;  // empty: a good pattern
  } cases[] = {
      {"Test#", true, ""},
      {"#", true, ""},
      {"a b#.in", true, ""},
      {"Test", false, "needs a # for the number"},
      {"#a#", false, "has its # apart"},
      {"a/#", false, "is a file name, without / or \\"},
      {"a\\#", false, "is a file name, without / or \\"},
      {"#\t", false, "gives names like 00000\t, which has a control byte"},
      {"#:", true, "gives names like 00000:, which has a :"},
      {"#:", false, ""},
      {"#.", true, "which ends with a dot or a space"},
      {".tervalo-prepare#", false, "which begins like the names tervalo-prepare uses"},
      {std::string(251, 'a') + "#", false, "which is longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string problem = pack::PatternProblem(c.pattern, c.windows);
    // HasSubstr with an empty text matches whatever it is given, so a good pattern needs its own
    // exact comparison.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_THAT(problem, HasSubstr(c.problem));
    }
  }
}

TEST(PackOptions, MisusesAreRefusedWithTheirReason) {
  // The words are the arguments alone, without the program's name. Apart from the one mistake it
  // is about, a case is kept complete where it can be, so that another complaint does not come
  // first.
  const struct {
    std::vector<std::string> words;
    std::string reason;
  } cases[] = {
      {{"--out", "p", "t"}, "--layout is missing: olympiad, pairs, kattis or cms"},
      {{"-l", "icpc", "-o", "p", "t"}, "--layout must be olympiad, pairs, kattis or cms: icpc"},
      {{"-l", "pairs", "t"}, "neither --out DIR nor --zip FILE says where the package goes"},
      {{"-l", "pairs", "-o", "p"}, "FOLDER is missing"},
      {{"-l", "pairs", "-o", "p", "t", "u"}, "too many operands, from u"},
      {{"-l", "pairs", "-o", "p", "--folder-name", "T#", "t"}, "--folder-name is for --layout olympiad alone"},
      {{"-l", "olympiad", "-o", "p", "--input-name", "#.txt", "t"}, "--input-name is for --layout pairs alone"},
      {{"-l", "cms", "-o", "p", "--answer-name", "#.txt", "t"}, "--answer-name is for --layout pairs alone"},
      {{"-l", "cms", "-o", "p", "-m", "s.tsv", "-n", "#.txt", "t"},
       "-m names the tests and their answers, and takes no --name"},
      {{"-l", "cms", "-o", "p", "-m", "s.tsv", "--set-answer-name", "#.a", "t"},
       "-m names the tests and their answers, and takes no --set-answer-name"},
      {{"-l", "pairs", "-o", "p", "--answer-name", "#.in", "t"},
       "--input-name and --answer-name give the same names: #.in"},
      {{"-l", "olympiad", "-o", "p", "--folder-name", "Test", "t"},
       "the pattern of --folder-name needs a # for the number: Test"},
      {{"-l", "pairs", "-o", "p", "--input-name", "in:#", "t"}, "the pattern of --input-name gives names like"},
      {{"-l", "pairs", "-z", "", "t"}, "the value of -z is empty"},
      {{"-l", "pairs", "-x", "t"}, "unknown option -x"},
  };
  // A refusal has two sides: no options are returned, and error holds the reason. In the case that
  // gives --answer-name #.in alone, the clash is with the default input pattern, so defaults have
  // to be filled in before the two are compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const pack::ParsedOptions parsed = pack::ParseOptions(c.words);
    EXPECT_FALSE(parsed.options);
    EXPECT_THAT(parsed.error, HasSubstr(c.reason));
  }
  // One command line with the accepted spellings mixed: short flags joined (-fq), a value joined
  // to its letter (-lpairs), a value after =, a value as the next word, and options after the
  // operand. It also shows that --out and --zip may be given together.
  const pack::ParsedOptions good = pack::ParseOptions(
      {"-fq", "-lpairs", "--zip=p.zip", "-o", "p", "t", "--input-name", "in#.txt", "--answer-name", "out###.txt"});
  ASSERT_TRUE(good.options) << good.error;
  EXPECT_EQ(good.options->layout, pack::Layout::kPairs);
  EXPECT_EQ(good.options->zip, "p.zip");
  EXPECT_EQ(good.options->out, "p");
  EXPECT_EQ(good.options->folder, "t");
  EXPECT_EQ(good.options->answer_name, "out###.txt");
  EXPECT_TRUE(good.options->force && good.options->quiet);
}

// The facts are N, hundreds and two_hundreds in that order, and 1 = 1 + 0 adds up. The answer's
// name is made by appending, so 01.in gets 01.in.ans. That does not show in a package, where
// places come from the number of a test.
pack::Test TestOf(const std::string& name, const std::string& group) {
  pack::Test test;
  test.name = name;
  test.answer = name + ".ans";
  test.group = group;
  test.facts = {1, 1, 0};
  return test;
}

// Each layout's places for a set of four, in groups and in none; every
// layout but kattis numbers them in their order.
TEST(PlaceTests, EachLayoutPutsEachTestWhereItsJudgeTakesIt) {
  // The groups cover the four ways kattis treats them: sample has a folder of its own, no group
  // and secret both go straight into data/secret, and another name such as hard becomes a folder
  // below it. The numbers run on across the folders, so hard holds 03 and not 01.
  const std::vector<pack::Test> tests = {TestOf("a", "sample"), TestOf("b", ""), TestOf("c", "hard"),
                                         TestOf("d", "secret")};
  // The words are added to a basic command line, and an empty list tries the layout's default
  // patterns. The cms layout counts from 0 without padding, so the fourth test is input3.txt,
  // where the others start at 01.
  const struct {
    pack::Layout layout;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> places;
  } cases[] = {
      {pack::Layout::kOlympiad,
       {},
       {{"Test01/TERVALO.INP", "Test01/TERVALO.OUT"},
        {"Test02/TERVALO.INP", "Test02/TERVALO.OUT"},
        {"Test03/TERVALO.INP", "Test03/TERVALO.OUT"},
        {"Test04/TERVALO.INP", "Test04/TERVALO.OUT"}}},
      {pack::Layout::kOlympiad,
       {"--folder-name", "Case###"},
       {{"Case001/TERVALO.INP", "Case001/TERVALO.OUT"},
        {"Case002/TERVALO.INP", "Case002/TERVALO.OUT"},
        {"Case003/TERVALO.INP", "Case003/TERVALO.OUT"},
        {"Case004/TERVALO.INP", "Case004/TERVALO.OUT"}}},
      {pack::Layout::kPairs, {}, {{"01.in", "01.ans"}, {"02.in", "02.ans"}, {"03.in", "03.ans"}, {"04.in", "04.ans"}}},
      {pack::Layout::kPairs,
       {"--input-name", "in#.txt", "--answer-name", "out#.txt"},
       {{"in01.txt", "out01.txt"}, {"in02.txt", "out02.txt"}, {"in03.txt", "out03.txt"}, {"in04.txt", "out04.txt"}}},
      {pack::Layout::kKattis,
       {},
       {{"data/sample/01.in", "data/sample/01.ans"},
        {"data/secret/02.in", "data/secret/02.ans"},
        {"data/secret/hard/03.in", "data/secret/hard/03.ans"},
        {"data/secret/04.in", "data/secret/04.ans"}}},
      {pack::Layout::kCms,
       {},
       {{"input/input0.txt", "output/output0.txt"},
        {"input/input1.txt", "output/output1.txt"},
        {"input/input2.txt", "output/output2.txt"},
        {"input/input3.txt", "output/output3.txt"}}},
  };
  for (const auto& c : cases) {
    // LayoutName has to give the very word that -l accepts, so this also checks the two against
    // each other.
    std::vector<std::string> words = {"-l", pack::LayoutName(c.layout), "-o", "p", "t"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(::testing::PrintToString(words));
    const pack::ParsedOptions parsed = pack::ParseOptions(words);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const std::vector<pack::Place> places = pack::PlaceTests(*parsed.options, tests);
    // The loop below indexes both lists by the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(places.size(), c.places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].input, c.places[i].first);
      EXPECT_EQ(places[i].answer, c.places[i].second);
    }
    // Places as a layout normally makes them must pass the check for clashes, or a valid package
    // would be refused.
    EXPECT_EQ(pack::PlacesProblem(*parsed.options, places), "");
  }
}

// Some problems show only when the patterns meet the actual tests: two names alike but for case, a
// group that is a device's name, or a count too large for the width. PlacesProblem finds these
// after PlaceTests has run, while ParseOptions refuses what the command line alone reveals.
TEST(PlaceTests, NamesThatMeetWhereCaseIsIgnoredNamesOfDevicesAndPatternsTooNarrow) {
  // Clashes are looked for in folders as well as files: the groups Hard and hard hold 01 and 02,
  // whose file names differ, and still the two folders would be one. Device names are matched in
  // either case, as CON and aux show.
  const struct {
    std::vector<std::string> words;
    std::vector<pack::Test> tests;
    std::string problem;
  } cases[] = {
      {{"-l", "pairs", "--input-name", "#.in", "--answer-name", "#.IN"},
       {TestOf("a", "")},
       "the package would hold 01.in and 01.IN, one name where case is ignored"},
      {{"-l", "kattis"},
       {TestOf("a", "Hard"), TestOf("b", "hard")},
       "the package would hold data/secret/Hard and data/secret/hard, one name where case is ignored"},
      // A group that Windows takes for a device, as the folder of a package.
      {{"-l", "kattis"},
       {TestOf("a", "sample"), TestOf("b", "CON")},
       "the package would hold data/secret/CON, whose name is the name of a device on Windows"},
      {{"-l", "kattis"},
       {TestOf("a", "aux")},
       "the package would hold data/secret/aux, whose name is the name of a device on Windows"},
      {{"-l", "kattis"},
       {TestOf("a", "com1")},
       "the package would hold data/secret/com1, whose name is the name of a device on Windows"},
      // A pattern never makes a folder of its own.
      {{"-l", "pairs", "--input-name", "#", "--answer-name", "#/x"},
       {TestOf("a", "")},
       "the pattern of --answer-name is a file name, without / or \\"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-o", "p", "t"});
    SCOPED_TRACE(::testing::PrintToString(words));
    const pack::ParsedOptions parsed = pack::ParseOptions(words);
    // The case with a / in its pattern ends here, already refused by the parser. The others must
    // parse, and then have their problem compared in full.
    if (!parsed.options) {
      EXPECT_THAT(parsed.error, HasSubstr(c.problem));
      continue;
    }
    EXPECT_EQ(pack::PlacesProblem(*parsed.options, pack::PlaceTests(*parsed.options, c.tests)), c.problem);
  }
  // T## is a valid pattern by itself, so parsing succeeds. It becomes too narrow only with the
  // count of tests, which the parser does not know: 99 would still fit, and 100 needs a third
  // digit.
  const pack::ParsedOptions narrow = pack::ParseOptions({"-l", "olympiad", "--folder-name", "T##", "-o", "p", "t"});
  ASSERT_TRUE(narrow.options);
  // The tests may all have the same name, since the olympiad layout builds its folders from their
  // numbers.
  const std::vector<pack::Test> hundred(100, TestOf("a", ""));
  EXPECT_EQ(pack::PlacesProblem(*narrow.options, pack::PlaceTests(*narrow.options, hundred)),
            "the pattern of --folder-name gives 2 digits, too few for the number 100, the count of tests: T##");
}

TEST(Index, ListsEachTestAndIsKnownAgain) {
  std::vector<pack::Test> tests = {TestOf("01.in", "sample"), TestOf("02.in", "")};
  // The second test has a source and no group, and the first a group and no source, so an empty
  // field is checked in both columns. Its facts keep the sum, 3 = 1 + 2.
  tests[1].source = "tick:7";
  tests[1].facts = {3, 1, 2};
  const std::vector<pack::Place> places = {{"data/sample/01.in", "data/sample/01.ans"},
                                           {"data/secret/02.in", "data/secret/02.ans"}};
  // Tests and places are parallel lists: places[i] holds the paths of tests[i], and the two
  // together make row i of the index.
  const std::string index = pack::IndexBytes(pack::Layout::kKattis, tests, places);
  EXPECT_EQ(index,
            "# tervalo-pack index v1 kattis\n"
            "input\tanswer\tname\tN\thundreds\ttwo_hundreds\tgroup\tsource\n"
            "data/sample/01.in\tdata/sample/01.ans\t01.in\t1\t1\t0\tsample\t\n"
            "data/secret/02.in\tdata/secret/02.ans\t02.in\t3\t1\t2\t\ttick:7\n");
  EXPECT_TRUE(pack::BeginsAnIndex(index));
  // The index itself, tests.tsv, comes first in the list although no row names it. Without it, a
  // caller going by this list would miss one file of the package.
  EXPECT_EQ(pack::IndexedPaths(index), (std::vector<std::string>{"tests.tsv", "data/sample/01.in", "data/sample/01.ans",
                                                                 "data/secret/02.in", "data/secret/02.ans"}));
  // In turn: no version line, a header without the input and answer columns, a row whose input is
  // empty, and a row with one field for two columns. Each gives nullopt for the whole index rather
  // than a list of the rows that could be read.
  for (const std::string& other : {std::string("input\tanswer\n"), std::string("# tervalo-pack index v1 x\nname\n"),
                                   std::string("# tervalo-pack index v1 x\ninput\tanswer\n\tb\n"),
                                   std::string("# tervalo-pack index v1 x\ninput\tanswer\na\n")}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(pack::IndexedPaths(other), std::nullopt);
  }
}

// Builds an archive in memory. The writer hands over its bytes in parts, and the callback returns
// true to say that a part was taken. Finish has to follow the last Add, as a zip file ends with
// the directory of its entries, and it is from there that an entry is found again.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes;
  pack::ZipWriter zip([&bytes](std::string_view part, std::string*) {
    bytes += part;
    return true;
  });
  std::string error;
  for (const auto& [name, content] : entries) EXPECT_TRUE(zip.Add(name, content, &error)) << error;
  EXPECT_TRUE(zip.Finish(&error)) << error;
  return bytes;
}

std::optional<std::string> EntryStart(const std::string& archive, const std::string& name, size_t limit) {
  const pack::ArchivePart read = [&archive](uint64_t offset, size_t count) -> std::optional<std::string> {
    // substr throws for an offset past the end, so that case is turned into a failed read first.
    // An offset exactly at the end gives an empty text, and a count that reaches too far gives
    // only the bytes there are.
    if (offset > archive.size()) return std::nullopt;
    return archive.substr(offset, count);
  };
  // The reader is called with offsets into the archive and sees nothing else of it, so the whole
  // file never has to be loaded to find one entry. The limit caps the bytes returned.
  return pack::StoredEntryStart(archive.size(), read, name, limit);
}

TEST(StoredEntryStart, FindsAnEntryFromTheEndOfAnArchiveOfThisWriter) {
  // The index is the last entry here, with an empty one before it and one with a folder in its
  // name, so the search has to step over other entries and compare whole names.
  const std::string archive = Archive({{"Test01/TERVALO.INP", "1\r\n100 "}, {"b", ""}, {"tests.tsv", "# index"}});
  EXPECT_EQ(EntryStart(archive, "tests.tsv", 64), "# index");
  // With a limit of 3, the seven bytes of the content are cut to the first three.
  EXPECT_EQ(EntryStart(archive, "tests.tsv", 3), "# i");
  EXPECT_EQ(EntryStart(archive, "Test01/TERVALO.INP", 64), "1\r\n100 ");
  // An empty entry is found and gives an empty text, which has to stay distinct from nullopt for a
  // name that is not there.
  EXPECT_EQ(EntryStart(archive, "b", 64), "");
  // The start of an entry's name is not enough to match it.
  EXPECT_EQ(EntryStart(archive, "tests", 64), std::nullopt);
  // What is not such an archive, or is one cut short or with a comment.
  for (const std::string& other : {std::string(), std::string(100, 'x'), archive.substr(0, archive.size() - 1),
                                   archive.substr(1), archive + "comment"}) {
    // Dropping the last byte or adding a comment means the end record no longer closes the file,
    // and dropping the first byte shifts all that the directory's offsets point to. Each has to
    // end in nullopt, not in bytes from the wrong place.
    EXPECT_EQ(EntryStart(other, "tests.tsv", 64), std::nullopt);
  }
  // With the Zip64 records of 65,535 entries, the last entry and the first.
  std::vector<std::pair<std::string, std::string>> many;
  // The names run from T00000 to T65534, and each content is its own number, so an entry mixed up
  // with another would show. 65,535 is the largest value of the 16-bit entry count in the ordinary
  // end record, where it marks that the Zip64 records hold the real count.
  for (int i = 0; i < 65535; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "T%05d", i);
    many.emplace_back(name, std::to_string(i));
  }
  const std::string large = Archive(many);
  // These four bytes are the signature of the Zip64 end record. Without this check the two lookups
  // below could pass on an archive that never needed one.
  ASSERT_NE(large.find("PK\x06\x06"), std::string::npos);
  EXPECT_EQ(EntryStart(large, "T65534", 64), "65534");
  EXPECT_EQ(EntryStart(large, "T00000", 64), "0");
}

// Gives a test a folder of its own under the system's temporary directory, made before the test
// body and removed with its contents after it, also when an ASSERT has ended the body early.
class PackJournalTest : public ::testing::Test {
 protected:
  // The random number in the name keeps two runs at the same time out of each other's folder.
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("tervalo-pack-journal-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string In(const std::string& name) const { return tool_os::PathText(folder_ / name); }

  std::filesystem::path folder_;
};

// First journals written by hand, sound, cut and foreign, then one written by Journal itself and
// read back. ReadJournal gets the OwnNames of the package, because a name in a journal counts only
// if it is one that this package could have made.
TEST_F(PackJournalTest, ReadsTheStepsOfItsRulesAndNothingElse) {
  const pack::OwnNames names("pkg");
  EXPECT_EQ(names.journal, ".tervalo-pack.pkg.journal");
  EXPECT_EQ(names.lock, ".tervalo-pack.pkg.lock");
  // Names as a journal may hold them: the package's own prefix, new or old, and a unique end. The
  // refused cases change one part each: another package's name, a path that leads out of the
  // folder, and a missing end.
  const std::string building = ".tervalo-pack.pkg.new-abcd1234";
  const std::string aside = ".tervalo-pack.pkg.old-0000zzzz";
  // The expected state is the folder being built, whether it was ready, and the old one set aside.
  // A last line without its line end counts as never written, so after rea the package is not
  // ready, and a cut first line gives an empty state. A complete line that is no step is an error.
  const struct {
    const char* what;
    std::string bytes;
    std::string error;  // empty: read
    pack::JournalState state;
  } cases[] = {
      {"every step",
       "tervalo-pack journal v1\nnew\t" + building + "\nready\nold\t" + aside + "\n",
       "",
       {building, true, aside}},
      {"a last line cut short", "tervalo-pack journal v1\nnew\t" + building + "\nrea", "", {building, false, ""}},
      {"the first line cut short", "tervalo-pack jour", "", {"", false, ""}},
      {"a later version", "tervalo-pack journal v2\n", "it is of another version of tervalo-pack", {}},
      {"no journal", "name\tN\n", "it is no journal", {}},
      {"another path's name",
       "tervalo-pack journal v1\nnew\t.tervalo-pack.other.new-abcd1234\n",
       "it has a line that is none of its steps",
       {}},
      {"a name that leads out", "tervalo-pack journal v1\nold\t../x\n", "it has a line that is none of its steps", {}},
      {"a name without its unique end",
       "tervalo-pack journal v1\nnew\t.tervalo-pack.pkg.new-\n",
       "it has a line that is none of its steps",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before ReadJournal opens it. Binary mode keeps the line ends as given, and trunc clears what
    // the case before left.
    std::ofstream(folder_ / "journal", std::ios::binary | std::ios::trunc) << c.bytes;
    std::string error;
    const std::optional<pack::JournalState> state = pack::ReadJournal(In("journal"), names, &error);
    EXPECT_EQ(error, c.error);
    // An error and a state exclude each other: a case with an expected error must return no state,
    // and a case without one must return a state.
    ASSERT_EQ(state.has_value(), c.error.empty());
    if (state) {
      EXPECT_EQ(state->building, c.state.building);
      EXPECT_EQ(state->ready, c.state.ready);
      EXPECT_EQ(state->aside, c.state.aside);
    }
  }
  // A path that exists but is a folder is an error with a reason, not an empty journal.
  std::filesystem::create_directory(folder_ / "folder");
  std::string error;
  EXPECT_EQ(pack::ReadJournal(In("folder"), names, &error), std::nullopt);
  EXPECT_EQ(error, "it is not a regular file of this user's");

  // What a journal writes, it reads.
  std::unique_ptr<pack::Journal> journal = pack::Journal::Start(In("written"), building, &error);
  // The steps are taken in the order a package goes through them, and && stops at the first that
  // fails, so error still holds its reason. A null journal is caught before it is used.
  ASSERT_TRUE(journal && journal->Ready(&error) && journal->Aside(aside, &error)) << error;
  // The journal is still open here, so each step has to be in the file by the time its call
  // returns, as it would have to be for a run that is killed next.
  const std::optional<pack::JournalState> written = pack::ReadJournal(In("written"), names, &error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->building, building);
  EXPECT_TRUE(written->ready);
  EXPECT_EQ(written->aside, aside);
  journal->Remove();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "written"));
  // Start returns null when it cannot make the file, here because a folder has the name.
  EXPECT_EQ(pack::Journal::Start(In("folder"), building, &error), nullptr);
}

}  // namespace
