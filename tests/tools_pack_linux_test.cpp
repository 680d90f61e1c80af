// tervalo-pack where Linux shows more: kills and interrupts at chosen
// moments of a package on its way into place, FIFOs where it reads a file,
// links at the package's path and links another user planted on its way.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/pack_fixture.h"

namespace {

using ::testing::HasSubstr;

class LinuxPackTest : public PackTest {
 protected:
  std::string PackCommand(const std::string& words) const { return ShellCommand(PackProgram()) + " " + words; }
  // `words` run by strace with `strace`; the leak check of a build with
  // sanitizers, which does not run under a tracer, left out.
  int Traced(const std::string& strace, const std::string& words) {
    return Shell("ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null " + strace + " " + PackCommand(words));
  }
  // Which of the writes of `words` is the first to a file whose path holds
  // `marker`, as a run that is not killed shows: a build with sanitizers
  // writes more of its own.
  int WriteNumber(const std::string& words, const std::string& marker) {
    Shell("ASAN_OPTIONS=detect_leaks=0 strace -o writes -y -e trace=write " + PackCommand(words));
    std::istringstream writes(Read("writes"));
    int number = 0;
    for (std::string line; std::getline(writes, line);) {
      if (line.rfind("write(", 0) != 0) continue;
      ++number;
      if (line.find(marker) != std::string::npos) return number;
    }
    ADD_FAILURE() << "no write to " << marker << " in " << Read("writes");
    return 0;
  }

  // Afresh, the big set's package at pkg, in the olympiad layout, as a
  // folder or an archive; the small set's package, which replaces it, in
  // "new" the same way; and the trees of both.
  void MakeTwoPackages(const std::string& option) {
    for (const char* path : {"big", "small", "big.tsv", "small.tsv", "pkg", "new", "pkg.zip", "new.zip"}) {
      std::filesystem::remove_all(Path(path));
    }
    MakeAnsweredSet(8, 40, "big", "big.tsv");
    MakeAnsweredSet(3, 400, "small", "small.tsv");
    const std::string package = option == "-o" ? "pkg" : "pkg.zip";
    ASSERT_EQ(Pack({"-q", "-l", "olympiad", option, package, "big"}).status, 0);
    ASSERT_EQ(Pack({"-q", "-l", "olympiad", option, option == "-o" ? "new" : "new.zip", "small"}).status, 0);
    old_ = option == "-o" ? Tree("pkg") : Files{{"pkg.zip", Read("pkg.zip")}};
    new_ = option == "-o" ? Tree("new") : Files{{"pkg.zip", Read("new.zip")}};
  }
  // What stands at the package's path: the folder's files, or the archive.
  Files Package(const std::string& option) const {
    return option == "-o" ? Tree("pkg") : Files{{"pkg.zip", Read("pkg.zip")}};
  }

