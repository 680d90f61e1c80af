// tervalo-prepare and tervalo-check under hostile and careless use, where
// every platform shows it: paths and names that point where they must not,
// crafted manifests, odd files, a generator that fails, hangs or kills the
// tool, a batch that fails half-way. Each run ends by itself, with a status
// of its own, loses no tick on record and leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_fixture.h"
#include "tools/cli/messages.h"
#include "tools/prepare/manifest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

class HostileUseTest : public ToolTest {
 protected:
  // The files of `folder` and what they hold.
  std::vector<std::pair<std::string, std::string>> Contents(const std::string& folder) const {
    std::vector<std::pair<std::string, std::string>> contents;
    for (const std::string& name : Names(folder)) contents.emplace_back(name, Read(folder + "/" + name));
    return contents;
  }
};

TEST_F(HostileUseTest, ManifestPathInsideTheSetIsRefusedBeforeAnyRun) {
  MakeSet(3);
  std::filesystem::create_directory(Path("sub"));
  const auto before = Contents("out");
  std::vector<std::string> paths = {
      "out/02.in",
      "out/./02.in",
      "sub/../out/02.in",
      "nowhere/../out/03.in",
      "out/07.in",
      "out/.tervalo-prepare.lock",
      "out/.tervalo-prepare.journal",
      "out/.tervalo-prepare-scratch-x/m.tsv",
      "out",
      "out/",
      "out/.",
      kWindows ? "out\\02.in" : "./out//01.in",
  };
  if (!kWindows) {
    std::filesystem::create_directory_symlink(Path("out"), Path("link"));
    paths.push_back("link/02.in");
    paths.push_back("link");
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Outcome outcome = Prepare({"-f", "-m", path, "3", "out"});
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("tervalo-prepare: the manifest " + path + " "));
    EXPECT_THAT(outcome.err, HasSubstr("; nothing was written"));
    EXPECT_EQ(Contents("out"), before);
  }
}

TEST_F(HostileUseTest, ManifestPathIntoAFolderNotYetMadeIsRefused) {
  // Spelt so that the two paths differ as text until the folder is made.
  struct Case {
    std::string manifest, folder;
  };
  std::vector<Case> cases = {{"t/01.in", "t/"}, {"t/01.in", "./t/."}, {"t/.tervalo-prepare.lock", "t//"}};
  if (!kWindows) {
    std::filesystem::create_directory_symlink(Path("t"), Path("lt"));  // dangles until t is made
    cases.push_back({"lt/01.in", "t"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest + " for " + c.folder);
    const Outcome outcome = Prepare({"-m", c.manifest, "3", c.folder});
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("tervalo-prepare: the manifest " + c.manifest + " "));
    EXPECT_THAT(outcome.err, HasSubstr("; nothing was written"));
    EXPECT_FALSE(std::filesystem::exists(Path("t"))) << "the folder the batch made is left";
  }
}

