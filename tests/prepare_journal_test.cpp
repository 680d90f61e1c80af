// The journal of tervalo-prepare, line by line: every kind of line of
// every version it reads, the lines a killed run cuts, and damaged ones;
// and the journal as a batch writes it, read back. What a killed run
// leaves on disk is tested on the real program (tools_linux_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/journal.h"
#include "tools/test_file/test_file.h"

namespace {

using prepare::ManifestRow;

const std::string kDigest = "0123456789abcdef";
const std::string kRow1 = "01.in\t3\t1\t2\t7";
const std::string kRow2 = "02.in\t1\t1\t0\t";

TEST(ParseJournal, EveryVersionEveryKindOfLineAndTheDamagedOnes) {
  const struct {
    const char* what;
    std::string bytes;
    int version;  // -1: no journal
    std::string manifest;
    std::string digest;
    std::vector<size_t> row_lines;
    std::vector<std::string> temporaries;
    std::string error;  // of no journal, or the damage
  } cases[] = {
      // Version 3, as this program writes it.
      {"v3, each kind of line",
       "tervalo-prepare journal v3\t/sets/m.tsv\t" + kDigest + "\n" + kRow1 + "\n" +
           ".tervalo-prepare temporary\t/sets/m.tsv.partial-abcd1234\n" + kRow2 + "\n",
       3,
       "/sets/m.tsv",
       kDigest,
       {2, 4},
       {"/sets/m.tsv.partial-abcd1234"},
       ""},
      {"v3, a path with a tab, a line end and a %",
       "tervalo-prepare journal v3\t/a%09b%0Ac%25.tsv\t" + kDigest + "\n" +
           ".tervalo-prepare temporary\t/a%09b%0Ac%25.tsv.partial-x\n",
       3,
       "/a\tb\nc%.tsv",
       kDigest,
       {},
       {"/a\tb\nc%.tsv.partial-x"},
       ""},
      {"v3, a later row for a name",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\n" + kRow1 + "\n",
       3,
       "/m",
       kDigest,
       {2, 3},
       {},
       ""},
      // The earlier versions.
      {"v2: the digest, no version",
       "tervalo-prepare journal\t/m.tsv\t" + kDigest + "\n" + kRow1 + "\n",
       2,
       "/m.tsv",
       kDigest,
       {2},
       {},
       ""},
      {"v2 with a digest of another form",
       "tervalo-prepare journal\t/m.tsv\tnot-hex\n",
       2,
       "/m.tsv",
       "not-hex",
       {},
       {},
       ""},
      {"v1: the path alone",
       "tervalo-prepare journal\t/m.tsv\n" + kRow1 + "\n.tervalo-prepare temporary\t/m.tsv.partial-1\n",
       1,
       "/m.tsv",
       "",
       {2},
       {"/m.tsv.partial-1"},
       ""},
      {"v1, a path with a %", "tervalo-prepare journal\t/100%25.tsv\n", 1, "/100%.tsv", "", {}, {}, ""},
      // What a process's death cuts (rules 1 and 3).
      {"empty", "", 0, "", "", {}, {}, ""},
      {"a first line cut in its mark", "tervalo-prepare jour", 0, "", "", {}, {}, ""},
      {"a first line of v3 cut", "tervalo-prepare journal v3\t/m.ts", 0, "", "", {}, {}, ""},
      {"a first line of v1 cut", "tervalo-prepare journal\t/m", 0, "", "", {}, {}, ""},
      {"a last row cut",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\n01.in\t1\t1\t",
       3,
       "/m",
       kDigest,
       {2},
       {},
       ""},
      {"a last temporary cut",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare tempo",
       3,
       "/m",
       kDigest,
       {},
       {},
       ""},
      // Damaged lines after the first: the lines before are read.
      {"a line that is no row",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\nnotes\n" + kRow2 + "\n",
       3,
       "/m",
       kDigest,
       {2},
       {},
       "line 3: not a row of a manifest (5 fields, tab-separated): notes"},
      {"a blank line", "tervalo-prepare journal\t/m\n\n", 1, "/m", "", {}, {}, "line 2: not a row of a manifest"},
      {"a temporary whose path is broken",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare temporary\t/m%G1\n",
       3,
       "/m",
       kDigest,
       {},
       {},
       "line 2: not a row of a manifest"},
      {"a row naming a file of the tool's own",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare.lock\t1\t1\t0\t\n",
       3,
       "/m",
       kDigest,
       {},
       {},
       "line 2: the name begins like the names tervalo-prepare uses for itself"},
      {"counts that do not add up",
       "tervalo-prepare journal\t/m\n01.in\t3\t1\t1\t\n",
       1,
       "/m",
       "",
       {},
       {},
       "line 2: hundreds and two_hundreds do not add up to N"},
      // First lines of no journal.
      {"a manifest",
       "name\tN\thundreds\ttwo_hundreds\ttick\n" + kRow1 + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      {"one line, no line end, no mark", "notes", -1, "", "", {}, {}, "is not a record of tervalo-prepare"},
      {"the mark, then neither tab nor version",
       "tervalo-prepare journalx\t/m\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      {"a broken path", "tervalo-prepare journal\t/m%4\n", -1, "", "", {}, {}, "is not a record of tervalo-prepare"},
      {"v3 without its digest",
       "tervalo-prepare journal v3\t/m\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      {"v3 with a digest of another form",
       "tervalo-prepare journal v3\t/m\t0123456789ABCDEF\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      {"v3 without its tab",
       "tervalo-prepare journal v3 /m\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      {"a version mark of version 2, never written",
       "tervalo-prepare journal v2\t/m\t" + kDigest + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      {"a version without digits",
       "tervalo-prepare journal v\t/m\t" + kDigest + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare"},
      // Rule 8: a later version is refused, not guessed at.
      {"v4",
       "tervalo-prepare journal v4\t/m\t" + kDigest + "\n" + kRow1 + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is a journal of version 4, which only a later tervalo-prepare reads"},
      {"v12",
       "tervalo-prepare journal v12\tanything at all\n",
       -1,
       "",
       "",
       {},
       {},
       "is a journal of version 12, which only a later tervalo-prepare reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::optional<prepare::JournalLines> lines = prepare::ParseJournal(c.bytes, &error);
    if (c.version < 0) {
      EXPECT_FALSE(lines);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(lines) << error;
    EXPECT_EQ(lines->version, c.version);
    EXPECT_EQ(lines->manifest, c.manifest);
    EXPECT_EQ(lines->digest, c.digest);
    EXPECT_EQ(lines->row_lines, c.row_lines);
    EXPECT_EQ(lines->rows.size(), lines->row_lines.size());
    EXPECT_EQ(lines->temporaries, c.temporaries);
    EXPECT_EQ(lines->damage.substr(0, c.error.size()), c.error) << lines->damage;
    EXPECT_EQ(lines->damage.empty(), c.error.empty());
  }
}

TEST(ParseJournal, RowsAreReadAsTheyWereWritten) {
  std::string error;
  const auto lines =
      prepare::ParseJournal("tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\n" + kRow2 + "\n", &error);
  ASSERT_TRUE(lines) << error;
  ASSERT_EQ(lines->rows.size(), 2u);
  EXPECT_EQ(lines->rows[0].name, "01.in");
  EXPECT_EQ(lines->rows[0].facts, (test_file::Facts{3, 1, 2}));
  EXPECT_EQ(lines->rows[0].tick, 7u);
  EXPECT_EQ(lines->rows[1].name, "02.in");
  EXPECT_EQ(lines->rows[1].tick, std::nullopt);
}

// A journal as a batch writes it: its first line and the rows known in one
// write, then a row or a temporary file at a time, reopened once closed.
TEST(Journal, WrittenByABatchAndReadBack) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tervalo-journal-test-" + tool_os::UniqueSuffix());
  std::filesystem::create_directory(folder);
  const std::string path = tool_os::PathText(folder / ".tervalo-prepare.journal");
  const std::string manifest = tool_os::PathText(folder / "set 100%.tsv");
  std::string error;
  std::unique_ptr<prepare::Journal> journal = prepare::Journal::Start(
      path, manifest, kDigest, {ManifestRow{"01.in", {3, 1, 2}, 7u}, ManifestRow{"02.in", {1, 1, 0}, std::nullopt}},
      &error);
  ASSERT_TRUE(journal) << error;
  EXPECT_FALSE(prepare::Journal::Start(path, manifest, kDigest, {}, &error));  // never over one there
  EXPECT_TRUE(journal->NoteTemporary(manifest + ".partial-a", &error)) << error;
  EXPECT_TRUE(journal->NoteTemporary(manifest + ".partial-a", &error)) << error;  // on record already
  EXPECT_TRUE(journal->Add(ManifestRow{"03.in", {2, 0, 2}, 9u}, &error)) << error;
  journal->Close();
  EXPECT_TRUE(journal->Add(ManifestRow{"04.in", {1, 0, 1}, 11u}, &error)) << error;
  journal.reset();
  EXPECT_TRUE(prepare::Journal::Left(path)->NoteTemporary(manifest + ".partial-b", &error)) << error;

  const std::optional<prepare::JournalLines> lines = prepare::ReadJournal(path, &error);
  ASSERT_TRUE(lines) << error;
  EXPECT_EQ(lines->version, prepare::kJournalVersion);
  EXPECT_EQ(lines->manifest, manifest);
  EXPECT_EQ(lines->digest, kDigest);
  EXPECT_EQ(lines->row_lines, (std::vector<size_t>{2, 3, 5, 6}));
  EXPECT_EQ(lines->temporaries, (std::vector<std::string>{manifest + ".partial-a", manifest + ".partial-b"}));
  EXPECT_EQ(lines->damage, "");
  ASSERT_EQ(lines->rows.size(), 4u);
  EXPECT_EQ(lines->rows[3].name, "04.in");

  std::filesystem::remove(path);
  EXPECT_FALSE(prepare::ReadJournal(path, &error));
  EXPECT_EQ(error, "");  // none is there
  std::filesystem::remove_all(folder);
}

}  // namespace