  Files old_;
  Files new_;
};

// Each moment of a --force run that replaces a package; the run is killed
// as it enters the system call, and leaves the old package or the new one
// whole. The next run finishes what it left, says so, and leaves nothing of
// its own.
TEST_F(LinuxPackTest, KilledAtAChosenMomentItLeavesTheOldPackageOrTheNewAndTheNextRunFinishes) {
  if (const std::string why = WhyNoKillAtAChosenMoment(); !why.empty()) GTEST_SKIP() << why;
  const std::string journal = Path(".tervalo-pack.pkg.journal");
  const std::string archive_journal = Path(".tervalo-pack.pkg.zip.journal");
  // What stands at the path once the run is killed, and once the next run
  // has finished what it left.
  enum class Left { kOld, kNone, kNew };
  const struct {
    const char* moment;
    std::string option;
    std::string strace;
    Left killed;
    std::string finished;
  } cases[] = {
      {"making the first test's folder", "-o", "-e trace=mkdir -e inject=mkdir:signal=KILL:when=2", Left::kOld,
       "its unfinished package"},
      {"saying the package is whole", "-o", "-P '" + journal + "' -e trace=write -e inject=write:signal=KILL:when=2",
       Left::kOld, "its unfinished package"},
      {"moving the old package aside", "-o", "-e trace=renameat2 -e inject=renameat2:signal=KILL:when=1", Left::kOld,
       "its unfinished package"},
      {"moving the new package into place", "-o", "-e trace=renameat2 -e inject=renameat2:signal=KILL:when=2",
       Left::kNone, "its package, now in place, and the one it replaced"},
      {"removing the old package", "-o", "-e trace=unlinkat -e inject=unlinkat:signal=KILL:when=3", Left::kNew,
       "the package it replaced, left aside"},
      {"removing its journal", "-o", "-e trace=unlink -P '" + journal + "' -e inject=unlink:signal=KILL:when=1",
       Left::kNew, "its journal"},
      {"writing the archive", "-z", "", Left::kOld, "its unfinished package"},
      {"placing the archive", "-z", "-e trace=rename -e inject=rename:signal=KILL:when=1", Left::kOld,
       "its unfinished package"},
      {"removing the archive's journal", "-z",
       "-e trace=unlink -P '" + archive_journal + "' -e inject=unlink:signal=KILL:when=1", Left::kNew, "its journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    MakeTwoPackages(c.option);
    const std::string package = c.option == "-o" ? "pkg" : "pkg.zip";
    const std::string words = "-q --force -l olympiad " + c.option + " " + package + " small";
    std::string strace = c.strace;
    if (strace.empty()) {
      // The first write of the archive under its name of its own.
      const int number = WriteNumber(words, ".tervalo-pack.pkg.zip.new-");
      MakeTwoPackages(c.option);
      strace = "-e trace=write -e inject=write:signal=KILL:when=" + std::to_string(number);
    }
    EXPECT_EQ(Traced(strace, words), 128 + SIGKILL);
    if (c.killed == Left::kNone) {
      EXPECT_FALSE(std::filesystem::exists(Path(package)));
    } else {
      EXPECT_EQ(Package(c.option), c.killed == Left::kOld ? old_ : new_);
    }
    // A run that changes nothing finishes what the killed one left.
    const Outcome next = Pack({"-l", "olympiad", c.option, package, "small"});
    EXPECT_EQ(next.status, 1);
    EXPECT_THAT(next.err, HasSubstr("cleaned up after an earlier run on " + package + ": " + c.finished));
    EXPECT_THAT(next.err, HasSubstr(package + " exists; nothing was written"));
    EXPECT_EQ(Package(c.option), c.killed == Left::kOld ? old_ : new_);
    EXPECT_TRUE(PackDebris(".").empty()) << ::testing::PrintToString(PackDebris("."));
  }
}

// An interrupt stops the run after the file it is writing, and leaves the
// package that was there, or none, and nothing of its own.
TEST_F(LinuxPackTest, AnInterruptLeavesThePackageThatWasThereOrNone) {
  if (const std::string why = WhyNoKillAtAChosenMoment(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* moment;
    std::string option;
    std::string strace;
    int signal;
  } cases[] = {
      {"SIGINT while the folder is made", "-o", "-e trace=mkdir -e inject=mkdir:signal=INT:when=3", SIGINT},
      {"SIGTERM as the archive is begun", "-z",
       "-P '" + Path(".tervalo-pack.pkg.zip.journal") + "' -e trace=write -e inject=write:signal=TERM:when=1", SIGTERM},
      {"SIGHUP while the set is read", "-o", "-P small/02.in -e trace=openat -e inject=openat:signal=HUP:when=1",
       SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    MakeTwoPackages(c.option);
    const std::string package = c.option == "-o" ? "pkg" : "pkg.zip";
    EXPECT_EQ(Traced(c.strace, "--force -l olympiad " + c.option + " " + package + " small 2> err"), 128 + c.signal);
    EXPECT_THAT(Read("err"), HasSubstr("interrupted by SIG"));
    EXPECT_THAT(Read("err"), HasSubstr("; nothing was written"));
    EXPECT_EQ(Package(c.option), old_);
    EXPECT_TRUE(PackDebris(".").empty()) << ::testing::PrintToString(PackDebris("."));
    std::filesystem::remove_all(Path(package));
    ASSERT_EQ(Traced(c.strace, "-q -l olympiad " + c.option + " " + package + " small 2> err"), 128 + c.signal);
    EXPECT_FALSE(std::filesystem::exists(Path(package)));
    EXPECT_TRUE(PackDebris(".").empty()) << ::testing::PrintToString(PackDebris("."));
  }
}

TEST_F(LinuxPackTest, FifosWhereItReadsAFileAndLinksAtThePackagesPathAreRefused) {
  MakeAnsweredSet(3, 8);
  ASSERT_EQ(Pack({"-q", "-l", "pairs", "-o", "pkg", "-z", "pkg.zip", "set"}).status, 0);
  std::filesystem::create_directory_symlink(Path("pkg"), Path("link"));
  std::filesystem::create_symlink(Path("pkg.zip"), Path("link.zip"));
  std::filesystem::create_symlink(Path("set/02.ans"), Path("answer.zip"));
  const struct {
    const char* what;
    std::function<void()> setup;
    std::string words;
    int status;
    std::string said;
  } cases[] = {
      {"a FIFO as a test",
       [this] {
         std::filesystem::remove(Path("set/02.in"));
         ASSERT_EQ(mkfifo(Path("set/02.in").c_str(), 0644), 0);
       },
       "-l pairs -o out set", 1, "the test set/02.in is not a regular file"},
      {"a FIFO as an answer",
       [this] {
         std::filesystem::remove(Path("set/03.ans"));
         ASSERT_EQ(mkfifo(Path("set/03.ans").c_str(), 0644), 0);
       },
       "-l pairs -o out set", 1, "set/03.ans is not a regular file"},
      {"a device as the manifest", [] {}, "-l pairs -o out -m /dev/zero set", 2,
       "cannot read the manifest /dev/zero: it is not a regular file"},
      {"a link to a folder package", [] {}, "-f -l pairs -o link set", 1,
       "link exists and is a link or a special file, which is not replaced"},
      {"a link to an archive", [] {}, "-f -l pairs -z link.zip set", 1,
       "link.zip exists and is a link or a special file, which is not replaced"},
      {"a link to an answer of the set", [] {}, "-f -l pairs -z answer.zip set", 2,
       "--zip answer.zip is a file of the set in set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"set", "set.tsv"}) std::filesystem::remove_all(Path(path));
    MakeAnsweredSet(3, 8);
    c.setup();
    // `timeout` turns a run that waits for a FIFO's writer into a failure, not a hang.
    const int status = Shell("timeout 60 " + PackCommand(c.words) + " 2> err");
    EXPECT_EQ(status, c.status);
    EXPECT_THAT(Read("err"), HasSubstr(c.said));
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    EXPECT_TRUE(PackDebris(".").empty()) << ::testing::PrintToString(PackDebris("."));
  }
}

TEST_F(LinuxPackTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a link of another user's and follow it as root";
  MakeAnsweredSet(2, 8);
  ASSERT_EQ(Shell("mkdir -m 1777 shared && mkdir -m 700 rootonly && ln -s '" + Path("rootonly") +
                  "' shared/t && chown -h 65534 shared/t"),
            0);
  for (const std::string words : {"-l pairs -o shared/t/pkg set", "-l pairs -z shared/t/pkg.zip set"}) {
    SCOPED_TRACE(words);
    const Outcome outcome = {Shell(PackCommand(words) + " 2> err"), "", Read("err")};
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("goes through shared/t, a link that another user made in shared, a folder "
                                       "everyone may write: it is not followed; nothing was written"));
    EXPECT_TRUE(Names("rootonly").empty());
  }
}

}  // namespace