TEST_F(HostileUseTest, CraftedManifestsStopEveryModeBeforeAnythingChanges) {
  MakeSet(3);
  const std::string good = Read("set.tsv");
  const std::vector<std::string> rows = Lines(good);
  const auto with_row = [&rows](size_t at, const std::string& row) {
    std::string manifest;
    for (size_t i = 0; i < rows.size(); ++i) manifest += (i == at ? row : rows[i]) + "\n";
    return manifest;
  };
  // Row 2 with its counts of 100s and 200s swapped, which its tick's file
  // does not have unless they are equal.
  std::vector<std::string> fields;
  for (size_t start = 0, tab = 0; tab != std::string::npos; start = tab + 1) {
    tab = rows[2].find('\t', start);
    fields.push_back(rows[2].substr(start, tab - start));
  }
  const std::string swapped = fields[0] + "\t" + fields[1] + "\t" + fields[3] + "\t" + fields[2] + "\t" + fields[4];
  const std::string untracked = fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t" + fields[3] + "\t";
  // Row 3 under the manifest's own name, in the folder it is replayed to.
  const std::string itself = "set.tsv" + rows[3].substr(rows[3].find('\t'));
  const std::vector<std::string> replay = {"--replay", "set.tsv", "copy"};
  const std::vector<std::string> verify = {"--verify", "set.tsv", "out"};
  const std::vector<std::string> resume = {"-q", "--resume", "-m", "set.tsv", "3", "out"};
  const struct {
    const char* what;
    std::string manifest;
    std::vector<std::string> words;
    int status;
    std::string said;
  } cases[] = {
      {"a row named like the lock", with_row(1, ".tervalo-prepare.lock\t1\t1\t0\t5"), replay, 2,
       "set.tsv, line 2: the name begins like the names tervalo-prepare uses for itself"},
      {"a damaged line", with_row(2, "02.in\t7\tseven\t0\t"), resume, 2, "set.tsv, line 3: hundreds is not"},
      {"a damaged line", with_row(2, "02.in\t7\t7"), verify, 2, "set.tsv, line 3: not a row of a manifest"},
      {"a name twice", with_row(3, rows[1]), verify, 2, "set.tsv, lines 2 and 4: both name 01.in"},
      {"a name twice", with_row(3, rows[1]), replay, 2, "set.tsv, lines 2 and 4: both name 01.in"},
      {"a name twice", with_row(3, rows[1]), resume, 2, "set.tsv, lines 2 and 4: both name 01.in"},
      {"counts not the tick's", with_row(2, swapped), replay, 2, "set.tsv, line 3: N, hundreds and two_hundreds"},
      {"counts not the tick's", with_row(2, swapped), resume, 2, "set.tsv, line 3: N, hundreds and two_hundreds"},
      {"counts not the tick's", with_row(2, swapped), verify, 1, "02.in: line 3 of set.tsv: N, hundreds and"},
      {"a row without a tick", with_row(2, untracked), replay, 1,
       "set.tsv, line 3: 02.in has no tick, and cannot be rebuilt; nothing was written"},
      {"a row that names the manifest",
       with_row(3, itself),
       {"--replay", "set.tsv", "--force", "./."},
       2,
       "set.tsv, line 4: set.tsv is the manifest replayed, which no file of its set replaces; nothing was written"},
      {"a C1 control in a name",
       with_row(3,
                "\xc2\x9b"
                "2J\xc2\x9d"
                "0;pwned\xc2\x9c.in\t1\t1\t0\t"),
       verify, 2,
       "set.tsv, line 4: the name has a control character (U+0080 to U+009F): \\x{C2}\\x{9B}2J\\x{C2}\\x{9D}0;pwned"},
      {"a name that is not UTF-8", with_row(3, "\xff.in\t1\t1\t0\t5"), verify, 1, "\\x{FF}.in: missing"},
  };
  const auto before = Contents("out");
  for (const auto& c : cases) {
    if (c.manifest.find(swapped) != std::string::npos && fields[2] == fields[3]) continue;
    SCOPED_TRACE(std::string(c.what) + ": " + ::testing::PrintToString(c.words));
    WriteFile("set.tsv", c.manifest);
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err + outcome.out, HasSubstr(c.said));
    EXPECT_EQ((outcome.err + outcome.out).find_first_of("\033\x9b\xff"), std::string::npos) << "shown raw";
    EXPECT_EQ(Read("set.tsv"), c.manifest);
    EXPECT_EQ(Contents("out"), before);
    EXPECT_FALSE(std::filesystem::exists(Path("copy")));
    EXPECT_FALSE(std::filesystem::exists(Path("01.in")));
  }
}

