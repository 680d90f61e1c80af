// The tools where Windows is its own: names outside the ANSI code page, long
// paths, names Windows changes, drive-relative folders, names that differ
// only in case, files another program holds, wildcards no shell expands,
// programs found as Windows finds them, manifests that Windows editors
// save, and the statuses of crashes. One table per shape, each row a case
// that a Windows user meets.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_fixture.h"
#include "tools/cli/messages.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// A path of UTF-8 text, which a std::string path would read as ANSI.
fs::path U8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class WindowsToolTest : public ToolTest {
 protected:
  fs::path At(const std::string& relative) const { return directory_ / U8(relative); }
  bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return fs::exists(At(relative), ignored);
  }
  std::string ReadU8(const std::string& relative) const {
    HANDLE file = CreateFileW(At(relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string bytes(65536, '\0');
    DWORD n = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(file);
    bytes.resize(n);
    return bytes;
  }
  void WriteU8(const std::string& relative, const std::string& bytes) const {
    HANDLE file = CreateFileW(At(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD n = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(file);
  }
  // A set of `count` files of ticks from 100 on, and its manifest set.tsv.
  void MakeTickSet(int count, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {"-q", "--from-tick", "100", "-m", "set.tsv"};
    words.insert(words.end(), more.begin(), more.end());
    words.insert(words.end(), {std::to_string(count), "out"});
    const Outcome made = Prepare(words);
    ASSERT_EQ(made.status, 0) << made.err;
  }
};

TEST_F(WindowsToolTest, NamesOutsideTheAnsiCodePageWorkEverywhere) {
  const Outcome made = Prepare({"-m", "集合.tsv", "-n", "ü#.in", "2", "Jürgen set"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.err, HasSubstr("tervalo-prepare: 2 files in Jürgen set\r\n"));
  EXPECT_TRUE(Exists("Jürgen set/ü01.in"));
  EXPECT_THAT(ReadU8("集合.tsv"), HasSubstr("\nü02.in\t"));
  const Outcome verified = Prepare({"--verify", "集合.tsv", "Jürgen set"});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  WriteU8("測試.in", "1\r\n150 ");
  const Outcome checked = Check({"Jürgen set\\ü01.in", "測試.in"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_THAT(checked.err, HasSubstr("測試.in: byte offset 4"));
  EXPECT_THAT(checked.err, Not(HasSubstr("ü01.in")));
}

TEST_F(WindowsToolTest, LongPathsWorkOrAreRefusedBeforeAnythingIsMade) {
  // Lengths of the whole path, the test's folder included.
  const auto folder_of = [this](size_t length, const std::string& top) {
    std::string folder = top;
    while (NativePath(directory_.string()).size() + 1 + folder.size() < length) {
      folder += folder.size() % 100 == 99 ? '\\' : 'x';
    }
    return folder;
  };
  const std::string deep = folder_of(300, "deep");
  const std::string near_limit = folder_of(230, "near");
  const std::string left = deep + "\\.tervalo-prepare-scratch-abcdefgh";
  const auto batch = [](const std::string& folder) {
    return std::vector<std::string>{"-m", folder + "\\set.tsv", "3", folder};
  };
  const auto ticks = [&batch](const std::string& folder) {
    std::vector<std::string> words = {"--from-tick", "7"};
    for (const std::string& word : batch(folder)) words.push_back(word);
    return words;
  };
  const std::string long_temporary = NativePath(directory_.string()) + "\\" + folder_of(240, "temp");
  // Where the generator ran: its folder, as the stand-in writes it.
  const std::string ran_in = NativePath(Path("ran-in.txt"));
  wchar_t temporary[MAX_PATH + 1];
  const std::string temporary_folder =
      fs::path(std::wstring(temporary, GetTempPathW(MAX_PATH + 1, temporary))).string();
  const struct {
    const char* what;
    std::string folder;
    std::string stand_in;  // empty: no generator
    std::vector<std::string> words;
    bool left_scratch;      // a killed run's scratch folder made first, on the set of the case before
    std::string temporary;  // TMP and TEMP, or empty: as they are
    int status;
    std::string said;
  } cases[] = {
      {"past MAX_PATH, no generator", deep, "", ticks(deep), false, "", 0, "3 files in " + deep},
      // A folder listed with a last \ doubled would show nothing that a
      // killed run left.
      {"past MAX_PATH, named with a last \\",
       deep + "\\",
       "",
       {"--force", "--replay", deep + "\\set.tsv", deep + "\\"},
       true,
       "",
       0,
       "cleaned up what an earlier run left in " + deep + "\\: its scratch folder " + left},
      // Only the generator's folder needs a short path: its runs go to a
      // scratch folder in the user's temporary folder. Wine holds no program
      // to MAX_PATH, and would have run the generator in the set's folder all
      // the same: the test shows where the tool has it run.
      {"a generator's scratch folder past MAX_PATH", near_limit, "real", batch(near_limit), false, "", 0,
       "3 files in " + near_limit},
      {"that, and a temporary folder as long", near_limit, "real", batch(near_limit), false, long_temporary, 1,
       "characters long, and Windows takes 259 at most for a file a program opens in its current folder"},
      {"a folder the batch made, when it fails", "made\\deeper", "fail", batch("made\\deeper"), false, "", 1,
       "failed on test 1"},
  };
  // However long the path: \\?\ lifts the limit of MAX_PATH.
  const auto native = [this](const std::string& relative) { return L"\\\\?\\" + At(relative).wstring(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string top = c.folder.substr(0, c.folder.find('\\'));
    if (c.left_scratch) {
      ASSERT_TRUE(CreateDirectoryW(native(left).c_str(), nullptr));
    } else {
      fs::remove_all(At(top));
    }
    fs::remove(Path("ran-in.txt"));
    Launch run = ToolLaunch(c.words, c.stand_in);
    run.environment.push_back({"TERVALO_STAND_IN_FOLDER", ran_in});
    if (!c.temporary.empty())
      run.environment.insert(run.environment.end(), {{"TMP", c.temporary}, {"TEMP", c.temporary}});
    const Outcome outcome = RunProgram(run);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(GetFileAttributesW(native(left).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Exists(top), c.status == 0);
    if (c.status == 0) {
      const Outcome verified = Prepare({"--verify", c.folder + "\\set.tsv", c.folder});
      EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    }
    if (c.status == 0 && !c.stand_in.empty()) {
      const fs::path run_folder = Read("ran-in.txt");
      EXPECT_EQ(run_folder.string().rfind(temporary_folder, 0), 0u) << run_folder;
      EXPECT_FALSE(fs::exists(run_folder.parent_path())) << run_folder;
    }
  }
  // A killed run's scratch folder there is on record in its journal, and
  // the next run removes it.
  fs::remove_all(At("near"));
  Launch killed = ToolLaunch({"-m", near_limit + "\\set.tsv", "3", near_limit}, "kill-tool:2");
  killed.environment.push_back({"TERVALO_STAND_IN_FOLDER", ran_in});
  EXPECT_NE(RunProgram(killed).status, 0);
  const fs::path scratch = fs::path(Read("ran-in.txt")).parent_path();
  EXPECT_EQ(scratch.string().rfind(temporary_folder, 0), 0u) << scratch;
  EXPECT_TRUE(fs::exists(scratch));
  const Outcome next = Prepare({"--resume", "-m", near_limit + "\\set.tsv", "3", near_limit});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_THAT(next.err, HasSubstr("its scratch folder " + tool_cli::Escaped(scratch.string())));
  EXPECT_FALSE(fs::exists(scratch));
  ExpectVerified(near_limit + "\\set.tsv", near_limit, 3);
}

TEST_F(WindowsToolTest, FolderNamesWindowsWouldChangeAreRefusedBeforeAnythingIsMade) {
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"3", "tsp "}, "the folder tsp  has a name that ends with a dot or a space, which Windows drops: \"tsp \""},
      {{"3", "tdots.."}, "ends with a dot or a space"},
      {{"3", "sets\\aux\\new"}, "has a name that is the name of a device on Windows: \"aux\""},
      {{"-m", "set.tsv.", "3", "out"}, "the manifest set.tsv. has a name that ends with a dot"},
      // Every spelling of a device that Windows reserves. Wine opens COM¹
      // and LPT³ as plain names, where Windows opens the port: the rows show
      // the tool's refusal, which comes before either.
      {{"3", "Z:NUL"}, "the folder Z:NUL has a name that is the name of a device on Windows: \"Z:NUL\""},
      {{"3", "NUL:"}, "the folder NUL: has a name that is the name of a device on Windows: \"NUL:\""},
      {{"3", "sets\\CONOUT$"}, "has a name that is the name of a device on Windows: \"CONOUT$\""},
      {{"3", "com¹"}, "the folder com¹ has a name that is the name of a device on Windows: \"com¹\""},
      {{"-m", "LPT³ .tsv", "3", "out"}, "the manifest LPT³ .tsv has a name that is the name of a device"},
      {{"-m", "out\\conin$.txt", "3", "out"}, "has a name that is the name of a device on Windows: \"conin$.txt\""},
      // Half of a surrogate pair, which NTFS takes in a name and UTF-8
      // cannot carry: as U+FFFD it would name another folder. The test's
      // command line gives it as ED A0 BD.
      {{"3", "half\xed\xa0\xbdof"},
       "the argument \"half\\x{ED}\\x{A0}\\x{BD}of\" holds U+D83D, half of a UTF-16 surrogate pair without its "
       "other half, which this tool cannot carry in a name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(Names("."), ::testing::IsEmpty());
  }
}

TEST_F(WindowsToolTest, DriveRelativeFoldersResolveAgainstTheirDrivesFolder) {
  const std::string drive = NativePath(directory_.string()).substr(0, 2);
  for (const std::string& folder : {drive + "newdir", drive}) {
    SCOPED_TRACE(folder);
    const Outcome outcome = Prepare({"--from-tick", "5", "-n", "d#.in", "2", folder});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Read(folder == drive ? "d02.in" : "newdir/d02.in").size() > 0, true);
  }
}

TEST_F(WindowsToolTest, NamesThatDifferOnlyInCaseAreOneName) {
  MakeTickSet(5, {"-n", "Case#.txt"});
  // A smaller set over the record of a larger one: --force replaces the
  // record that --resume alone would not drop.
  const Outcome resumed = Prepare({"--resume", "--force", "-n", "case#.TXT", "-m", "set.tsv", "3", "out"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_THAT(resumed.err, Not(HasSubstr("without a tick")));
  EXPECT_THAT(resumed.err, HasSubstr("out\\Case04.txt is left from another set"));
  EXPECT_THAT(resumed.err, HasSubstr("out\\Case05.txt is left from another set"));
  ExpectVerified("set.tsv", "out", 3);
  WriteFile("twice.tsv", Read("set.tsv") + "CASE01.TXT" + Lines(Read("set.tsv"))[1].substr(10) + "\n");
  const struct {
    std::vector<std::string> words;
    std::string said;
  } refused[] = {
      {{"--verify", "twice.tsv", "out"}, "twice.tsv, lines 2 and 5: both name CASE01.TXT"},
      {{"-m", "out\\CASE01.TXT", "-n", "case#.txt", "3", "out"}, "is a file of the set in out"},
      {{"-m", "FRESH", "3", "fresh"}, "the manifest FRESH is the folder of the set"},
      {{"-m", "out\\.Tervalo-Prepare.lock", "3", "out"}, "is a name tervalo-prepare uses for itself"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.words[1]);
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
  }
  // NTFS folds case by its upcase table, one UTF-16 unit for one, which
  // holds no letter beyond the BMP: 𐐨 (U+10428) and 𐐀 (U+10400) are two
  // names there, as they are under Wine. That Windows' own table holds none
  // either, Windows alone shows.
  for (const std::string letter : {"𐐨", "𐐀"}) {
    const Outcome made = Prepare(
        {"--from-tick", letter == "𐐨" ? "300" : "400", "-n", letter + "#.in", "-m", letter + ".tsv", "2", "deseret"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_THAT(made.err, Not(HasSubstr("left from another set")));
  }
  WriteU8("both.tsv", ReadU8("𐐨.tsv") + Lines(ReadU8("𐐀.tsv"))[1] + "\n" + Lines(ReadU8("𐐀.tsv"))[2] + "\n");
  const Outcome verified = Prepare({"--verify", "both.tsv", "deseret"});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_THAT(verified.err, HasSubstr("4 of 4 files"));
}

TEST_F(WindowsToolTest, AFileAnotherProgramHoldsIsInUseNeitherMissingNorInvalid) {
  MakeTickSet(3);
  const std::string manifest = Read("set.tsv");
  const std::string first_bytes = Read("out/01.in");
  const std::string held_bytes = Read("out/02.in");
  const struct {
    const char* what;
    DWORD share;
    bool in_use;  // to read it
  } cases[] = {
      {"an editor that shares nothing", 0, true},
      {"a program that lets others write only", FILE_SHARE_WRITE, true},
      {"a viewer that lets others read", FILE_SHARE_READ, false},
      {"a program that shares everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto hold = [this, &c](const std::string& path) {
      return CreateFileW(At(path).c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE held = hold("out/02.in");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome verified = Prepare({"--verify", "set.tsv", "out"});
    const Outcome resumed = Prepare({"--resume", "-m", "set.tsv", "3", "out"});
    const Outcome checked = Check({"out\\02.in"});
    // Replaced by no rename while it is open, whatever it shares: found
    // before the first file is made.
    const Outcome forced = Prepare({"--force", "--from-tick", "200", "-m", "set.tsv", "3", "out"});
    CloseHandle(held);
    if (c.in_use) {
      EXPECT_EQ(verified.status, 1);
      EXPECT_EQ(verified.out, "out\\02.in: in use by another program: it cannot be read now\r\n");
      EXPECT_EQ(resumed.status, 1);
      EXPECT_THAT(resumed.err, HasSubstr("out\\02.in is in use by another program; nothing was written"));
      EXPECT_EQ(checked.status, 2);
      EXPECT_THAT(checked.err, HasSubstr("cannot read out\\02.in: it is in use by another program"));
    } else {
      EXPECT_EQ(verified.status, 0) << verified.out;
      EXPECT_EQ(resumed.status, 0) << resumed.err;
      EXPECT_EQ(checked.status, 0) << checked.err;
    }
    EXPECT_EQ(forced.status, 1);
    // One that cannot be read is found so when its row is read.
    EXPECT_THAT(forced.err, HasSubstr(c.in_use ? "out\\02.in is in use by another program; nothing was written"
                                               : "cannot replace out\\02.in: it is in use by another program; "
                                                 "nothing was written"));
    // The manifest, held so, is found before the first file too.
    HANDLE held_manifest = hold("set.tsv");
    ASSERT_NE(held_manifest, INVALID_HANDLE_VALUE);
    const Outcome recorded = Prepare({"--force", "--from-tick", "200", "-m", "set.tsv", "3", "out"});
    CloseHandle(held_manifest);
    EXPECT_EQ(recorded.status, 1);
    EXPECT_THAT(recorded.err, HasSubstr("set.tsv"));
    EXPECT_THAT(recorded.err, HasSubstr("in use by another program"));
    EXPECT_THAT(recorded.err, HasSubstr("nothing was written"));
    EXPECT_EQ(Read("set.tsv"), manifest);
    EXPECT_EQ(Read("out/01.in"), first_bytes);
    EXPECT_EQ(Read("out/02.in"), held_bytes);
    EXPECT_THAT(Debris("out"), ::testing::IsEmpty());
  }
}

TEST_F(WindowsToolTest, TheCheckerExpandsWildcardsAsNoShellDoesOnWindows) {
  MakeTickSet(3);
  WriteFile("out/bad.in", "1\r\n150 ");
  WriteFile("out/README", "a set of three\r\n");
  // The same set in a folder past 248 characters, where paths go to the
  // system with the \\?\ prefix, which makes no doubled \ single.
  std::string deep = "deep";
  while (NativePath(directory_.string()).size() + 1 + deep.size() < 270) deep += deep.size() % 100 == 99 ? '\\' : 'x';
  ASSERT_EQ(Prepare({"-q", "--from-tick", "100", "3", deep}).status, 0);
  const std::string out = "\\\\?\\" + NativePath((directory_ / "out").string());
  const struct {
    std::string pattern;
    int status;
    std::vector<std::string> said;  // a line each, for status 1
  } cases[] = {
      {"out\\0?.in", 0, {}},
      {"out/*.IN", 1, {"out/bad.in: byte offset 4"}},
      {"out\\*.xyz", 2, {"tervalo-check: no file matches out\\*.xyz"}},
      // *.* is every name, as cmd and the C run-time's globbing take it,
      // and NAME.* is NAME too.
      {"out\\*.*", 1, {"out\\README: byte offset 0", "out\\bad.in: byte offset 4"}},
      {"out\\READ*.*", 1, {"out\\README: byte offset 0"}},
      {"out\\README.*", 1, {"out\\README: byte offset 0"}},
      {deep + "\\0?.in", 0, {}},
      {deep + "\\\\*.in", 0, {}},
      {out + "\\*.in", 1, {"out\\bad.in: byte offset 4"}},
      {"out\\\xed\xb0\x80*.in", 2, {"the argument \"out\\\\\\x{ED}\\x{B0}\\x{80}*.in\" holds U+DC00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Outcome outcome = Check({c.pattern});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    for (const std::string& said : c.said) EXPECT_THAT(outcome.err, HasSubstr(said));
    if (c.status == 1) {
      EXPECT_EQ(Lines(outcome.err).size(), c.said.size()) << outcome.err;
    }
  }
}

TEST_F(WindowsToolTest, TheGeneratorIsFoundAsWindowsFindsAProgram) {
  fs::create_directories(directory_ / "gens");
  fs::create_directories(directory_ / "tool");
  fs::copy_file(Generator(), directory_ / "gens" / "tervalo-gen.exe");
  fs::copy_file(PrepareProgram(), directory_ / "tool" / "tervalo-prepare.exe");
  // In the current folder, where Windows' own search would look first.
  fs::copy_file(StandInGenerator(), directory_ / "tervalo-gen.exe");
  WriteFile("text.exe", "not a program\r\n");
  const std::string gens = NativePath((directory_ / "gens").string());
  const struct {
    const char* what;
    std::vector<std::string> words;
    int status;
    std::string said;
  } cases[] = {
      {"a path without .exe", {"-g", gens + "\\tervalo-gen", "2", "a"}, 0, "2 files in a"},
      {"a text file", {"-g", "text.exe", "2", "b"}, 1, "cannot run the generator "},
      {"a folder", {"-g", "gens", "2", "c"}, 1, "gens: it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(outcome.err, Not(HasSubstr("%")));
    if (c.words[1] == "text.exe") {
      EXPECT_THAT(outcome.err, HasSubstr("text.exe: it is not a Windows program"));
    }
  }
  Launch run = ToolLaunch({"2", "d"});
  run.program = (directory_ / "tool" / "tervalo-prepare.exe").string();
  run.environment = {{"PATH", gens}, {"TERVALO_STAND_IN", "fail"}};
  const Outcome on_path = RunProgram(run);
  EXPECT_EQ(on_path.status, 0) << on_path.err;
  ExpectDistinctValidFiles("d", {"01.in", "02.in"});
}

TEST_F(WindowsToolTest, AManifestAWindowsEditorSavedIsRead) {
  MakeTickSet(3);
  std::string crlf;
  for (const std::string& line : Lines(Read("set.tsv"))) crlf += line + "\r\n";
  std::string utf16 = "\xff\xfe";
  for (const char c : crlf) utf16 += std::string{c, '\0'};
  const struct {
    const char* what;
    std::string bytes;
    int status;
    std::string said;
  } cases[] = {
      {"Notepad's UTF-8 with its byte-order mark", "\xef\xbb\xbf" + crlf, 0, "3 of 3 files"},
      {"a blank last line", crlf + "\r\n", 0, "3 of 3 files"},
      {"PowerShell 5's UTF-16", utf16, 0, "3 of 3 files"},
      {"UTF-16 without its mark", utf16.substr(2), 2, "set.tsv is saved as UTF-16: save it as UTF-8"},
      {"a name that is not UTF-8", crlf + "\xff.in\t1\t1\t0\t\r\n", 1, "out\\\\\\x{FF}.in: missing"},
      {"a device's name, which Wine does not reserve", crlf + "COM²\t1\t1\t0\t5\r\n", 2,
       "the name is the name of a device on Windows: COM²"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("set.tsv", c.bytes);
    const Outcome verified = Prepare({"--verify", "set.tsv", "out"});
    EXPECT_EQ(verified.status, c.status);
    EXPECT_THAT(verified.out + verified.err, HasSubstr(c.said));
    EXPECT_EQ((verified.out + verified.err).find_first_of("\xff\xfe"), std::string::npos) << "raw bytes";
  }
  WriteFile("set.tsv", "\xef\xbb\xbf" + crlf);
  const Outcome resumed = Prepare({"--resume", "-m", "set.tsv", "3", "out"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  ExpectVerified("set.tsv", "out", 3);
}

TEST_F(WindowsToolTest, AWindowsStatusIsShownAsWindowsShowsIt) {
  const struct {
    const char* mode;
    std::string said;
  } cases[] = {
      {"crash:1", "failed on test 1 with status 0xC0000005 (access violation)"},
      {"status-130:1", "failed on test 1 with status 130;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const Outcome outcome = PrepareWithStandIn(c.mode, {"2", "out"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(outcome.err, Not(HasSubstr("interrupted")));
  }
}

}  // namespace
