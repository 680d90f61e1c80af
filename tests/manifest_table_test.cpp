// The manifest with its columns known by their names: read in any order,
// the optional columns and comments kept, written in the order the tools
// agree on, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/prepare/manifest_table.h"

namespace {

using ::testing::HasSubstr;

// Sixty-four letters a pass for a SHA-256 digest: the table wants 64 lower-case hex digits, and a
// is one. The ABC case further down fails on both length and case.
const std::string kSha(64, 'a');

// The text comes from the bytes given here, so no file set.tsv has to exist. A refusal comes back
// as nullopt with its reason in error.
std::optional<prepare::ManifestTable> Parse(const std::string& bytes, std::string* error) {
  return prepare::ParseManifestTable(bytes, "set.tsv", error, prepare::ManifestRules{false, false});
}

TEST(ManifestTable, TodaysManifestReadsAndIsWrittenAsItWas) {
  // The second row ends in a tab with nothing after it. That empty tick has to read as nullopt,
  // not as 0, and has to be written as an empty field again, or the last comparison fails.
  const std::string today = "name\tN\thundreds\ttwo_hundreds\ttick\n01.in\t2\t1\t1\t7\n02.in\t1\t0\t1\t\n";
  std::string error;
  const std::optional<prepare::ManifestTable> table = Parse(today, &error);
  ASSERT_TRUE(table) << error;
  ASSERT_EQ(table->rows.size(), 2u);
  EXPECT_EQ(table->rows[1].row.name, "02.in");
  EXPECT_EQ(table->rows[1].row.tick, std::nullopt);
  EXPECT_EQ(prepare::ManifestTableBytes(*table), today);
}

TEST(ManifestTable, ColumnsInAnyOrderCommentsAndUnknownColumnsKept) {
  const std::string given =
      "note\ttick\tanswer\tname\tN\thundreds\ttwo_hundreds\tgroup\n"
      "# the samples\n"
      "mine\t7\t01.ans\t01.in\t2\t1\t1\tsample\n"
      "\t8\t\t02.in\t1\t0\t1\t\n"
      "# the end\n";
  std::string error;
  std::optional<prepare::ManifestTable> table = Parse(given, &error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(table->Field(0, "group"), "sample");
  EXPECT_EQ(table->Field(0, "note"), "mine");
  // The header given has no answer_sha256 column. Asking for it yields an empty text instead of a
  // failure, the same as an empty field would.
  EXPECT_EQ(table->Field(1, "answer_sha256"), "");
  // A comment line belongs to the row that follows it. The one after the last row has no such row,
  // yet is still written at the end.
  EXPECT_EQ(table->rows[0].comments, (std::vector<std::string>{"# the samples"}));
  // Filling a column the header lacked, in one row alone, brings the column into the output. Row 0
  // then gets an empty field there, so that each row keeps nine fields.
  table->rows[1].fields["answer_sha256"] = kSha;
  EXPECT_EQ(prepare::ManifestTableBytes(*table),
            "name\tN\thundreds\ttwo_hundreds\ttick\tgroup\tanswer\tanswer_sha256\tnote\n"
            "# the samples\n"
            "01.in\t2\t1\t1\t7\tsample\t01.ans\t\tmine\n"
            "02.in\t1\t0\t1\t8\t\t\t" +
                kSha + "\t\n# the end\n");
}

TEST(ManifestTable, WhatIsRefusedNamesTheLine) {
  // Eight columns, so a row needs seven tabs. The first row case below stops after an empty
  // seventh field and is refused for its field count, while the next has all eight but claims 1 +
  // 1 hundreds for an N of 1.
  const std::string head = "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\tanswer_sha256\tgroup\n";
  const struct {
    std::string bytes;
    const char* said;
  } cases[] = {
      {"", "is empty"},
      {"name\tN\thundreds\ttick\n", "line 1: not the header of a manifest"},
      {"name\tN\thundreds\ttwo_hundreds\ttick\tN\n", "the column N twice"},
      {"name\tN\thundreds\ttwo_hundreds\ttick\t\n", "an empty column name"},
      {head + "01.in\t1\t1\t0\t5\t01.ans\t\n", "line 2: not a row of this manifest (8 fields"},
      {head + "01.in\t1\t1\t1\t5\t01.ans\t\t\n", "line 2: hundreds and two_hundreds do not add up"},
      {head + "01.in\t1\t1\t0\t5\ta/b\t\t\n", "the answer has a / or \\"},
      {head + "01.in\t1\t1\t0\t5\t01.ans\tABC\t\n", "answer_sha256 is not 64 lower-case"},
      {head + "01.in\t1\t1\t0\t5\t01.ans\t\tsam ple\n", "group is not a name"},
      {head + "01.in\t1\t1\t0\t5\t\t\t\n01.in\t1\t1\t0\t6\t\t\t\n", "lines 2 and 3: both name 01.in"},
      {"\xFF\xFEn\0", "saved as UTF-16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::string error;
    EXPECT_FALSE(Parse(c.bytes, &error));
    EXPECT_THAT(error, HasSubstr(c.said));
  }
}

}  // namespace
