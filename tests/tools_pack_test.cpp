// tervalo-pack on sets that tervalo-prepare made, with answers beside them:
// each layout read back and compared with the set, the archive the same on
// every run and build and read by zip readers of another's making, bad
// input and paths refused before anything is written, and --force only
// over a package this tool wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/pack_fixture.h"
#include "tools/digest/digest.h"
#include "tools/test_file/test_file.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Where each layout puts test `number` of a set of five whose groups are
// sample, sample, none, secret and hard: its input, then its answer.
struct LayoutCase {
  const char* layout;
  std::function<std::pair<std::string, std::string>(int number)> place;
};

std::string Two(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

const std::vector<std::string> kGroups = {"sample", "sample", "", "secret", "hard"};

const LayoutCase kLayouts[] = {
    {"olympiad",
     [](int n) {
       return std::pair{"Test" + Two(n) + "/TERVALO.INP", "Test" + Two(n) + "/TERVALO.OUT"};
     }},
    {"pairs",
     [](int n) {
       return std::pair{Two(n) + ".in", Two(n) + ".ans"};
     }},
    {"kattis",
     [](int n) {
       const std::string folder = n <= 2 ? "data/sample/" : n == 5 ? "data/secret/hard/" : "data/secret/";
       return std::pair{folder + Two(n) + ".in", folder + Two(n) + ".ans"};
     }},
    {"cms",
     [](int n) {
       return std::pair{"input/input" + std::to_string(n - 1) + ".txt",
                        "output/output" + std::to_string(n - 1) + ".txt"};
     }},
};

TEST_F(PackTest, EachLayoutHoldsTheSetAndItsAnswersWhereItsJudgeTakesThem) {
  MakeAnsweredSet(5, 300, "set", "set.tsv", kGroups);
  const std::vector<std::string> rows = Lines(Read("set.tsv"));
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.layout);
    std::filesystem::remove_all(Path("pkg"));
    std::filesystem::remove(Path("pkg.zip"));
    const Outcome packed = Pack({"--layout", c.layout, "--out", "pkg", "--zip", "pkg.zip", "-m", "set.tsv", "set"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_THAT(packed.err, HasSubstr("packed 5 tests in the " + std::string(c.layout) + " layout, 11 files"));
    Files expected;
    for (int n = 1; n <= 5; ++n) {
      const auto [input, answer] = c.place(n);
      expected[input] = Read("set/" + Two(n) + ".in");
      expected[answer] = AnswerOf(expected[input]);
    }
    Files written = Tree("pkg");
    const std::vector<std::string> index = Lines(written["tests.tsv"]);
    written.erase("tests.tsv");
    EXPECT_EQ(written, expected);
    ASSERT_EQ(index.size(), 7u);
    EXPECT_EQ(index[0], std::string("# tervalo-pack index v1 ") + c.layout);
    EXPECT_EQ(index[1], "input\tanswer\tname\tN\thundreds\ttwo_hundreds\tgroup\tsource");
    for (int n = 1; n <= 5; ++n) {
      // The set's row: name, N, hundreds, two_hundreds, tick, source, group.
      std::vector<std::string> row;
      std::istringstream fields(rows[n]);
      for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
      const auto [input, answer] = c.place(n);
      EXPECT_EQ(index[n + 1], input + "\t" + answer + "\t" + row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] +
                                  "\t" + kGroups[n - 1] + "\t" + row[5]);
    }
    for (const Files& read : ReadArchive("pkg.zip")) EXPECT_EQ(read, Tree("pkg"));
    EXPECT_TRUE(PackDebris(".").empty()) << ::testing::PrintToString(PackDebris("."));
  }
}