TEST_F(HostileUseTest, NamesThatCannotBeFilesAreRefused) {
  struct Case {
    std::string pattern;
    std::string said;
  };
  std::vector<Case> cases = {
      {"a\tb#", "the name pattern gives names like a\\tb00000, which has a control byte"},
      {"\033[2J#", "names like \\x{1B}[2J00000, which has a control byte"},
      {"\xc2\x9b"
       "31m#",
       "names like \\x{C2}\\x{9B}31m00000, which has a control character"},
      {".tervalo-prepare#", "which begins like the names tervalo-prepare uses for itself"},
      {"sub/#", "the name pattern is a file name, without / or \\"},
  };
  if (kWindows) {
    cases.push_back({"Z:#", "which has a :, which Windows does not take in a name"});
    cases.push_back({"nul.#", "which is the name of a device on Windows"});
    cases.push_back({"#.", "which ends with a dot or a space"});
    cases.push_back({"a*#", "which has a *"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Outcome outcome = Prepare({"-n", c.pattern, "3", "out"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(outcome.err.find_first_of("\033\x9b"), std::string::npos) << "raw escape";
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
  }
}

TEST_F(HostileUseTest, OddFilesWhereAFileIsRead) {
  MakeSet(3);
  std::filesystem::create_directory(Path("folder"));
  const std::string huge_manifest(prepare::kLargestManifestBytes + 1, 'x');
  ExpectOddFilesRefused({
      {"a folder to verify by",
       [] {},
       "",
       {"--verify", "folder", "out"},
       2,
       "cannot read the manifest folder: it is not a regular file"},
      {"a folder to replay",
       [] {},
       "",
       {"--replay", "folder", "copy"},
       2,
       "cannot read the manifest folder: it is not a regular file"},
      {"a folder as the old manifest",
       [] {},
       "",
       {"-q", "--resume", "-m", "folder/", "3", "out"},
       2,
       "the manifest folder/ names a folder"},
      {"a manifest too big",
       [&] { WriteFile("huge.tsv", huge_manifest); },
       "",
       {"--verify", "huge.tsv", "out"},
       2,
       "huge.tsv is too big for a manifest"},
      {"a folder among the files",
       [this] {
         std::filesystem::remove(Path("out/02.in"));
         std::filesystem::create_directory(Path("out/02.in"));
       },
       "",
       {"--verify", "set.tsv", "out"},
       1,
       "02.in: not a regular file"},
      {"a file too big among them",
       [this] {
         std::filesystem::remove_all(Path("out/02.in"));
         WriteFile("out/02.in", std::string(406, '1'));
       },
       "",
       {"--verify", "set.tsv", "out"},
       1,
       "02.in: too big to be a test file"},
      {"a file too big to resume",
       [] {},
       "",
       {"-q", "--resume", "3", "out"},
       1,
       "02.in is not a valid test file (it holds more than 405 bytes)"},
      {"the lock's name a folder",
       [this] { std::filesystem::create_directory(Path("out/.tervalo-prepare.lock")); },
       "",
       {"-f", "3", "out"},
       1,
       ".tervalo-prepare.lock: it is not a regular file"},
      {"the generator's output a folder",
       [] {},
       "folder",
       {"3", "gen"},
       1,
       "TERVALO.INP that " + tool_cli::Escaped(NativePath(StandInGenerator())) + " made for test 1"},
      {"the generator's output huge", [] {}, "huge", {"3", "gen"}, 1, "its first 4096 bytes are kept for inspection"},
  });
  std::filesystem::remove(Path("out/.tervalo-prepare.lock"));
  EXPECT_TRUE(Debris("out").empty());
  // At most the first 4 KiB of what the generator wrote are kept.
  for (const std::string& name : Names("gen")) {
    EXPECT_EQ(Read("gen/" + name + "/TERVALO.INP").size(), 4096u) << name;
  }
}

TEST_F(HostileUseTest, GeneratorThatFailsOrNeverEndsEndsTheBatchWithOne) {
  const struct {
    std::string stand_in;
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {"hang", {"--timeout", "1", "-m", "set.tsv", "3", "out"}, " did not end within 1 s on test 1 and was stopped"},
      {"leave-group", {"--timeout", "1", "3", "out"}, " did not end within 1 s on test 1 and was stopped"},
      {"fail:2", {"3", "out"}, " failed on test 2 with status 217; what it wrote is removed"},
      {"escape", {"3", "out"}, " failed on test 1 with status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stand_in);
    std::filesystem::remove_all(Path("out"));
    const Outcome outcome = PrepareWithStandIn(c.stand_in, c.words);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(outcome.err.find('\033'), std::string::npos) << "the report reached the terminal raw";
    EXPECT_TRUE(Debris("out").empty());
  }
  EXPECT_FALSE(std::filesystem::exists(Path("set.tsv")));  // nothing was placed, nothing to record
  const Outcome escaped = PrepareWithStandIn("escape", {"3", "out"});
  EXPECT_THAT(escaped.err, HasSubstr("; its report:"));
  EXPECT_THAT(escaped.err, HasSubstr("\\x{1B}]0;owned\\x{07}\\x{1B}[2J report"));
}

// What runs leave in the tool's own folders: folders read-only or nested
// deep, removed; files that would keep the next file from being staged, and
// folders that the next run would find.
TEST_F(HostileUseTest, WhatRunsLeaveInTheToolsOwnFoldersIsRemovedAndStopsNoRun) {
  // Read-only for this user, who owns it (root passes by it on Linux, and
  // Wine running as root takes no mark of Windows' for read-only).
  namespace fs = std::filesystem;
  const auto make_read_only = [this](const std::string& folder) {
    fs::create_directories(Path(folder));
    WriteFile(folder + "/left", "left");
    for (const std::string& path : {folder + "/left", folder}) {
      fs::permissions(Path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  };
  // Thousands of folders deep, as the stand-in leaves them.
  const auto make_deep = [this](const std::string& folder) {
    fs::create_directories(Path(folder));
    Launch run;
    run.program = StandInGenerator();
    run.arguments = {"1"};
    run.directory = NativePath(Path(folder));
    run.environment = {{"TERVALO_STAND_IN", "deep-tree"}};
    ASSERT_EQ(RunProgram(run).status, 0);
  };
  const std::string scratch = "out/.tervalo-prepare-scratch-abc123";
  const std::string cleaned = "cleaned up what an earlier run left in out: its scratch folder ";
  const struct {
    const char* what;
    std::function<void()> setup;
    std::string stand_in;
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {"a read-only one the generator leaves",
       [] {},
       "read-only-folder:1",
       {"2", "out"},
       "tervalo-prepare: 2 files in out"},
      {"a read-only one in a killed run's scratch folder",
       [&] { make_read_only(scratch + "/ro"); },
       "real",
       {"--resume", "2", "out"},
       cleaned},
      {"a deep one the generator leaves", [] {}, "deep-tree:2", {"2", "out"}, "tervalo-prepare: 2 files in out"},
      {"a deep one in a killed run's scratch folder",
       [&] { make_deep(scratch); },
       "real",
       {"--resume", "2", "out"},
       cleaned},
      // Staged under names no run can foresee, a name taken drawn anew.
      {"a file in the staging folder where a file was staged once",
       [] {},
       "block-staging",
       {"3", "out"},
       "tervalo-prepare: 3 files in out"},
      // Each run in a new, empty folder.
      {"a folder the run before left", [] {}, "fresh", {"3", "out"}, "tervalo-prepare: 3 files in out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    c.setup();
    const Outcome outcome = PrepareWithStandIn(c.stand_in, c.words);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(outcome.err, Not(HasSubstr("cannot remove")));
    EXPECT_TRUE(Debris("out").empty());
  }
}

TEST_F(HostileUseTest, ASetsFolderMovedAwayWhileTheBatchRunsIsNoticed) {
  // Another program moves the set's folder away while test 3 runs, and
  // makes a new, empty one at its name. On Linux the batch reaches its
  // folder from its descriptor: it stops before placing test 3, says where
  // the folder went, cleans up its own folders, journal and lock there, and
  // leaves the new folder alone. On Windows the folder is held without
  // FILE_SHARE_DELETE, and the move fails.
  const struct {
    const char* what;
    std::vector<std::string> words;
    bool manifest;  // set.tsv, beside the set's folder
  } cases[] = {
      {"without a manifest", {"4", "out"}, false},
      {"with a manifest", {"-m", "set.tsv", "4", "out"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"out", "out.old", "set.tsv"}) std::filesystem::remove_all(Path(path));
    const Outcome outcome = PrepareWithStandIn("move-set:3", c.words);
#ifdef _WIN32
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("tervalo-prepare: 4 files in out"));
    EXPECT_FALSE(std::filesystem::exists(Path("out.old")));
    EXPECT_TRUE(Debris("out").empty());
    if (c.manifest) ExpectVerified("set.tsv", "out", 4);
#else
    ASSERT_TRUE(std::filesystem::is_directory(Path("out.old"))) << outcome.err;
    const std::string moved = std::filesystem::canonical(Path("out.old")).string();
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("tervalo-prepare: out was moved away while the batch ran, to " + moved +
                                       ": the batch stopped, with 2 files of the set there; its scratch and staging "
                                       "folders and its lock, there as well, are removed from there; the folder now "
                                       "at out, if any, is left alone\n"));
    EXPECT_THAT(outcome.err, Not(HasSubstr("wrote no TERVALO.INP")));
    EXPECT_EQ(Names("out.old"), (std::vector<std::string>{"01.in", "02.in"}));
    EXPECT_TRUE(std::filesystem::is_directory(Path("out")));
    EXPECT_TRUE(Names("out").empty());
    if (c.manifest) ExpectVerified("set.tsv", "out.old", 2);
#endif
  }
}

TEST_F(HostileUseTest, KilledInTheMiddleOfARunResumesToAVerifiedSet) {
  const struct {
    const char* what;
    int made_before;       // a set of that many files, with set.tsv
    const char* removed;   // then this file of it removed, or null
    std::string stand_in;  // how the killed run ends
    std::vector<std::string> words;
    int files;
    std::string rows;  // on record when it was killed
    bool away;         // set.tsv taken away while it ran, and put back after
  } cases[] = {
      {"a new set", 0, nullptr, "kill-tool:4", {"-q", "-m", "set.tsv", "8", "out"}, 8, "3", false},
      // The manifest's row of 02.in no longer matches the file the killed
      // run made in its place, and is still this set's manifest.
      {"a resume that made a file again",
       4,
       "out/02.in",
       "kill-tool:5",
       {"-q", "--resume", "-m", "set.tsv", "6", "out"},
       6,
       "4",
       false},
      // The manifest put back from a backup after the killed run, which
      // kept the files without their ticks: the two records join, and the
      // ticks of the manifest stay.
      {"a resume killed while the manifest was away, put back after",
       10,
       nullptr,
       "kill-tool:12",
       {"-q", "--resume", "-m", "set.tsv", "12", "out"},
       12,
       "11",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    if (c.made_before > 0) MakeSet(c.made_before);
    if (c.removed != nullptr) std::filesystem::remove(Path(c.removed));
    if (c.away) std::filesystem::rename(Path("set.tsv"), Path("set.tsv.backup"));
    const Outcome killed = PrepareWithStandIn(c.stand_in, c.words);
    EXPECT_NE(killed.status, 0);
    ASSERT_TRUE(std::filesystem::exists(Path("out/.tervalo-prepare.journal")));
    if (c.away) std::filesystem::rename(Path("set.tsv.backup"), Path("set.tsv"));
    const std::string count = std::to_string(c.files);
    const Outcome resumed = Prepare({"--resume", "-m", "set.tsv", count, "out"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, HasSubstr("cleaned up what an earlier run left in out: "));
    EXPECT_THAT(resumed.err, HasSubstr("its scratch folder"));
    EXPECT_THAT(resumed.err, HasSubstr("its record (" + c.rows + " rows, now in "));
    EXPECT_THAT(resumed.err, ::testing::ContainsRegex("files kept +" + c.rows + "\\s"));
    EXPECT_THAT(resumed.err, Not(HasSubstr("kept in")));
    EXPECT_TRUE(Debris("out").empty());
    ExpectVerified("set.tsv", "out", static_cast<size_t>(c.files));
  }
}

// What a journal that a kill cut short holds, of this version or an
// earlier one, joined to the manifest's rows (rule 9 of journal.h): no row
// cut short records a file, and no tick on record is lost.
TEST_F(HostileUseTest, AJournalCutShortLosesNoTickOnRecord) {
  const auto first_line = [this](int version) {
    const std::string manifest = NativePath(Path("set.tsv"));
    const std::string digest = prepare::ManifestDigest(manifest);
    if (version == 1) return "tervalo-prepare journal\t" + manifest + "\n";
    if (version == 3) return "tervalo-prepare journal v3\t" + manifest + "\t" + digest + "\n";
    return "tervalo-prepare journal v4\t" + manifest + "\t" + digest + "\t.\n";
  };
  // The rows of set.tsv, each ended as `version` ends a line.
  const auto rows = [this](int version) {
    std::string bytes;
    const std::vector<std::string> lines = Lines(Read("set.tsv"));
    for (size_t i = 1; i < lines.size(); ++i) bytes += lines[i] + (version >= 4 ? "\t.\n" : "\n");
    return bytes;
  };
  const struct {
    const char* what;
    int made_before;  // a set from tick 1000, with set.tsv
    std::function<std::string()> journal;
    bool manifest_stays;  // else set.tsv goes before the next run
    std::vector<std::string> words;
    std::string rows;  // in the record placed
    bool verified;     // every file with its tick
  } cases[] = {
      {"v1, a row cut short",
       0,
       [&] { return first_line(1) + "01.in\t1\t1\t"; },
       false,
       {"-m", "set.tsv", "2", "out"},
       "0",
       true},
      // The first write of version 3 held the rows known, and was cut in
      // one of them: the manifest it replaces holds them all.
      {"v3, the first write cut in its rows",
       40,
       [&] {
         const std::string bytes = first_line(3) + rows(3);
         return bytes.substr(0, bytes.size() / 2);
       },
       true,
       {"--resume", "-m", "set.tsv", "40", "out"},
       "40",
       true},
      // A write taken in part, and a line end a later run added after it.
      {"v4, a row cut in the middle, and rows after it",
       3,
       [&] {
         const std::string bytes = rows(4);
         return first_line(4) + bytes.substr(0, bytes.find('\n') - 4) + "\n" + bytes.substr(bytes.find('\n') + 1);
       },
       false,
       {"--resume", "-m", "set.tsv", "3", "out"},
       "2",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    if (c.made_before > 0) {
      ASSERT_EQ(Prepare({"-q", "--from-tick", "1000", "-m", "set.tsv", std::to_string(c.made_before), "out"}).status,
                0);
    }
    std::filesystem::create_directories(Path("out"));
    const std::string journal = c.journal();
    if (!c.manifest_stays) std::filesystem::remove(Path("set.tsv"));
    WriteFile("out/.tervalo-prepare.journal", journal);
    const Outcome next = Prepare(c.words);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.err, HasSubstr("its record (" + c.rows + " rows, now in "));
    EXPECT_TRUE(Debris("out").empty());
    const size_t files = static_cast<size_t>(std::stoi(c.words[c.words.size() - 2]));
    if (c.verified) {
      ExpectVerified("set.tsv", "out", files);
    } else {
      EXPECT_EQ(Lines(Read("set.tsv")).size(), files + 1);
    }
  }
}

// A --force over a set that ends before it is done leaves new files beside
// old ones, and an old one may repeat a new one: the record the batch
// keeps of its new files, with a manifest or without (rule 10 of
// journal.h), has --resume make the old one again.
TEST_F(HostileUseTest, AForceThatDidNotFinishLeavesASetThatResumeCompletes) {
  const struct {
    const char* what;
    std::string stand_in;  // how the --force ends, in its first test
    bool manifest;
  } cases[] = {
      {"failed, without a manifest", "fail:1", false},
      {"failed, with a manifest", "fail:1", true},
      {"killed, without a manifest", "kill-tool:1", false},
      {"killed, with a manifest", "kill-tool:1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    const auto words = [&c](std::vector<std::string> words) {
      if (c.manifest) words.insert(words.begin(), {"-m", "set.tsv"});
      return words;
    };
    // The old set's 02.in is N = 1 with the weight 100, which the new set,
    // its extreme cases made first, puts in 03.in.
    ASSERT_EQ(Prepare(words({"-q", "--from-tick", "0", "-x", "1", "out"})).status, 0);
    const Outcome forced = PrepareWithStandIn(c.stand_in, words({"-q", "--force", "-x", "2", "out"}));
    EXPECT_NE(forced.status, 0);
    ASSERT_EQ(Read("out/02.in"), "1\r\n100 ");
    ASSERT_EQ(Read("out/03.in"), "1\r\n100 ");
    const Outcome resumed = Prepare(words({"--resume", "-x", "2", "out"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, HasSubstr("02.in repeats "));
    EXPECT_THAT(resumed.err, HasSubstr("03.in, which an unfinished --force made; it is made again"));
    EXPECT_TRUE(Debris("out").empty());
    EXPECT_EQ(Names("out"), (std::vector<std::string>{"01.in", "02.in", "03.in", "04.in", "05.in"}));
    ExpectDistinctValidFiles("out", Names("out"));
    if (c.manifest) {
      EXPECT_EQ(Lines(Read("set.tsv")).size(), 6u);
      EXPECT_EQ(Prepare({"-q", "--verify", "set.tsv", "out"}).status, 0);
    }
  }
}

TEST_F(HostileUseTest, AFailedBatchKeepsEveryKnownTick) {
  // Files 1 to 3 made anew, 4 failed, 5 and 6 the old set's: all on record.
  MakeSet(6);
  const std::string old_fifth = Read("out/05.in");
  const Outcome failed = PrepareWithStandIn("fail:4", {"-q", "--force", "-m", "set.tsv", "6", "out"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(Read("out/05.in"), old_fifth);
  EXPECT_TRUE(Debris("out").empty());
  ExpectVerified("set.tsv", "out", 6);

  // A manifest that cannot be placed at the end: the record stays, and the
  // next run places it. Test 5 runs until its time is up, and the
  // manifest's folder goes meanwhile.
  std::filesystem::create_directory(Path("mdir"));
  std::string pid;
  auto batch = StartUntilARunHangs({"--timeout", "5", "-m", "mdir/set.tsv", "5", "slow"}, "hang:5", &pid);
  ASSERT_TRUE(std::filesystem::remove(Path("mdir")));  // empty while the batch runs
  const Outcome unplaced = batch->Wait();
  EXPECT_EQ(unplaced.status, 1);
  EXPECT_THAT(unplaced.err, HasSubstr(".tervalo-prepare.journal, and the next run on slow places it in "));
  std::filesystem::create_directory(Path("mdir"));
  const Outcome next = Prepare({"--resume", "-m", "mdir/set.tsv", "5", "slow"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.err, HasSubstr("its record (4 rows, now in "));
  EXPECT_TRUE(Debris("slow").empty());
  ExpectVerified("mdir/set.tsv", "slow", 5);
}

TEST_F(HostileUseTest, ARecordThatCannotBePlacedIsKeptAndTheFolderIsUsableAgain) {
  MakeSet(2);
  const std::vector<std::string> rows = Lines(Read("set.tsv"));
  // What a killed run left, for a manifest whose folder is gone since.
  const std::string journal =
      "tervalo-prepare journal\t" + NativePath(Path("gone/set.tsv")) + "\n" + rows[1] + "\n" + rows[2] + "\n";
  std::vector<std::string> all_kept;
  for (const std::string kept : {".tervalo-prepare.journal.kept-1", ".tervalo-prepare.journal.kept-2"}) {
    SCOPED_TRACE(kept);
    all_kept.push_back(kept);
    WriteFile("out/.tervalo-prepare.journal", journal);
    const Outcome outcome = Prepare({"-q", "--resume", "2", "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("the record of an earlier run could not be placed: cannot make "));
    EXPECT_THAT(outcome.err, HasSubstr("; its 2 rows are kept in "));
    EXPECT_THAT(outcome.err, HasSubstr(kept + ", a manifest of its own: move it where it belongs"));
    EXPECT_EQ(Debris("out"), all_kept);
    ExpectVerified("out/" + kept, "out", 2);
  }
}

TEST_F(HostileUseTest, ManifestThatCannotBeWrittenIsFoundBeforeTheFirstRun) {
  const Outcome outcome = Prepare({"-m", "missing/set.tsv", "3", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("cannot write the manifest "));
  EXPECT_THAT(outcome.err, HasSubstr("; nothing was written"));
  EXPECT_TRUE(Names("out").empty());
}

TEST_F(HostileUseTest, TwoBatchesThatShareAManifestNeverMixIt) {
  // Two sets of different ticks, so that a manifest is the record of one
  // of them or of neither. The one that comes second is stopped by the
  // record the other placed, at its start, or keeps its own aside, at its
  // end, as the lock of the manifest lets one batch at a time read it last
  // and replace it (the test below shows the keeping aside without a race,
  // and the one in tools_linux_test.cpp two that end at once).
  StartedProgram first(ToolLaunch({"-q", "-m", "set.tsv", "--from-tick", "0", "3000", "a"}));
  StartedProgram second(ToolLaunch({"-q", "-m", "set.tsv", "--from-tick", "1000000", "3000", "b"}));
  const Outcome ends[] = {first.Wait(), second.Wait()};
  int placed = 0;
  for (const int i : {0, 1}) {
    const std::string folder = i == 0 ? "a" : "b";
    SCOPED_TRACE(folder + ": " + ends[i].err);
    if (Prepare({"-q", "--verify", "set.tsv", folder}).status == 0) {
      EXPECT_EQ(ends[i].status, 0);
      ++placed;
    } else if (ends[i].err.find("placed there while the batch ran") != std::string::npos) {
      EXPECT_EQ(ends[i].status, 1);
      EXPECT_THAT(ends[i].err, HasSubstr("set.tsv now holds the record of another set, placed there while the batch "
                                         "ran; the record of this set is kept in "));
      ExpectVerified(folder + "/.tervalo-prepare.journal.kept-1", folder, 3000);
    } else if (ends[i].status != 0) {
      EXPECT_EQ(ends[i].status, 1);
      EXPECT_THAT(ends[i].err, HasSubstr("set.tsv holds the record of a set; nothing was written"));
    }
  }
  EXPECT_EQ(placed, 1) << "the manifest is not the record of one whole set";
  EXPECT_EQ(Lines(Read("set.tsv")).size(), 3001u);
}

TEST_F(HostileUseTest, AManifestPlacedWhileTheBatchRanIsNotReplaced) {
  // --force replaces the manifest as the batch found it, not the record
  // that another batch placed while this one waited on its third run. The
  // runs before it have time enough on a loaded machine and under an
  // emulator, and the other batch ends well within the third's.
  std::string pid;
  auto batch = StartUntilARunHangs({"--timeout", "5", "-f", "-m", "set.tsv", "3", "a"}, "hang:3", &pid);
  ASSERT_EQ(Prepare({"-q", "-m", "set.tsv", "--from-tick", "7", "3", "b"}).status, 0);
  const Outcome ended = batch->Wait();
  EXPECT_EQ(ended.status, 1);
  EXPECT_THAT(ended.err, HasSubstr("set.tsv now holds the record of another set, placed there while the batch ran; "
                                   "the record of this set is kept in "));
  EXPECT_THAT(ended.err, HasSubstr(".tervalo-prepare.journal.kept-1, a manifest of its own"));
  ExpectVerified("set.tsv", "b", 3);
  ExpectVerified("a/.tervalo-prepare.journal.kept-1", "a", 2);
  EXPECT_EQ(Debris("a"), std::vector<std::string>{".tervalo-prepare.journal.kept-1"});
}

TEST_F(HostileUseTest, TheRecordAKilledRunLeftReplacesNoOtherFile) {
  // The journal of a killed run names set.tsv, where another set's record,
  // or a file that is no manifest, was put after it; the next run on its
  // folder, with no --manifest, keeps the journal's rows aside instead.
  const struct {
    const char* what;
    std::string holds;    // the bytes of set.tsv, or
    std::string b_ticks;  // the first tick of the set in b it records
  } cases[] = {
      {"another set's record", "", "7"},
      // Its first two rows are the files of a, the rest are not.
      {"a larger set's record that shares files with it", "", "100"},
      {"a file that is no manifest", "notes\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"set.tsv", "a", "b", "a.tsv"}) std::filesystem::remove_all(Path(path));
    ASSERT_EQ(Prepare({"-q", "-m", "a.tsv", "--from-tick", "100", "2", "a"}).status, 0);
    const std::string rows = Read("a.tsv").substr(Read("a.tsv").find('\n') + 1);
    WriteFile("a/.tervalo-prepare.journal", "tervalo-prepare journal\t" + Path("set.tsv") + "\n" + rows);
    if (c.holds.empty()) {
      ASSERT_EQ(Prepare({"-q", "-m", "set.tsv", "--from-tick", c.b_ticks, "5", "b"}).status, 0);
    } else {
      WriteFile("set.tsv", c.holds);
    }
    const std::string before = Read("set.tsv");
    const Outcome next = Prepare({"-q", "--resume", "2", "a"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.err, HasSubstr("the record of an earlier run could not be placed: "));
    EXPECT_THAT(next.err, HasSubstr("; its 2 rows are kept in "));
    EXPECT_THAT(next.err, HasSubstr(".tervalo-prepare.journal.kept-1, a manifest of its own"));
    EXPECT_EQ(Read("set.tsv"), before);
    ExpectVerified("a/.tervalo-prepare.journal.kept-1", "a", 2);
  }
}

TEST_F(HostileUseTest, TheManifestOfAnotherSetIsNotReplacedUnasked) {
  MakeSet(3, "a");
  const std::string record = Read("set.tsv");
  const auto files = Contents("a");
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      // Nor is the record of files still in the folder dropped by a resume
      // that would not name them.
      {{"--resume", "-m", "set.tsv", "-n", "case#.txt", "3", "a"},
       "set.tsv records 3 files of a that this set does not name: 01.in, 02.in and 03.in, made with --name #.in; "
       "nothing was written (--resume with that --name continues that set, --force with --resume keeps the valid "
       "files and replaces its record)"},
      {{"--resume", "-m", "set.tsv", "-n", "###.in", "3", "a"},
       "set.tsv records 3 files of a that this set does not name: 01.in, 02.in and 03.in, made with --name #.in"},
      {{"--resume", "-m", "set.tsv", "2", "a"},
       "set.tsv records 1 file of a that this set does not name: 03.in, numbered up to 3; nothing was written "
       "(--resume with COUNT 3 continues that set, --force with --resume keeps the valid files and replaces its "
       "record)"},
      {{"-m", "set.tsv", "3", "b"},
       "set.tsv holds the record of a set; nothing was written (--force replaces it, --resume continues that set)"},
      {{"--from-tick", "5", "-m", "set.tsv", "3", "b"},
       "set.tsv holds the record of a set; nothing was written (--force replaces it, --resume continues that set)"},
      {{"--resume", "-m", "set.tsv", "3", "b"},
       "set.tsv records another set: none of its rows is a file of b; nothing was written (--force replaces it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(Read("set.tsv"), record);
    EXPECT_EQ(Contents("a"), files);
    EXPECT_FALSE(std::filesystem::exists(Path("b")));
  }
  // A manifest with no rows is the record of nothing.
  WriteFile("empty.tsv", Lines(record)[0] + "\n");
  ASSERT_EQ(Prepare({"-q", "-m", "empty.tsv", "3", "c"}).status, 0);
  ExpectVerified("empty.tsv", "c", 3);
  ASSERT_EQ(Prepare({"-q", "--force", "-m", "set.tsv", "3", "b"}).status, 0);
  ExpectVerified("set.tsv", "b", 3);
}

TEST_F(HostileUseTest, ResumeThatFindsTwoIdenticalFilesChangesNeither) {
  MakeSet(4);
  WriteFile("out/03.in", Read("out/01.in"));
  const auto before = Contents("out");
  const Outcome outcome = Prepare({"-q", "--resume", "--force", "-m", "set.tsv", "4", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("01.in and "));
  EXPECT_THAT(outcome.err, HasSubstr("03.in are the same file; nothing was changed"));
  EXPECT_EQ(Contents("out"), before);
}

TEST_F(HostileUseTest, QuietPrintsErrorsOnlyAndAnUnrecordedResumeSaysSoOnce) {
  ASSERT_EQ(Prepare({"-q", "8", "out"}).status, 0);
  std::filesystem::remove(Path("out/02.in"));
  EXPECT_EQ(Prepare({"-q", "--resume", "5", "out"}).err, "");  // kept files, leftovers
  std::filesystem::remove(Path("out/02.in"));
  const Outcome said = Prepare({"--resume", "5", "out"});
  ASSERT_EQ(said.status, 0);
  EXPECT_THAT(said.err, HasSubstr("tervalo-prepare: the 4 files kept have no tick on record (there is no "
                                  "--manifest): the set cannot be verified"));
  EXPECT_THAT(said.err, Not(HasSubstr("is kept without a tick")));
}

TEST_F(HostileUseTest, StandardOutputThatTakesNothingIsSaid) {
  MakeSet(2);
  // Listed by --verify: a file other than the one its tick made, which may
  // have been this one.
  WriteFile("out/02.in", Read("out/02.in") == "1\r\n100 " ? "1\r\n200 " : "1\r\n100 ");
  const struct {
    bool prepare;
    std::vector<std::string> words;
  } cases[] = {
      {true, {"--help"}},  {true, {"--version"}},  {true, {"-q", "--verify", "set.tsv", "out"}},
      {false, {"--help"}}, {false, {"--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Launch run = ToolLaunch(c.words);
    if (!c.prepare) {
      run.program = CheckProgram();
      run.arguments.clear();
      for (const std::string& word : c.words) run.arguments.push_back(CommandLineWord(word));
    }
    run.output = OutputKind::kClosedPipe;
    const Outcome outcome = RunProgram(run);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(std::string(c.prepare ? "tervalo-prepare" : "tervalo-check") +
                                       ": cannot write to standard output"));
  }
}

TEST_F(HostileUseTest, RelativeGeneratorIsTheStartFoldersOne) {
  std::filesystem::create_directory(Path("gens"));
  const std::string copy = "gens/" + std::filesystem::path(StandInGenerator()).filename().string();
  std::filesystem::copy_file(StandInGenerator(), Path(copy));
  Launch run = ToolLaunch({"-q", "3", "out"});
  run.arguments.insert(run.arguments.begin(), {"-g", CommandLineWord(copy)});
  const Outcome outcome = RunProgram(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Names("out").size(), 3u);
}

}  // namespace
