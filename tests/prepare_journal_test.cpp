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

// Sixteen lower-case hex digits, the form that version 3 demands: the same digits with capitals
// are refused below. Version 2 takes any text as its digest.
const std::string kDigest = "0123456789abcdef";
// The counts add up, 3 = 1 + 2, and the last field is the tick. In kRow2 it is empty, but its tab
// has to stay, or the row would have four fields.
const std::string kRow1 = "01.in\t3\t1\t2\t7";
const std::string kRow2 = "02.in\t1\t1\t0\t";
// The first line of version 4 for the manifest /m, and a line of that
// version with its end mark.
const std::string kV4 = "tervalo-prepare journal v4\t/m\t" + kDigest + "\t.\n";
// The mark, a tab and a dot before the line end, proves that a line was written whole. A later run
// may add a line end after a cut line, so the line end alone proves nothing in version 4.
std::string V4(const std::string& text) { return text + "\t.\n"; }

// Three outcomes are told apart. A first line that is no journal gives no value and an error. A
// first line that was cut gives version 0 with nothing in it. After a good first line there is a
// value in any case, with what was read up to the first damaged line and a text in damage for that
// line.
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
    std::vector<std::string> replaced;
    std::vector<std::string> run_folders;
  } cases[] = {
      // Version 4, as this program writes it.
      {"v4, each kind of line",
       "tervalo-prepare journal v4\t/sets/m.tsv\t" + kDigest + "\t.\n" + V4(kRow1) +
           V4(".tervalo-prepare temporary\t/sets/m.tsv.partial-abcd1234") + V4(".tervalo-prepare new\t02%25.in") +
           V4(".tervalo-prepare run folder\tC:\\Temp\\.tervalo-prepare-scratch-ab") + V4(kRow2),
       4,
       "/sets/m.tsv",
       kDigest,
       {2, 6},
       {"/sets/m.tsv.partial-abcd1234"},
       "",
       {"02%.in"},
       {"C:\\Temp\\.tervalo-prepare-scratch-ab"}},
      {"v4 without a manifest",
       "tervalo-prepare journal v4\t\t\t.\n" + V4(".tervalo-prepare new\t01.in"),
       4,
       "",
       "",
       {},
       {},
       "",
       {"01.in"},
       {}},
      // A write the system took in part, and a line end a later run added
      // after it (rule 3).
      {"v4, a row cut in the middle", kV4 + "01.in\t3\t1\t2\t7\n" + V4(kRow2), 4, "/m", kDigest, {3}, {}, "", {}, {}},
      {"v4, a last row cut before its mark", kV4 + kRow1 + "\t", 4, "/m", kDigest, {}, {}, "", {}, {}},
      {"v4, a last row cut before its line end", kV4 + kRow1 + "\t.", 4, "/m", kDigest, {}, {}, "", {}, {}},
      {"v4, a replaced name cut", kV4 + ".tervalo-prepare new\t01.i\n", 4, "/m", kDigest, {}, {}, "", {}, {}},
      {"v4, a whole line that is no row",
       kV4 + V4(kRow1) + V4("notes") + V4(kRow2),
       4,
       "/m",
       kDigest,
       {2},
       {},
       "line 3: not a row of a manifest (5 fields, tab-separated): notes",
       {},
       {}},
      {"v4, a row without its mark but with a tab more",
       kV4 + V4(kRow1 + "\tx"),
       4,
       "/m",
       kDigest,
       {},
       {},
       "line 2: not a row of a manifest",
       {},
       {}},
      // Version 3.
      {"v3, each kind of line",
       "tervalo-prepare journal v3\t/sets/m.tsv\t" + kDigest + "\n" + kRow1 + "\n" +
           ".tervalo-prepare temporary\t/sets/m.tsv.partial-abcd1234\n" + kRow2 + "\n",
       3,
       "/sets/m.tsv",
       kDigest,
       {2, 4},
       {"/sets/m.tsv.partial-abcd1234"},
       "",
       {},
       {}},
      {"v3, a path with a tab, a line end and a %",
       "tervalo-prepare journal v3\t/a%09b%0Ac%25.tsv\t" + kDigest + "\n" +
           ".tervalo-prepare temporary\t/a%09b%0Ac%25.tsv.partial-x\n",
       3,
       "/a\tb\nc%.tsv",
       kDigest,
       {},
       {"/a\tb\nc%.tsv.partial-x"},
       "",
       {},
       {}},
      {"v3, a later row for a name",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\n" + kRow1 + "\n",
       3,
       "/m",
       kDigest,
       {2, 3},
       {},
       "",
       {},
       {}},
      // The earlier versions.
      {"v2: the digest, no version",
       "tervalo-prepare journal\t/m.tsv\t" + kDigest + "\n" + kRow1 + "\n",
       2,
       "/m.tsv",
       kDigest,
       {2},
       {},
       "",
       {},
       {}},
      {"v2 with a digest of another form",
       "tervalo-prepare journal\t/m.tsv\tnot-hex\n",
       2,
       "/m.tsv",
       "not-hex",
       {},
       {},
       "",
       {},
       {}},
      {"v1: the path alone",
       "tervalo-prepare journal\t/m.tsv\n" + kRow1 + "\n.tervalo-prepare temporary\t/m.tsv.partial-1\n",
       1,
       "/m.tsv",
       "",
       {2},
       {"/m.tsv.partial-1"},
       "",
       {},
       {}},
      {"v1, a path with a %", "tervalo-prepare journal\t/100%25.tsv\n", 1, "/100%.tsv", "", {}, {}, "", {}, {}},
      // What a process's death cuts (rules 1 and 3).
      {"empty", "", 0, "", "", {}, {}, "", {}, {}},
      {"a first line cut in its mark", "tervalo-prepare jour", 0, "", "", {}, {}, "", {}, {}},
      {"a first line of v3 cut", "tervalo-prepare journal v3\t/m.ts", 0, "", "", {}, {}, "", {}, {}},
      {"a first line of v1 cut", "tervalo-prepare journal\t/m", 0, "", "", {}, {}, "", {}, {}},
      {"a last row cut",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\n01.in\t1\t1\t",
       3,
       "/m",
       kDigest,
       {2},
       {},
       "",
       {},
       {}},
      {"a last temporary cut",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare tempo",
       3,
       "/m",
       kDigest,
       {},
       {},
       "",
       {},
       {}},
      // Damaged lines after the first: the lines before are read.
      {"a line that is no row",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n" + kRow1 + "\nnotes\n" + kRow2 + "\n",
       3,
       "/m",
       kDigest,
       {2},
       {},
       "line 3: not a row of a manifest (5 fields, tab-separated): notes",
       {},
       {}},
      {"a blank line",
       "tervalo-prepare journal\t/m\n\n",
       1,
       "/m",
       "",
       {},
       {},
       "line 2: not a row of a manifest",
       {},
       {}},
      {"a temporary whose path is broken",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare temporary\t/m%G1\n",
       3,
       "/m",
       kDigest,
       {},
       {},
       "line 2: not a row of a manifest",
       {},
       {}},
      {"a row naming a file of the tool's own",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare.lock\t1\t1\t0\t\n",
       3,
       "/m",
       kDigest,
       {},
       {},
       "line 2: the name begins like the names tervalo-prepare uses for itself",
       {},
       {}},
      {"counts that do not add up",
       "tervalo-prepare journal\t/m\n01.in\t3\t1\t1\t\n",
       1,
       "/m",
       "",
       {},
       {},
       "line 2: hundreds and two_hundreds do not add up to N",
       {},
       {}},
      // First lines of no journal.
      {"a manifest",
       "name\tN\thundreds\ttwo_hundreds\ttick\n" + kRow1 + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"one line, no line end, no mark", "notes", -1, "", "", {}, {}, "is not a record of tervalo-prepare", {}, {}},
      {"the mark, then neither tab nor version",
       "tervalo-prepare journalx\t/m\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"a broken path",
       "tervalo-prepare journal\t/m%4\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"v3 without its digest",
       "tervalo-prepare journal v3\t/m\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"v3 with a digest of another form",
       "tervalo-prepare journal v3\t/m\t0123456789ABCDEF\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"v3 without its tab",
       "tervalo-prepare journal v3 /m\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"a version mark of version 2, never written",
       "tervalo-prepare journal v2\t/m\t" + kDigest + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"a version without digits",
       "tervalo-prepare journal v\t/m\t" + kDigest + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"v3 with a line of version 4",
       "tervalo-prepare journal v3\t/m\t" + kDigest + "\n.tervalo-prepare new\t01.in\n",
       3,
       "/m",
       kDigest,
       {},
       {},
       "line 2: not a row of a manifest",
       {},
       {}},
      {"v4 without its end mark",
       "tervalo-prepare journal v4\t/m\t" + kDigest + "\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      {"v4 with a digest and no manifest",
       "tervalo-prepare journal v4\t\t" + kDigest + "\t.\n",
       -1,
       "",
       "",
       {},
       {},
       "is not a record of tervalo-prepare",
       {},
       {}},
      // Taken over from a journal of version 1, which had none.
      {"v4 with a manifest and no digest", "tervalo-prepare journal v4\t/m\t\t.\n", 4, "/m", "", {}, {}, "", {}, {}},
      // Rule 8: a later version is refused, not guessed at.
      {"v5",
       "tervalo-prepare journal v5\t/m\t" + kDigest + "\t.\n" + V4(kRow1),
       -1,
       "",
       "",
       {},
       {},
       "is a journal of version 5, which only a later tervalo-prepare reads",
       {},
       {}},
      {"v12",
       "tervalo-prepare journal v12\tanything at all\n",
       -1,
       "",
       "",
       {},
       {},
       "is a journal of version 12, which only a later tervalo-prepare reads",
       {},
       {}},
  };
  // Versions 1 and 2 begin with the same mark and differ only in whether a digest follows the
  // path. Paths are escaped in the file and compared here unescaped: %09 is a tab, %0A a line end
  // and %25 the percent sign itself, while a broken escape such as %G1 makes the line unreadable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::optional<prepare::JournalLines> lines = prepare::ParseJournal(c.bytes, &error);
    // Only -1 takes this way. Version 0, a first line cut short, is a journal with nothing in it
    // and goes on to the checks below, since a run killed that early is no reason to refuse.
    if (c.version < 0) {
      EXPECT_FALSE(lines);
      // Compared in full, so that a later version is refused by its number, 5 or 12, and is not
      // reported as a file of some other kind.
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(lines) << error;
    EXPECT_EQ(lines->version, c.version);
    EXPECT_EQ(lines->manifest, c.manifest);
    EXPECT_EQ(lines->digest, c.digest);
    EXPECT_EQ(lines->row_lines, c.row_lines);
    // The two lists run in parallel: row_lines[i] is the line that rows[i] was read from.
    EXPECT_EQ(lines->rows.size(), lines->row_lines.size());
    EXPECT_EQ(lines->temporaries, c.temporaries);
    EXPECT_EQ(lines->new_files, c.replaced);
    EXPECT_EQ(lines->run_folders, c.run_folders);
    // The case gives only how the message begins. With an empty expectation this compares two
    // empty texts and passes whatever the damage is, so the next line has to check that there is
    // damage exactly when a case expects it.
    EXPECT_EQ(lines->damage.substr(0, c.error.size()), c.error) << lines->damage;
    EXPECT_EQ(lines->damage.empty(), c.error.empty());
  }
}