// The archives of one set from ticks, made here, are these on every build
// of the project: the same bytes on Linux, on Windows and on every CPU.
TEST_F(PackTest, TheArchiveIsTheSameByteForByteOnEveryRunAndBuild) {
  MakeAnsweredSet(6, 1000, "set", "set.tsv", {"sample", "", "secret", "big-1"});
  // Another folder of another name holds the same set.
  std::filesystem::copy(Path("set"), Path("same set"));
  const struct {
    const char* layout;
    const char* sha256;
  } cases[] = {
      {"olympiad", "121d1c671f2894e450bc71e611d9904eb29b67baccb3203f7e40579d54b44381"},
      {"pairs", "0ff63f421c782b0b3f9080ed26ce248aa00f0f79ac86af9e4a33e7eec3d38381"},
      {"kattis", "2315fe9adcf3f0179c51da05ceb68a81331beca5565fef61d2f4224e56d5cb27"},
      {"cms", "7c4816281e1140188abcb8495a878aca07b820ca5ed4d97167e7443cf0050a52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    for (const char* archive : {"a.zip", "b.zip"}) std::filesystem::remove(Path(archive));
    ASSERT_EQ(Pack({"-q", "-l", c.layout, "-z", "a.zip", "-m", "set.tsv", "set"}).status, 0);
    ASSERT_EQ(Pack({"-q", "-l", c.layout, "-z", "b.zip", "-m", "set.tsv", "same set"}).status, 0);
    const std::string bytes = Read("a.zip");
    EXPECT_EQ(Read("b.zip"), bytes);
    EXPECT_EQ(digest::Sha256Hex(bytes), c.sha256);
    for (const Files& read : ReadArchive("a.zip")) EXPECT_EQ(read.size(), 13u);
  }
}

// Each case spoils a fresh set in one way; the run stops before anything
// is written, naming the test.
TEST_F(PackTest, BadInputStopsItBeforeAnythingIsWritten) {
  const std::string bad_input = "2\r\n100 ";
  const struct {
    const char* what;
    std::function<void()> spoil;
    bool manifest;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"a test without its answer",
       [this] { std::filesystem::remove(Path("set/03.ans")); },
       false,
       1,
       {"test 03.in has no answer: ", "03.ans is not there; tervalo-run --answers makes the answers"}},
      {"a row without an answer",
       [this] {
         for (const char* column : {"answer", "answer_sha256", "input_sha256"}) SetField("set.tsv", 2, column, "");
       },
       true,
       1,
       {"test 03.in has no answer on record (set.tsv, line 4); tervalo-run --answers makes the answers"}},
      {"an answer on record that is gone",
       [this] { std::filesystem::remove(Path("set/03.ans")); },
       true,
       1,
       {"test 03.in has no answer: ", "03.ans (set.tsv, line 4) is not there"}},
      {"an input changed since its answer",
       [this] { WriteFile("set/02.in", test_file::Render(5)); },
       true,
       1,
       {"02.in changed since its answer was made: its SHA-256 is not the input_sha256 of set.tsv, line 3; "
        "tervalo-run --answers makes its answer again"}},
      {"an answer changed since it was made",
       [this] { WriteFile("set/02.ans", "1\r\n"); },
       true,
       1,
       {"02.ans of test 02.in changed since it was made: its SHA-256 is not the answer_sha256 of set.tsv, line 3"}},
      {"a test that is a folder",
       [this] {
         std::filesystem::remove(Path("set/04.in"));
         std::filesystem::create_directory(Path("set/04.in"));
       },
       true,
       1,
       {"04.in (set.tsv, line 5) is not a regular file"}},
      {"an answer that is a folder",
       [this] {
         std::filesystem::remove(Path("set/04.ans"));
         std::filesystem::create_directory(Path("set/04.ans"));
       },
       false,
       1,
       {"the answer of test 04.in, ", "04.ans is not a regular file"}},
      {"an answer too big",
       [this] { WriteFile("set/01.ans", std::string((1 << 20) + 1, '1')); },
       false,
       1,
       {"01.ans holds more than 1048576 bytes"}},
      {"a test that is no test file",
       [&] { WriteFile("set/05.in", bad_input); },
       false,
       1,
       {"05.in is not a valid test file: byte offset "}},
      {"a damaged manifest",
       [this] { WriteFile("set.tsv", "name\tN\n"); },
       true,
       2,
       {"set.tsv, line 1: not the header of a manifest"}},
      {"two tests of one number",
       [this] { std::filesystem::copy(Path("set/01.in"), Path("set/1.in")); },
       false,
       1,
       {"set holds 01.in and 1.in, both test 1"}},
      {"answers named as the tests", [] {}, false, 2, {"the answer 01.in of test 01.in is test 01.in"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"set", "set.tsv", "pkg", "pkg.zip"}) std::filesystem::remove_all(Path(path));
    MakeAnsweredSet(5, 77);
    c.spoil();
    std::vector<std::string> words = {"-l", "pairs", "-o", "pkg", "-z", "pkg.zip", "set"};
    if (c.manifest) words.insert(words.end(), {"-m", "set.tsv"});
    if (std::string(c.what) == "answers named as the tests") words.insert(words.end(), {"--set-answer-name", "#.in"});
    const Outcome outcome = Pack(words);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    for (const std::string& text : c.said) EXPECT_THAT(outcome.err, HasSubstr(text));
    EXPECT_THAT(outcome.err, HasSubstr("; nothing was written"));
    EXPECT_FALSE(std::filesystem::exists(Path("pkg")));
    EXPECT_FALSE(std::filesystem::exists(Path("pkg.zip")));
    EXPECT_TRUE(PackDebris(".").empty()) << ::testing::PrintToString(PackDebris("."));
  }
}

