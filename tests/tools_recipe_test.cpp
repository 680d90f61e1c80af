// tervalo-prepare --recipe on the real generator: a whole set from one
// file, its record, a run again that makes only what changed, the classes
// of the input, and the recipes it refuses before anything is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/tool_fixture.h"
#include "tools/prepare/manifest.h"
#include "tools/test_file/test_file.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the prepare tool through Prepare and checks its exit status, its messages, the files in the
// output folder and the tab-separated manifest that records them. The fixture writes a recipe that
// yields twelve files, and the longer tests edit that recipe and run again in the same folder, so
// their steps depend on what the earlier runs left there. Unless -m names another, the manifest
// takes the recipe's name, set.recipe giving set.tsv, whichever output folder is asked for.
// Refusals are checked both by their message and by the absence or unchanged state of files.
const std::string kRecipe =
    "group sample\n"
    "make hundreds=2 two_hundreds=1      # 3, 100 100 200\n"
    "group secret\n"
    "random 2\n"
    "ticks 5000 2\n"
    "extremes\n"
    "find 2 hundreds=0 two_hundreds=odd N=3..100\n"
    "make hundreds=0 two_hundreds=99 order=shuffled seed=7\n"
    "manual hand/only-100s.txt\n";

// The helpers work in two pairs. Rows parses the manifest and CountRows counts over it, which
// gives an independent figure to hold against the class table that TableCount reads from the
// tool's messages. Age backdates files and Aged later tells which of them were left untouched.
class RecipeTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    fs::create_directories(Path("hand"));
    // The same test in an untidy form: a byte order mark, CRLF line ends, a tab, a run of spaces
    // and no final newline. It still reads as four weights of 100, so the tool has to rewrite it
    // and cannot copy its bytes.
    WriteFile("hand/only-100s.txt",
              "\xEF\xBB\xBF"
              "4\r\n100 100\r\n\t100   100");
    WriteFile("set.recipe", kRecipe);
  }
  // The manifest's fields by column, a map for each row.
  std::vector<std::map<std::string, std::string>> Rows(const std::string& manifest) const {
    const std::vector<std::string> lines = Lines(Read(manifest));
    std::vector<std::map<std::string, std::string>> rows;
    // Splits at every tab and keeps empty fields, so "a\t\tb" gives "a", "" and "b". Columns after
    // an empty one, such as the tick of a constructed file, therefore stay in place.
    const auto fields = [](const std::string& line) {
      std::vector<std::string> all;
      for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        all.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        // The last field runs to the end of the line, so a line ending in a tab gives a final
        // empty field.
        if (tab == std::string::npos) return all;
        start = tab + 1;
      }
    };
    // The first line names the columns; at() throws on an empty manifest instead of reading past
    // the end.
    const std::vector<std::string> header = fields(lines.at(0));
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> row = fields(lines[i]);
      std::map<std::string, std::string> by;
      // A row shorter than the header simply lacks its last columns, and a later at() on one of
      // them throws, which fails the test. Fields beyond the header are dropped.
      for (size_t k = 0; k < header.size() && k < row.size(); ++k) by[header[k]] = row[k];
      rows.push_back(by);
    }
    return rows;
  }
  // Every file of `folder` dated long ago, so that a file written again shows.
  void Age(const std::string& folder) const {
    for (const std::string& name : Names(folder)) {
      // 48 hours back lies well beyond the 24 hours that Aged asks for, so a file written during
      // the test can't be mistaken for an aged one.
      fs::last_write_time(Path(folder + "/" + name), fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
  }
  // The count the classes' table in `err` gives for the class `name`, or -1.
  static int TableCount(const std::string& err, const std::string& name) {
    for (const std::string& line : Lines(err)) {
      // The match is anchored at the start of the line, which passes over warnings that mention
      // the class. The two spaces after the name keep "only 200s" from matching the row of "only
      // 200s, odd".
      if (line.rfind("  " + name + "  ", 0) != 0) continue;
      // The count is the last word of the row: "  only 200s, odd        h = 0, t odd, t >= 3
      // 1" gives 1.
      return std::stoi(line.substr(line.find_last_of(' ') + 1));
    }
    return -1;
  }
  // The rows of `rows` whose N, hundreds and two hundreds `in` takes.
  static int CountRows(const std::vector<std::map<std::string, std::string>>& rows,
                       const std::function<bool(int, int, int)>& in) {
    int count = 0;
    for (const auto& row : rows) {
      // The predicate's bool adds 1 or 0. The three columns must hold numbers, as stoi throws on
      // an empty field.
      count += in(std::stoi(row.at("N")), std::stoi(row.at("hundreds")), std::stoi(row.at("two_hundreds")));
    }
    return count;
  }
  bool Aged(const std::string& path) const {
    return fs::last_write_time(Path(path)) < fs::file_time_type::clock::now() - std::chrono::hours(24);
  }
};

TEST_F(RecipeTest, TheSetOfARecipeIsNumberedInItsOrderOnRecordAndRebuilt) {
  // The twelve files come from the items in order: 01 from the first make, 02 and 03 random, 04
  // and 05 from ticks, 06 to 08 from extremes, 09 and 10 from find, 11 from the second make and 12
  // from the manual file. A change to kRecipe shifts the names and row indexes used below.
  const Outcome outcome = Prepare({"--recipe", "set.recipe", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> names = Names("out");
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.back(), "12.in");
  ExpectDistinctValidFiles("out", names);
  const auto rows = Rows("set.tsv");
  // An assertion, not an expectation, because the fixed indexes up to rows[11] below would
  // otherwise run past the end.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(Lines(Read("set.tsv"))[0], "name\tN\thundreds\ttwo_hundreds\ttick\tsource\tgroup\titem");
  // Recipe order, random ones too, though they are drawn last.
  const std::vector<std::string> items = {"make hundreds=2 two_hundreds=1",
                                          "random 2",
                                          "random 2",
                                          "ticks 5000 2",
                                          "ticks 5000 2",
                                          "extremes",
                                          "extremes",
                                          "extremes",
                                          "find 2 hundreds=0 two_hundreds=odd N=3..100",
                                          "find 2 hundreds=0 two_hundreds=odd N=3..100",
                                          "make hundreds=0 two_hundreds=99 order=shuffled seed=7"};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(rows[i].at("item"), items[i]) << i;
  EXPECT_EQ(rows[0].at("group"), "sample");
  EXPECT_EQ(rows[1].at("group"), "secret");
  EXPECT_EQ(rows[0].at("source"), "make:2,1,sorted,0");
  EXPECT_EQ(Read("out/01.in"), "3\r\n100 100 200 ");
  // Which tick a random file got differs from run to run, so the row is only checked against
  // itself.
  EXPECT_EQ(rows[1].at("source"), "tick:" + rows[1].at("tick"));
  EXPECT_EQ(rows[3].at("source"), "tick:5000");
  EXPECT_EQ(Read("out/04.in"), test_file::Render(5000));
  EXPECT_EQ(Read("out/06.in"), "1\r\n100 ");
  EXPECT_EQ(Read("out/10.in").substr(0, 3), "3\r\n");  // the second such tick, 1065, N = 3
  EXPECT_EQ(rows[9].at("tick"), "1065");
  // A file built by make comes from no tick, so its column is empty.
  EXPECT_EQ(rows[10].at("tick"), "");
  EXPECT_THAT(outcome.err, HasSubstr("hand/only-100s.txt is written as 12.in in the generator's format"));
  // The two random files may fall into any class; the rest are known.
  const int odd_200s = CountRows(rows, [](int, int h, int t) { return h == 0 && t % 2 == 1 && t >= 3; });
  // Three are certain: the two that find yields, with no 100s and an odd number of 200s from 3 up,
  // and the make with 99 of them. A random file may add to these.
  EXPECT_GE(odd_200s, 3);
  EXPECT_EQ(TableCount(outcome.err, "only 200s, odd"), odd_200s);
  const int odd_100s = CountRows(rows, [](int n, int, int t) { return t == 0 && n % 2 == 1 && n >= 3; });
  const std::string no_odd_100s = "no test is in the class only 100s, odd (t = 0, N odd, N >= 3)";
  // Whether the warning is due depends on what the random items drew, so both outcomes are
  // accepted as long as the message agrees with the manifest.
  if (odd_100s == 0) {
    EXPECT_THAT(outcome.err, HasSubstr(no_odd_100s));
  } else {
    EXPECT_THAT(outcome.err, Not(HasSubstr(no_odd_100s)));
  }
  EXPECT_EQ(Read("out/12.in"), "4\r\n100 100 100 100 ");
  // The source describes the contents and not the path under hand, which lets --verify and
  // --replay treat this row like the others.
  EXPECT_EQ(rows[11].at("source"), "bits:4:0");
  // Every row rebuilt, hand-made and constructed ones too.
  const Outcome verified = Prepare({"--verify", "set.tsv", "out"});
  EXPECT_EQ(verified.status, 0) << verified.out;
  EXPECT_EQ(TableCount(verified.err, "smallest"), CountRows(rows, [](int n, int, int) { return n == 1; }));
  EXPECT_EQ(TableCount(verified.err, "only 200s, odd"), odd_200s);
  ASSERT_EQ(Prepare({"-q", "--replay", "set.tsv", "again"}).status, 0);
  for (const std::string& name : Names("out")) EXPECT_EQ(Read("again/" + name), Read("out/" + name)) << name;
  // Still a well-formed test of four weights, so only a comparison with the file rebuilt from its
  // source can tell that the last one changed.
  WriteFile("out/12.in", "4\r\n100 100 100 200 ");
  EXPECT_THAT(Prepare({"--verify", "set.tsv", "out"}).out,
              HasSubstr("12.in: differs from the file of its source bits:4:0"));
}

TEST_F(RecipeTest, ARunAgainMakesOnlyWhatChangedAndARandomItemMovedNeedsForce) {
  // A file that no record says the recipe made is replaced only with --force.
  fs::create_directories(Path("out"));
  // A valid test file, but not the 3, 100 100 200 that the first item makes. The refusal must
  // leave it as the only file in the folder.
  WriteFile("out/01.in", "1\r\n200 ");
  const Outcome theirs = Prepare({"--recipe", "set.recipe", "out"});
  EXPECT_EQ(theirs.status, 1);
  EXPECT_THAT(theirs.err, HasSubstr("01.in is not the file of the item make hundreds=2 two_hundreds=1"));
  EXPECT_EQ(Names("out"), std::vector<std::string>{"01.in"});
  // Clears the way for a first full run, whose files and record the rest of the test builds on.
  fs::remove(Path("out/01.in"));
  ASSERT_EQ(Prepare({"-q", "--recipe", "set.recipe", "out"}).status, 0);
  const std::string record = Read("set.tsv");
  // A random file lost is rebuilt from its row, not drawn anew.
  const std::string random = Read("out/03.in");
  fs::remove(Path("out/03.in"));
  ASSERT_EQ(Prepare({"-q", "--recipe", "set.recipe", "out"}).status, 0);
  EXPECT_EQ(Read("out/03.in"), random);
  // A killed run's record is its journal alone: the random files it placed
  // are kept as on record, not taken for a stranger's.
  fs::remove(Path("set.tsv"));
  const std::string manifest = NativePath(Path("set.tsv"));
  // The digest is taken after set.tsv was removed, so the journal's header describes a manifest
  // that isn't there. Taking it earlier would describe the old one.
  std::string journal = "tervalo-prepare journal v5\t" + manifest + "\t" + prepare::ManifestDigest(manifest) + "\t.\n";
  for (const std::string& line : Lines(record)) {
    // Each row of the old record becomes a journal line with one more field, "."; the column
    // header is left out.
    if (line.rfind("name\t", 0) != 0) journal += line + "\t.\n";
  }
  WriteFile("out/.tervalo-prepare.journal", journal);
  const Outcome killed = Prepare({"--recipe", "set.recipe", "out"});
  ASSERT_EQ(killed.status, 0) << killed.err;
  EXPECT_EQ(Read("out/03.in"), random);
  EXPECT_EQ(Read("set.tsv"), record);
  EXPECT_TRUE(Debris("out").empty());
  // The files must be backdated after the last run that may write them and before the run that
  // should keep them all.
  Age("out");
  const Outcome same = Prepare({"--recipe", "set.recipe", "out"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_THAT(same.err, HasSubstr("files kept              12"));
  for (const std::string& name : Names("out")) EXPECT_TRUE(Aged("out/" + name)) << name;
  EXPECT_EQ(Read("set.tsv"), record);
  // A line changed after the random ones: its file alone is made again.
  std::string changed = kRecipe;
  // Both replacements rely on the exact text in kRecipe: if it isn't found, replace throws. Each
  // new text is as long as the old, and no line moves.
  changed.replace(changed.find("seed=7"), 6, "seed=8");
  changed.replace(changed.find("two_hundreds=99"), 15, "two_hundreds=98");
  WriteFile("set.recipe", changed);
  ASSERT_EQ(Prepare({"-q", "--recipe", "set.recipe", "out"}).status, 0);
  // Holds both ways: 11.in must be new and the other eleven must still carry the old date from
  // Age.
  for (const std::string& name : Names("out")) EXPECT_EQ(Aged("out/" + name), name != "11.in") << name;
  EXPECT_EQ(Read("out/11.in").substr(0, 4), "98\r\n");
  // A line inserted before them moves the random files: only with --force.
  const std::string before = Read("set.tsv");
  WriteFile("set.recipe", "make hundreds=3 two_hundreds=0\n" + changed);
  const Outcome moved = Prepare({"--recipe", "set.recipe", "out"});
  EXPECT_EQ(moved.status, 1);
  EXPECT_THAT(moved.err, HasSubstr("set.recipe:5: random 2: its files are made again"));
  EXPECT_THAT(moved.err, HasSubstr("--force makes them again"));
  EXPECT_EQ(Read("set.tsv"), before);
  EXPECT_EQ(Names("out").size(), 12u);
  ASSERT_EQ(Prepare({"-q", "--force", "--recipe", "set.recipe", "out"}).status, 0);
  EXPECT_EQ(Read("out/01.in"), "3\r\n100 100 100 ");
  // The former 01.in, now one number further on.
  EXPECT_EQ(Read("out/02.in"), "3\r\n100 100 200 ");
  EXPECT_EQ(Rows("set.tsv").size(), 13u);
  EXPECT_EQ(Prepare({"-q", "--verify", "set.tsv", "out"}).status, 0);
  // Files that no item makes any longer stay, named as another set's.
  WriteFile("set.recipe", "make hundreds=3 two_hundreds=0\nmake hundreds=2 two_hundreds=1\n");
  const Outcome shorter = Prepare({"--recipe", "set.recipe", "out"});
  ASSERT_EQ(shorter.status, 0) << shorter.err;
  EXPECT_THAT(shorter.err, HasSubstr("03.in is left from another set"));
  EXPECT_EQ(Names("out").size(), 13u);
  EXPECT_EQ(Rows("set.tsv").size(), 2u);
  // The record of another folder's set is not taken over.
  const Outcome elsewhere = Prepare({"--recipe", "set.recipe", "other"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_THAT(elsewhere.err, HasSubstr("records another set"));
  EXPECT_FALSE(fs::exists(Path("other/01.in")));
}

TEST_F(RecipeTest, RequiredClassesFailTheRunAndQuietHidesOnlyTheTable) {
  WriteFile("few.recipe", "make hundreds=1 two_hundreds=0\nmake hundreds=0 two_hundreds=3\n");
  // Neither file has N = 100: one holds a single 100, the other three 200s. The run fails for the
  // empty classes, yet both files are written.
  const Outcome quiet = Prepare({"-q", "--require-classes", "--recipe", "few.recipe", "out"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_THAT(quiet.err, Not(HasSubstr("condition")));
  EXPECT_THAT(quiet.err, HasSubstr("no test is in the class largest (N = 100)"));
  EXPECT_EQ(Names("out").size(), 2u);
  const Outcome verified = Prepare({"--require-classes", "--verify", "few.tsv", "out"});
  EXPECT_EQ(verified.status, 1);
  EXPECT_THAT(verified.err, HasSubstr("only 200s, odd        h = 0, t odd, t >= 3                  1"));
  // The same files pass without --require-classes, so the failure above came from the classes
  // alone.
  EXPECT_EQ(Prepare({"-q", "--verify", "few.tsv", "out"}).status, 0);
}

TEST_F(RecipeTest, ARecipeThatCannotBeUsedChangesNothing) {
  // Each case gives the recipe's text, extra words for the command line, the expected exit status
  // and a part of the message. The find case alone expects 1: N is the sum of both counts, so N=1
  // with neither weight matches no tick and the search must run into its limit.
  const struct {
    const char* what;
    std::string recipe;
    std::vector<std::string> words;
    int status;
    std::string said;
  } cases[] = {
      {"a line", "random 2\nrandom x\n", {}, 2, "r.recipe:2: the count is a whole number"},
      {"no item", "# nothing yet\ngroup sample\n", {}, 2, "r.recipe: no item"},
      {"a make that repeats a make",
       "make hundreds=1 two_hundreds=1\n\nmake two_hundreds=1 hundreds=1\n",
       {},
       2,
       "r.recipe:3: make two_hundreds=1 hundreds=1 gives the file that line 1, make hundreds=1 two_hundreds=1, gives"},
      {"a manual that repeats a tick", "ticks 0 1\nmanual t0.txt\n", {}, 2, "r.recipe:2: manual t0.txt gives the file"},
      {"a manual file missing", "manual none.txt\n", {}, 2, "r.recipe:1: none.txt: there is no such file"},
      {"a manual file that is no test",
       "manual bad.txt\n",
       {},
       2,
       "r.recipe:1: bad.txt is not a valid test: line 2, column 5: weight 2 is 100 or 200: +100"},
      {"a manual file too big", "manual big.txt\n", {}, 2, "more than the 65536 bytes"},
      {"a find that meets its limit",
       "find 1 N=1 hundreds=0 two_hundreds=0 limit=1000\n",
       {},
       1,
       "r.recipe:1: find 1 N=1 hundreds=0 two_hundreds=0 limit=1000: met its limit of 1000 ticks with 0 of its 1 "
       "files; nothing was made (a make item builds"},
      {"COUNT", "random 1\n", {"3"}, 2, "--recipe takes no COUNT"},
      {"too few digits",
       "ticks 0 100\n",
       {"-n", "t##.in"},
       2,
       "the name pattern t##.in gives 2 digits, too few for the 100 files of r.recipe"},
      {"--extremes", "random 1\n", {"--extremes"}, 2, "--recipe takes no --extremes"},
      {"--resume", "random 1\n", {"--resume"}, 2, "--recipe takes no --resume"},
      {"--from-tick", "random 1\n", {"--from-tick", "4"}, 2, "--recipe takes no --from-tick"},
      // A misuse is told before what the generator would refuse.
      {"a manifest among the set's files",
       "random 1\n",
       {"-m", "out/01.in", "--generator", "no-such-generator"},
       2,
       "the manifest out/01.in is a file of the set in out"},
  };
  WriteFile("t0.txt", test_file::Render(0));
  WriteFile("bad.txt", "2\n100 +100\n");
  // 70005 bytes, over the limit of 65536.
  WriteFile("big.txt", std::string(70000, ' ') + "1 100");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name is used for each case, so the messages start with r.recipe and the manifest to
    // look for is r.tsv.
    WriteFile("r.recipe", c.recipe);
    std::vector<std::string> words = {"--recipe", "r.recipe", "out"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome outcome = Prepare(words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    // The cases share one folder, so a case that left files behind would fail those after it as
    // well.
    EXPECT_FALSE(fs::exists(Path("out")));
    EXPECT_FALSE(fs::exists(Path("r.tsv")));
  }
  // A recipe that is no regular file, or none at all.
  const Outcome folder = Prepare({"--recipe", "hand", "-m", "h.tsv", "out"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_THAT(folder.err, HasSubstr("cannot read the recipe hand: it is not a regular file"));
  const Outcome missing = Prepare({"--recipe", "none.recipe", "out"});
  // A missing recipe gives 1, while a folder in its place gives 2.
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot read the recipe none.recipe: there is no such file"));
  EXPECT_FALSE(fs::exists(Path("out")));
}

// A tick whose file the set holds is left out and the search goes on; the
// one file of a case of N = 1 is left out with a warning.
TEST_F(RecipeTest, ExtremesGoOnPastARepeatOrLeaveOutTheOneFile) {
  // Tick 319 already gives a file with N = 100, and the make takes the single weight of 100. Of
  // its three cases, extremes can add only the single 200 and another file with N = 100, so the
  // set has four files, not five.
  WriteFile("e.recipe", "ticks 319 1\nmake hundreds=1 two_hundreds=0\nextremes\n");
  const Outcome outcome = Prepare({"--recipe", "e.recipe", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("e.recipe:3: extremes: make hundreds=1 two_hundreds=0 already gives N = 1 with "
                                     "weight 100; left out"));
  ASSERT_EQ(Names("out"), (std::vector<std::string>{"01.in", "02.in", "03.in", "04.in"}));
  EXPECT_EQ(Read("out/01.in").substr(0, 5), "100\r\n");
  EXPECT_EQ(Read("out/03.in"), "1\r\n200 ");
  EXPECT_EQ(Read("out/04.in").substr(0, 5), "100\r\n");
  // 01.in and 04.in both have N = 100; this shows that they are different files.
  ExpectDistinctValidFiles("out", Names("out"));
}

TEST_F(RecipeTest, AResumedSetWithExtremesHasNoGap) {
  // Makes 47 files by tick and then the three extremes as 48, 49 and 50.
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "--extremes", "-m", "x.tsv", "47", "x"}).status, 0);
  const Outcome outcome = Prepare({"--from-tick", "0", "--resume", "--extremes", "-m", "x.tsv", "60", "x"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("48.in already holds N = 1 with weight 100; 61.in is left out"));
  EXPECT_THAT(outcome.err, HasSubstr("49.in already holds N = 1 with weight 200"));
  const std::vector<std::string> names = Names("x");
  // Resumed to 60, the set already holds both files of N = 1 among its numbers. Only the case N =
  // 100 is added, and it takes 61, the number of the first one left out, where keeping its own
  // place would have made it 63.
  ASSERT_EQ(names.size(), 61u);
  EXPECT_EQ(names.back(), "61.in");
  EXPECT_EQ(Read("x/61.in").substr(0, 5), "100\r\n");
  EXPECT_EQ(Prepare({"-q", "--verify", "x.tsv", "x"}).status, 0);
}

}  // namespace
