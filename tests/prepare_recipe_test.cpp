// A recipe line by line, the sources that rebuild a file from its row, a
// person's test file taken into the format, and the classes of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/prepare/classes.h"
#include "tools/prepare/recipe.h"
#include "tools/prepare/source.h"
#include "tools/test_file/test_file.h"

namespace {

using prepare::ItemKind;

// Checks the text side of the preparation tools, mostly through tables of inputs and expected
// results. A recipe is parsed into items that carry their group, line number and normalised text.
// A source string is turned back into the bytes of a test file, and a manifest row is held against
// what its source gives. The remaining tests bring loosely laid out files to the exact format and
// sort tests into classes by their counts. Where a function returns an optional, the reason for a
// failure comes back through the error string.
TEST(ParseRecipe, EachItemNormalisedWithItsGroup) {
  std::string error;
  const std::optional<prepare::Recipe> recipe = prepare::ParseRecipe(
      "# a set\r\n"
      "group sample\r\n"
      "make   hundreds=2\ttwo_hundreds=1 order=reversed  # 3, 200 100 100\r\n"
      "\r\n"
      "group secret\n"
      "random 30\n"
      "ticks 5000 10\n"
      "extremes from=7\n"
      "find 3 hundreds=0 two_hundreds=odd N=3..100 limit=500\n"
      "make hundreds=0 two_hundreds=99 order=shuffled seed=7\n"
      "group sample\n"
      "manual hand/only-100s.txt",
      "r", &error);
  ASSERT_TRUE(recipe) << error;
  const std::vector<prepare::RecipeItem>& items = recipe->items;
  ASSERT_EQ(items.size(), 7u);
  // Runs of blanks and the tab shrink to one space each, and the trailing comment and the CR are
  // gone, so two spellings of one item compare equal as text.
  EXPECT_EQ(items[0].text, "make hundreds=2 two_hundreds=1 order=reversed");
  EXPECT_EQ(items[0].line, 3u);
  EXPECT_EQ(items[0].group, "sample");
  EXPECT_EQ(items[0].order, prepare::MakeOrder::kReversed);
  EXPECT_EQ(items[1].kind, ItemKind::kRandom);
  EXPECT_EQ(items[1].count, 30);
  EXPECT_EQ(items[1].group, "secret");
  EXPECT_EQ(items[2].from, 5000u);
  EXPECT_EQ(items[2].count, 10);
  EXPECT_EQ(items[3].kind, ItemKind::kExtremes);
  EXPECT_EQ(items[3].from, 7u);
  EXPECT_EQ(items[4].search.want, 3u);
  EXPECT_EQ(items[4].search.limit, 500u);
  // Conditions keep the order of the line, with limit= held apart from them: hundreds=0, then
  // two_hundreds=odd, then N=3..100, whose two ends are both stored.
  ASSERT_EQ(items[4].search.conditions.size(), 3u);
  EXPECT_EQ(items[4].search.conditions[1].kind, prepare::TickCondition::Kind::kOdd);
  EXPECT_EQ(items[4].search.conditions[2].of, prepare::TickCondition::Of::kN);
  EXPECT_EQ(items[4].search.conditions[2].low, 3u);
  EXPECT_EQ(items[4].search.conditions[2].high, 100u);
  EXPECT_EQ(items[5].seed, 7u);
  EXPECT_EQ(items[5].two_hundreds, 99);
  EXPECT_EQ(items[6].path, "hand/only-100s.txt");
  EXPECT_EQ(items[6].group, "sample");  // a name again is the same group
}

// Each expected error is only the start of the real one, so a case pins the line number and the
// reason without fixing the whole wording. Several cases sit just past a bound: 32768 for a count,
// 4294967296 for a tick, and 50 + 51 = 101 for N.
TEST(ParseRecipe, ALineThatCannotBeReadIsNamedWithItsReason) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"random 3\nrandom 0", "r:2: the count is a whole number from 1 to 32767: 0"},
      {"random 32768", "r:1: the count is a whole number from 1 to 32767"},
      {"random", "r:1: random takes one count K"},
      {"ticks 4294967296 1", "r:1: the first tick is a whole number from 0 to 4294967295"},
      {"make hundreds=50 two_hundreds=51", "r:1: make's counts give N = hundreds + two_hundreds from 1 to 100"},
      {"make hundreds=0 two_hundreds=0", "r:1: make's counts give N"},
      {"make hundreds=+1 two_hundreds=1", "r:1: make's counts give N"},
      {"make hundreds=1", "r:1: make needs hundreds= and two_hundreds="},
      {"make hundreds=1 two_hundreds=1 hundreds=2", "r:1: hundreds= is given twice"},
      {"make hundreds=1 two_hundreds=1 colour=red", "r:1: unknown key for make: colour=red"},
      {"make hundreds=1 two_hundreds=1 order=random", "r:1: order= is sorted, reversed or shuffled"},
      {"find 2", "r:1: find needs a condition"},
      {"find 2 N=5..3", "r:1: a condition is a count from 0 to 100, a range A..B"},
      {"find 2 N=101", "r:1: a condition is a count"},
      {"find 2 weight=odd", "r:1: unknown key for find: weight=odd"},
      {"find 2 N=odd limit=0", "r:1: limit= is a count of ticks"},
      {"extremes N=1", "r:1: unknown key for extremes"},
      {"extremes from=1 from=2", "r:1: from= is given twice"},
      {"manual a b", "r:1: manual takes one PATH"},
      {"shuffle 3", "r:1: unknown item: shuffle"},
      {"group a.b", "r:1: a group's name is ASCII letters, digits, - and _: a.b"},
      {"group sample\ngroup Sample", "r:2: the group Sample differs only in case from sample of line 1"},
      {"random 1\n\xC3(", "r:2: not UTF-8 text"},
      {"random\x01 1", "r:1: a control character"},
      {std::string(10000, '\n') + "random 1", "r:10001: more than the 10000 lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::string error;
    EXPECT_FALSE(prepare::ParseRecipe(c.text, "r", &error));
    // Cutting the real error to the length of the expected one makes this a prefix check; the full
    // error is printed when it fails.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
  std::string error;
  EXPECT_TRUE(prepare::ParseRecipe(std::string(9999, '\n') + "random 1\n", "r", &error)) << error;
}