TEST_F(PackTest, AnAnswerEmptyOrWithANulByteIsAWarning) {
  MakeAnsweredSet(3, 5);
  WriteFile("set/01.ans", "");
  WriteFile("set/03.ans", std::string("7\0\r\n", 4));
  const Outcome warned = Pack({"-l", "cms", "-o", "pkg", "set"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_THAT(warned.err, HasSubstr("warning: the answer "));
  EXPECT_THAT(warned.err, HasSubstr("01.ans is empty"));
  EXPECT_THAT(warned.err, HasSubstr("03.ans holds a NUL byte"));
  EXPECT_EQ(Read("pkg/output/output2.txt"), std::string("7\0\r\n", 4));
  const Outcome quiet = Pack({"-q", "-l", "cms", "-o", "again", "set"});
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(PackTest, WithoutAManifestTheFilesOfTheSetsFormInNumberOrder) {
  std::filesystem::create_directory(Path("set"));
  // Numbers as names give them: 10 after 2, whatever their width.
  const struct {
    const char* digits;
    uint32_t tick;
  } files[] = {{"10", 3}, {"2", 2}, {"001", 1}};
  for (const auto& f : files) {
    WriteFile("set/case" + std::string(f.digits) + ".txt", test_file::Render(f.tick));
    WriteFile("set/ans" + std::string(f.digits) + ".txt", AnswerOf(test_file::Render(f.tick)));
  }
  WriteFile("set/notes.txt", "not a test");
  const Outcome packed = Pack({"-q", "-l", "olympiad", "--folder-name", "Case###", "-o", "pkg", "-n", "case#.txt",
                               "--set-answer-name", "ans#.txt", "set"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  for (const auto& [folder, tick] : {std::pair{"Case001", 1u}, std::pair{"Case002", 2u}, std::pair{"Case003", 3u}}) {
    EXPECT_EQ(Read("pkg/" + std::string(folder) + "/TERVALO.INP"), test_file::Render(tick)) << folder;
    EXPECT_EQ(Read("pkg/" + std::string(folder) + "/TERVALO.OUT"), AnswerOf(test_file::Render(tick))) << folder;
  }
  EXPECT_EQ(Tree("pkg").size(), 7u);
  EXPECT_THAT(Read("pkg/tests.tsv"), HasSubstr("Case003/TERVALO.INP\tCase003/TERVALO.OUT\tcase10.txt\t"));
  const Outcome none = Pack({"-l", "pairs", "-o", "other", "-n", "test#.in", "set"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("no file of set is named as test#.in gives (-n names the tests)"));
}

TEST_F(PackTest, ForceReplacesOnlyAPackageThisToolWroteAndWhole) {
  MakeAnsweredSet(8, 40, "big", "big.tsv");
  MakeAnsweredSet(3, 400, "small", "small.tsv");
  ASSERT_EQ(Pack({"-q", "-l", "olympiad", "-o", "pkg", "-z", "pkg.zip", "-m", "big.tsv", "big"}).status, 0);
  const Files big = Tree("pkg");
  const std::string big_archive = Read("pkg.zip");
  const std::vector<std::string> small = {"-q", "-l", "olympiad", "-o", "pkg", "-z", "pkg.zip", "small"};

  const Outcome refused = Pack(small);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("pkg exists; nothing was written (--force replaces a package that tervalo-pack wrote)"));
  EXPECT_EQ(Tree("pkg"), big);

  std::vector<std::string> forced = small;
  forced.push_back("--force");
  ASSERT_EQ(Pack(forced).status, 0);
  // No test of the larger package is left behind.
  EXPECT_EQ(Tree("pkg").size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(Path("pkg/Test04")));
  EXPECT_EQ(Read("pkg/Test03/TERVALO.INP"), Read("small/03.in"));
  for (const Files& read : ReadArchive("pkg.zip")) EXPECT_EQ(read, Tree("pkg"));
  EXPECT_NE(Read("pkg.zip"), big_archive);

  std::filesystem::create_directory(Path("folder"));
  WriteFile("folder/x", "mine");
  WriteFile("other.zip", "PK\x03\x04 not one of its archives");
  const struct {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {"a file of the user's added to the package",
       [this] { WriteFile("pkg/problem.yaml", "name: x\n"); },
       {"-o", "pkg"},
       "pkg is no package that tervalo-pack wrote: it holds problem.yaml, which its tests.tsv does not list, and is "
       "not replaced; nothing was written"},
      {"a folder of the user's", [] {}, {"-o", "folder"}, "it holds no tests.tsv that tervalo-pack wrote"},
      {"an archive of another's", [] {}, {"-z", "other.zip"}, "it is no zip archive with a tests.tsv of its"},
      {"a file where the folder would go", [] {}, {"-o", "other.zip"}, "other.zip exists and is a file, not a folder"},
      {"a folder where the archive would go", [] {}, {"-z", "folder"}, "folder exists and is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    const Files before = Tree(".");
    std::vector<std::string> words = {"-f", "-l", "pairs", "small"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome outcome = Pack(words);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(Tree("."), before);
  }
}

TEST_F(PackTest, PathsThatWouldMixThePackageWithTheSetAreRefused) {
  std::filesystem::create_directories(Path("top"));
  std::filesystem::create_directories(Path("man"));
  MakeAnsweredSet(3, 9, "top/set", "man/set.tsv");
  const struct {
    std::vector<std::string> words;
    bool manifest;
    std::string said;
  } cases[] = {
      {{"--out", "top/set"}, true, "--out top/set is the set's folder"},
      {{"--out", "top/set/pkg"}, true, "--out top/set/pkg is inside the set's folder top/set"},
      {{"--out", "top"}, true, "--out top holds the set's folder top/set"},
      {{"--out", "man"}, true, "--out man holds the manifest man/set.tsv"},
      {{"--zip", "top/set/01.in"}, true, "--zip top/set/01.in is a file of the set in top/set"},
      {{"--zip", "top/set/03.ans"}, true, "--zip top/set/03.ans is a file of the set in top/set"},
      {{"--zip", "top/set/09.in"}, false, "--zip top/set/09.in is a file of the set in top/set"},
      {{"--zip", "top/set/../set/02.ans"}, false, "is a file of the set in top/set"},
      {{"--zip", "man/set.tsv"}, true, "--zip man/set.tsv is the set's manifest"},
      {{"--zip", "top/set"}, true, "--zip top/set is the set's folder"},
      {{"--out", "pkg", "--zip", "pkg/p.zip"}, true, "--zip pkg/p.zip is inside --out pkg"},
      {{"--out", "nowhere/pkg"}, true, "--out nowhere/pkg is in a folder that does not exist: "},
      {{"--out", "."}, true, "--out . does not end in a name"},
      {{"--out", ".tervalo-pack.x"}, true, "begins like the names tervalo-pack keeps beside a package"},
      {{"--out", std::string(228, 'p')}, true, "ends in a name longer than 227 bytes"},
#ifdef _WIN32
      // Windows takes a name in any case for the one on disk.
      {{"--out", "TOP\\Set\\pkg"}, true, "--out TOP\\Set\\pkg is inside the set's folder top/set"},
      {{"--zip", "Top/SET/01.IN"}, true, "--zip Top/SET/01.IN is a file of the set in top/set"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Files before = Tree(".");
    std::vector<std::string> words = {"-l", "kattis", "top/set"};
    if (c.manifest) words.insert(words.end(), {"-m", "man/set.tsv"});
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome outcome = Pack(words);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(outcome.err, HasSubstr("; nothing was written"));
    EXPECT_EQ(Tree("."), before);
    EXPECT_FALSE(std::filesystem::exists(Path("pkg")));
  }
}

TEST_F(PackTest, CommandLineHabitsOfTheOtherTools) {
  const struct {
    std::vector<std::string> words;
    std::string reason;
  } misuses[] = {
      {{"-o", "pkg", "set"}, "--layout is missing: olympiad, pairs, kattis or cms"},
      {{"-lpairs", "set"}, "neither --out DIR nor --zip FILE says where the package goes"},
      {{"-lpairs", "-opkg", "-qz"}, "-z needs a value"},
      {{"--layout=", "set"}, "the value of --layout is empty"},
      {{"-lolympiad", "-opkg", "--folder-name", "T##", "--force=yes", "set"}, "--force takes no value"},
  };
  for (const auto& c : misuses) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome outcome = Pack(c.words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Lines(outcome.err), (std::vector<std::string>{"tervalo-pack: " + c.reason,
                                                            "Try 'tervalo-pack --help' for more information."}));
  }
  const Outcome help = Pack({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tervalo-pack --layout LAYOUT (--out DIR | --zip FILE) [OPTIONS] FOLDER"));
  for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 79u) << line;
  EXPECT_THAT(Pack({"--version"}).out, HasSubstr("tervalo-pack 1."));
  EXPECT_FALSE(std::filesystem::exists(Path("pkg")));
  // Bundled flags and attached values, and a folder that starts with -.
  MakeAnsweredSet(2, 3, "-set");
  ASSERT_EQ(Pack({"-qlpairs", "-opkg", "--input-name=in#", "--", "-set"}).status, 0);
  EXPECT_EQ(Read("pkg/in02"), Read("-set/02.in"));
}

// 32,767 tests in the olympiad layout are 65,534 files, and with the index
// 65,535 entries: the archive needs the Zip64 records, and zip readers
// read it whole. The tests between the first and the last are links to one
// file, which a file system makes and removes faster than files of their
// own.
TEST_F(PackTest, TheLargestSetInTheOlympiadLayoutIsAZip64ArchiveThatReadersRead) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine each file made in a folder is compared with every name the folder holds, case aside: "
                  "the 65,534 files of the set take the best part of an hour; the other builds make them";
#endif
  std::filesystem::create_directory(Path("set"));
  WriteFile("set/1.in", test_file::Render(1));
  WriteFile("set/1.ans", "1\n");
  WriteFile("set/32767.in", test_file::Render(32767));
  WriteFile("set/32767.ans", "32767\n");
  for (int number = 2; number < 32767; ++number) {
    for (const char* ending : {".in", ".ans"}) {
      const std::string name = "set/" + std::to_string(number) + ending;
      std::error_code failed;
      std::filesystem::create_hard_link(Path(std::string("set/1") + ending), Path(name), failed);
      if (failed) std::filesystem::copy_file(Path(std::string("set/1") + ending), Path(name));
    }
  }
  const Outcome packed = Pack({"-l", "olympiad", "-z", "pkg.zip", "set"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_THAT(packed.err, HasSubstr("packed 32767 tests in the olympiad layout, 65535 files"));
  const std::string bytes = Read("pkg.zip");
  EXPECT_NE(bytes.find("PK\x06\x06"), std::string::npos);
  for (const std::vector<std::string>& names : ArchiveNames("pkg.zip")) {
    ASSERT_EQ(names.size(), 65535u);
    EXPECT_EQ(names.front(), "Test00001/TERVALO.INP");
    EXPECT_EQ(names[65533], "Test32767/TERVALO.OUT");
    EXPECT_EQ(names.back(), "tests.tsv");
  }
}

}  // namespace