// The cases above look only at where the rows are. Here their contents are compared, in the order
// N, hundreds, two_hundreds.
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
  // An empty tick is read as no value. Reading it as 0 would make it a tick like another.
  EXPECT_EQ(lines->rows[1].tick, std::nullopt);
}

// A journal as a batch writes it: its first lines whole under a name of
// their own, then renamed, then a row, a replaced name or a path at a time,
// reopened once closed; taken over by the run after; and without a
// manifest.
TEST(Journal, WrittenByABatchAndReadBack) {
  // The unique end keeps runs at the same time apart, and create_directory makes just this one
  // level below the temporary directory.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tervalo-journal-test-" + tool_os::UniqueSuffix());
  std::filesystem::create_directory(folder);
  const std::string path = tool_os::PathText(folder / ".tervalo-prepare.journal");
  // The space and the percent sign have to survive the way through the file: a % written without
  // its escape would be taken for the start of one when read.
  const std::string manifest = tool_os::PathText(folder / "set 100%.tsv");
  const std::string run_folder = tool_os::PathText(folder / ".tervalo-prepare-scratch-x");
  // What a new journal starts with has the type that reading gives back, so a run can hand on what
  // it has read. The version is not set here, and the file still has to carry kJournalVersion.
  prepare::JournalLines start;
  start.manifest = manifest;
  start.digest = kDigest;
  start.rows = {ManifestRow{"01.in", {3, 1, 2}, 7u}, ManifestRow{"02.in", {1, 1, 0}, std::nullopt}};
  start.new_files = {"02.in"};
  std::string error;
  // The false refuses a journal that already exists. The second call below, with nothing to
  // record, would otherwise wipe the record of a batch that is still under way.
  std::unique_ptr<prepare::Journal> journal = prepare::Journal::Start(path, start, false, &error);
  ASSERT_TRUE(journal) << error;
  EXPECT_FALSE(prepare::Journal::Start(path, {}, false, &error));  // never over one there
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".tervalo-prepare.journal"});  // no first lines left beside it
  EXPECT_TRUE(journal->NoteTemporary(manifest + ".partial-a", &error)) << error;
  EXPECT_TRUE(journal->NoteTemporary(manifest + ".partial-a", &error)) << error;  // on record already
  const ManifestRow third{"03.in", {2, 0, 2}, 9u};
  const std::string replaced = "03.in";
  EXPECT_TRUE(journal->Add(&third, &replaced, &error)) << error;
  journal->Close();
  const ManifestRow fourth{"04.in", {1, 0, 1}, 11u};
  // A null pointer leaves out that half. Here only a row is added, and two calls later only a
  // replaced name.
  EXPECT_TRUE(journal->Add(&fourth, nullptr, &error)) << error;
  EXPECT_TRUE(journal->NoteRunFolder(run_folder, &error)) << error;
  const std::string fifth = "05.in";
  EXPECT_TRUE(journal->Add(nullptr, &fifth, &error)) << error;
  // Destroying the object closes the file and leaves it on disk, unlike a removal, so that it can
  // be read by its path.
  journal.reset();

  std::optional<prepare::JournalLines> lines = prepare::ReadJournal(path, &error);
  ASSERT_TRUE(lines) << error;
  EXPECT_EQ(lines->version, prepare::kJournalVersion);
  EXPECT_EQ(lines->manifest, manifest);
  EXPECT_EQ(lines->digest, kDigest);
  EXPECT_EQ(lines->row_lines, (std::vector<size_t>{2, 3, 6, 8}));
  EXPECT_EQ(lines->temporaries, std::vector<std::string>{manifest + ".partial-a"});
  // Names from the start and names added later end up in one list, in the order of the file.
  EXPECT_EQ(lines->new_files, (std::vector<std::string>{"02.in", "03.in", "05.in"}));
  EXPECT_EQ(lines->run_folders, std::vector<std::string>{run_folder});
  EXPECT_EQ(lines->damage, "");
  ASSERT_EQ(lines->rows.size(), 4u);
  // The fourth row was the first thing written after Close, so finding it whole shows that the
  // reopened file was continued.
  EXPECT_EQ(lines->rows[3].name, "04.in");

  // The run after takes it over: written anew over it.
  start.new_files.clear();
  // With true, the existing file is replaced and not appended to. The returned journal is a
  // temporary that ends with this statement, so it is closed again before the file is read.
  ASSERT_TRUE(prepare::Journal::Start(path, start, true, &error)) << error;
  lines = prepare::ReadJournal(path, &error);
  ASSERT_TRUE(lines) << error;
  // Of the ten lines before, only the first line and the two rows are left, as a name, temporary
  // or run folder that start does not carry over is dropped.
  EXPECT_EQ(lines->row_lines, (std::vector<size_t>{2, 3}));
  EXPECT_TRUE(lines->new_files.empty());
  EXPECT_TRUE(lines->temporaries.empty());

  // A batch without a manifest: the names it replaced alone.
  prepare::JournalLines no_manifest;
  no_manifest.new_files = {"01.in"};
  // Manifest and digest stay empty together. A digest without a manifest is refused on reading, as
  // the cases of ParseJournal show.
  ASSERT_TRUE(prepare::Journal::Start(path, no_manifest, true, &error)) << error;
  lines = prepare::ReadJournal(path, &error);
  ASSERT_TRUE(lines) << error;
  EXPECT_EQ(lines->manifest, "");
  EXPECT_EQ(lines->digest, "");
  EXPECT_EQ(lines->new_files, std::vector<std::string>{"01.in"});

  std::filesystem::remove(path);
  // A missing journal gives no value but also no error, and that is how a caller tells nothing to
  // take over from a journal that cannot be read.
  EXPECT_FALSE(prepare::ReadJournal(path, &error));
  EXPECT_EQ(error, "");  // none is there
  std::filesystem::remove_all(folder);
}

}  // namespace