// The golden files of shuffled come from MT19937 written anew, seeded by
// its standard rule, with the generator's mapping floor(m * word / 2^32).
TEST(Source, EachEncodingRebuildsItsFile) {
  // A make source reads hundreds, two_hundreds, order, seed. A bits source gives N and then hex
  // digits, highest bit first, where a set bit is a 200: A is 1010, and its first three bits give
  // 200 100 200. F sets the fourth bit as well, which N = 3 leaves unused, so it is refused, while
  // E (1110) is accepted.
  const struct {
    std::string source;
    std::string file;  // empty: none, with an error
  } cases[] = {
      {"tick:0", test_file::Render(0)},
      {"tick:4294967295", test_file::Render(4294967295u)},
      {"make:2,1,sorted,0", "3\r\n100 100 200 "},
      {"make:2,1,reversed,9", "3\r\n200 100 100 "},
      {"make:3,3,shuffled,0", "6\r\n100 100 200 200 100 200 "},
      {"make:2,5,shuffled,7", "7\r\n200 200 200 200 200 100 100 "},
      {"make:4,1,shuffled,4294967295", "5\r\n100 100 100 200 100 "},
      {"make:0,1,shuffled,3", "1\r\n200 "},
      {"bits:3:A", "3\r\n200 100 200 "},
      {"bits:5:F8", "5\r\n200 200 200 200 200 "},
      {"bits:1:0", "1\r\n100 "},
      {"tick:", ""},
      {"tick:4294967296", ""},
      {"make:0,0,sorted,0", ""},
      {"make:50,51,sorted,0", ""},
      {"make:1,1,random,0", ""},
      {"make:1,1,sorted", ""},
      {"bits:3:F", ""},  // an unused bit set
      {"bits:3:E", "3\r\n200 200 200 "},
      {"bits:5:F", ""},  // too few digits
      {"bits:3:a", ""},  // lower case
      {"bits:0:", ""},
      {"seed:3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::string error;
    const std::optional<std::string> file = prepare::FileOfSource(c.source, std::nullopt, &error);
    EXPECT_EQ(file.value_or(""), c.file);
    // An error has to be set exactly when no file comes back: a refusal without a reason fails
    // here, and so does a file that arrives together with an error.
    EXPECT_EQ(error.empty(), !c.file.empty()) << error;
    // An accepted bits source must also be the very text that BitsSource writes for its file. This
    // holds because spare bits, missing digits and lower case are refused, leaving one spelling
    // for each file.
    if (c.source.rfind("bits:", 0) == 0 && file) {
      EXPECT_EQ(prepare::BitsSource(*file), c.source);
    }
  }
  std::string error;
  // With an empty source the tick alone rebuilds the file. With neither of them there is no file,
  // but that is no error either, so the string must stay empty.
  EXPECT_EQ(prepare::FileOfSource("", 5u, &error), test_file::Render(5));
  EXPECT_EQ(prepare::FileOfSource("", std::nullopt, &error), std::nullopt);
  EXPECT_EQ(error, "");
  // Every file of a hundred weights, as bits and back.
  const std::string file = test_file::Render(319);
  // The round trip below is meant for the largest N, so this first makes sure that tick 319 really
  // draws 100 weights.
  ASSERT_EQ(file.substr(0, 5), "100\r\n");
  EXPECT_EQ(prepare::FileOfSource(prepare::BitsSource(file), std::nullopt, &error), file);
}

// The numbers in a row are N, hundreds and two_hundreds, followed by the optional tick and the
// source. For make:2,1,sorted,0 the source gives 3, 2, 1, so a row saying 3, 1, 2 is reported
// although its N is right. A row with an empty source and no tick has nothing to be checked
// against and passes.
TEST(Source, ARowWhoseCountsOrTickAreNotItsSourcesIsDamaged) {
  const struct {
    prepare::ManifestRow row;
    std::string problem;
  } cases[] = {
      {{"01.in", {3, 2, 1}, std::nullopt, "make:2,1,sorted,0"}, ""},
      {{"01.in", {3, 1, 2}, std::nullopt, "make:2,1,sorted,0"},
       "N, hundreds and two_hundreds are 3, 1, 2, but the file of its source make:2,1,sorted,0 has 3, 2, 1"},
      {{"01.in", {55, 20, 35}, 0u, "tick:0"}, ""},
      {{"01.in", {55, 20, 35}, 0u, "tick:1"}, "the tick is 0, but the source is tick:1"},
      {{"01.in", {55, 20, 35}, 0u, ""}, ""},
      {{"01.in", {1, 1, 0}, std::nullopt, "bits:1:8"}, "N, hundreds and two_hundreds are 1, 1, 0, but"},
      {{"01.in", {1, 1, 0}, std::nullopt, "random"}, "the source random is none of"},
      {{"01.in", {1, 1, 0}, std::nullopt, ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.source);
    const std::string problem = prepare::TickDisagreement(c.row);
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
    // The prefix check above accepts whatever comes back when the expected problem is empty, so a
    // row that should agree needs this second check.
    EXPECT_EQ(problem.empty(), c.problem.empty()) << problem;
  }
}

TEST(TestInFormat, APersonsLayoutsTakenAndTheWrongNumberNamed) {
  const struct {
    const char* what;
    std::string text;
    std::string result;  // the file, or the error
  } cases[] = {
      {"the format itself", "3\r\n200 100 200 ", "3\r\n200 100 200 "},
      {"LF and no last blank", "3\n200 100 200", "3\r\n200 100 200 "},
      {"a final line end", "3\n200 100 200\n", "3\r\n200 100 200 "},
      {"CR LF", "3\r\n200 100 200\r\n", "3\r\n200 100 200 "},
      {"tabs, blanks, lines", "  3\t\n200\n\n100   200\n", "3\r\n200 100 200 "},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "1\n100\n",
       "1\r\n100 "},
      {"a leading zero", "3\n0100 100 200", "line 2, column 1: weight 1 is 100 or 200: 0100"},
      {"a sign", "3\n100 +100 200", "line 2, column 5: weight 2 is 100 or 200: +100"},
      {"a count with a zero", "03\n100 100 200", "line 1, column 1: the count is a number from 1 to 100"},
      {"a count of 0", "0\n", "line 1, column 1: the count is a number"},
      {"a count of 101", "101\n", "line 1, column 1: the count is a number"},
      {"too few weights", "3\n100 200\n", "line 2, column 5: the file ends after 2 of the 3 weights"},
      {"too many weights", "2\n100 200\n200", "line 3, column 1: more weights than the count 2: 200"},
      {"a weight of 150", "2\n100 150", "line 2, column 5: weight 2 is 100 or 200: 150"},
      {"a CR alone", "2\r100 100", "line 1, column 2: a CR without an LF after it"},
      {"a comma", "2\n100,200", "line 2, column 1: weight 1 is 100 or 200: 100,200"},
      {"nothing", " \n", "line 1, column 1: no count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::optional<std::string> file = prepare::TestInFormat(c.text, &error);
    // The result column has two readings: a file is compared whole, an error by its start only. An
    // input that is wrongly accepted still fails, since its file cannot equal an error text.
    if (file) {
      EXPECT_EQ(*file, c.result);
    } else {
      EXPECT_EQ(error.substr(0, c.result.size()), c.result) << error;
    }
  }
}

// The facts are N, hundreds and two_hundreds. The classes may overlap, as 100 weights of 200 are
// both "largest" and "only 200s, even". A single weight is "smallest" and nothing else, and the
// parity classes for mixed files need both weights present: {3, 0, 3} has an even number of 100s
// but is listed only under the 200s.
TEST(Classes, ATestIsInEveryClassItMeets) {
  const struct {
    test_file::Facts facts;
    std::vector<const char*> classes;
  } cases[] = {
      {{1, 1, 0}, {"smallest"}},
      {{1, 0, 1}, {"smallest"}},
      {{100, 0, 100}, {"largest", "only 200s, even"}},
      {{100, 100, 0}, {"largest", "only 100s, even"}},
      {{3, 0, 3}, {"only 200s, odd"}},
      {{2, 0, 2}, {"only 200s, even"}},
      {{3, 3, 0}, {"only 100s, odd"}},
      {{2, 2, 0}, {"only 100s, even"}},
      {{2, 1, 1}, {"odd 100s"}},
      {{3, 2, 1}, {"even 100s, odd 200s"}},
      {{4, 2, 2}, {"even 100s, even 200s"}},
      {{99, 50, 49}, {"even 100s, odd 200s"}},
  };
  for (const auto& c : cases) {
    // Only one test is handed over, so a class counts 1 if the test belongs to it and 0 if not.
    // The index of a count is also the index of its class in kInputClasses.
    const std::array<int, prepare::kInputClassCount> counts = prepare::CountClasses({c.facts});
    std::vector<const char*> in;
    for (size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] == 1) in.push_back(prepare::kInputClasses[i].name);
    }
    // The names are turned into strings first, because comparing const char* would compare
    // addresses and not text.
    EXPECT_EQ(std::vector<std::string>(in.begin(), in.end()),
              std::vector<std::string>(c.classes.begin(), c.classes.end()))
        << c.facts.n << " " << c.facts.hundreds;
  }
}

}  // namespace
