// The tools where Linux shows more: an interrupt in the middle of a batch, a
// file system that fills up, a mount in the scratch folder, a FIFO handed to
// the checker; and the hostile uses that only Linux shows: FIFOs and devices
// where a file is read, kills at chosen moments, signals, planted links in a
// shared folder, limits on file size and descriptors, a closed standard
// error.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_fixture.h"
#include "tools/test_file/test_file.h"

namespace {

// Waits until `done`, for a minute at most.
void WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

using ::testing::HasSubstr;
using ::testing::Not;

class LinuxToolTest : public ToolTest {
 protected:
  std::string Quoted(const std::string& word) const { return "'" + word + "'"; }
  std::string PrepareCommand(const std::string& words) const { return Quoted(PrepareProgram()) + " " + words; }
  // Which of the writes of the shell command `command` is the first to a
  // file whose path holds `name`, as a run that is not killed shows (a
  // build with sanitizers writes more of its own); 0 for none.
  int NumberOfTheFirstWriteTo(const std::string& command, const std::string& name) {
    Shell("strace -o writes -y -e trace=write " + command);
    std::istringstream writes(Read("writes"));
    int number = 0;
    for (std::string line; std::getline(writes, line);) {
      if (line.rfind("write(", 0) != 0) continue;
      ++number;
      if (line.find(name) != std::string::npos) return number;
    }
    return 0;
  }
  std::string StandInCommand(const std::string& mode, const std::string& words) const {
    return "TERVALO_STAND_IN=" + mode + " " + PrepareCommand("-g " + Quoted(StandInGenerator()) + " " + words);
  }

  // The folder "own" of the test directory, for a user whom permissions
  // bind: as root, given to nobody, who runs the tool there; as any other
  // user, theirs already.
  void MakeOwnFolder() {
    std::filesystem::create_directory(Path("own"));
    if (geteuid() == 0) {
      ASSERT_EQ(chown(Path("own").c_str(), 65534, 65534), 0);
    }
  }
  // Gives `path` in "own", and all in it, to its user.
  void GiveToOwnUser(const std::string& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(Shell("chown -R 65534:65534 " + Quoted(path)), 0);
    }
  }
  // Copies tervalo-prepare, and the generator beside it, where the user of
  // "own" can reach them: the words that start the copy from a shell, or
  // empty and why that user cannot run it in `*why_not`. Behind the
  // emulator the generator beside it is a script that starts the emulator,
  // as in the build's emulated/bin/.
  std::string CopyPrepareForOwnUser(std::string* why_not) {
    const std::string prepare = CopyForEveryone(PrepareBuilt(), "tervalo-prepare");
    std::vector<std::string> copies{prepare};
    if (Emulator().empty()) {
      copies.push_back(CopyForEveryone(Generator(), "tervalo-gen"));
    } else {
      copies.push_back(CopyForEveryone(Generator(), "tervalo-gen.program"));
      WriteFile("tervalo-gen.sh", "#!/bin/sh\nexec " + ShellCommand(copies.back()) + " \"$@\"\n");
      copies.push_back(CopyForEveryone(Path("tervalo-gen.sh"), "tervalo-gen"));
    }
    *why_not = BoundUserProblem(copies);
    return why_not->empty() ? AsBoundUser() + ShellCommand(prepare) : "";
  }
  // tervalo-prepare, started by `prepare`, with the shell words `words` in
  // "own", as its user; what it makes there is that user's.
  Outcome PrepareInOwnFolder(const std::string& prepare, const std::string& words) {
    Outcome outcome;
    outcome.status = Shell("cd own && " + prepare + " " + words + " > ../tool.out 2> ../tool.err");
    outcome.out = Read("tool.out");
    outcome.err = Read("tool.err");
    return outcome;
  }
};

TEST_F(ToolTest, InterruptStopsAfterTheCurrentFileAndResumeCompletesTheSet) {
  StartedProgram batch(ToolLaunch({"3000", "out"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Names("out").size() < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  batch.Interrupt();
  const Outcome interrupted = batch.Wait();
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_THAT(interrupted.err, HasSubstr("--resume makes the rest"));
  const std::vector<std::string> left = Names("out");
  ASSERT_LT(left.size(), 3000u) << "the batch ended before the interrupt";
  for (const std::string& name : left) EXPECT_NE(name[0], '.') << "left behind: " << name;
  ExpectDistinctValidFiles("out", left);

  const Outcome resumed = Prepare({"-q", "--resume", "3000", "out"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const std::vector<std::string> names = Names("out");
  EXPECT_EQ(names.size(), 3000u);
  ExpectDistinctValidFiles("out", names);
}

TEST_F(ToolTest, FullFileSystemLeavesNoBrokenFileUnderAFinalName) {
  // A small file system of the test's own: as root it mounts one; otherwise
  // it tries a user namespace, where an unprivileged user may mount.
  if (const std::string why = MountNamespaceProblem(); !why.empty()) GTEST_SKIP() << why;
  std::filesystem::create_directory(Path("small"));
  // Everything is read inside the namespace: its mount goes with it.
  WriteFile("fill.sh", "mount -t tmpfs -o size=32k tmpfs small || exit 1\n" + PrepareProgram() +
                           " -q 40 small/out > tool.out 2> tool.err\n"
                           "echo $? > tool.status\n"
                           "for f in small/out/*; do " +
                           CheckProgram() +
                           " \"$f\" 2>> check.err || echo \"$f\"; done > broken\n"
                           "ls -a small/out > names\n");
  ASSERT_EQ(Shell(InMountNamespace("sh fill.sh")), 0);
  EXPECT_EQ(Read("tool.status"), "1\n");
  EXPECT_THAT(Read("tool.err"), HasSubstr("failed on test"));
  EXPECT_THAT(Read("tool.err"), HasSubstr("EInOutError : Disk Full"));
  EXPECT_EQ(Read("broken"), "") << Read("check.err");
  // The files made before the disk filled, and nothing else: no scratch
  // folder, no lock.
  const std::vector<std::string> names = Lines(Read("names"));
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  for (size_t i = 2; i < names.size(); ++i) EXPECT_NE(names[i][0], '.') << names[i];
}

TEST_F(ToolTest, ManifestPathThroughABindMountOfTheFolderIsRefused) {
  if (const std::string why = MountNamespaceProblem(); !why.empty()) GTEST_SKIP() << why;
  WriteFile("bind.sh", "mkdir t t2 && mount --bind t t2 || exit 1\n" + PrepareProgram() +
                           " -q -m t2/02.in 3 t > tool.out 2> tool.err\n"
                           "echo $? > tool.status\n"
                           "ls -A t > names\n");
  ASSERT_EQ(Shell(InMountNamespace("sh bind.sh")), 0);
  EXPECT_EQ(Read("tool.status"), "2\n");
  EXPECT_THAT(Read("tool.err"), HasSubstr("the manifest t2/02.in is a file of the set in t; nothing was written"));
  EXPECT_EQ(Read("names"), "");
}

TEST_F(ToolTest, AFolderMountedInTheScratchFolderIsNamedAndLeftWhole) {
  if (!Emulator().empty()) {
    GTEST_SKIP() << "qemu-user does not pass statx's mount id through, so a bind mount of the same file system "
                    "cannot be told from a folder under it; the native build tests it";
  }
  if (const std::string why = MountNamespaceProblem(); !why.empty()) GTEST_SKIP() << why;
  // A bind mount: the same file system, so the same device, as the scratch
  // folder the generator mounts it in.
  std::filesystem::create_directories(Path("victim/read-only"));
  WriteFile("victim/kept", "kept");
  std::filesystem::permissions(Path("victim/read-only"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  WriteFile("bind-gen.sh", "#!/bin/sh\nmkdir x && mount --bind ../../../victim x || exit 1\nexec " +
                               ShellCommand(Generator()) + " \"$@\"\n");
  std::filesystem::permissions(Path("bind-gen.sh"), std::filesystem::perms::owner_all);
  WriteFile("bind.sh", PrepareProgram() +
                           " -q -g ./bind-gen.sh 1 out > tool.out 2> tool.err\n"
                           "echo $? > tool.status\n"
                           "umount out/.tervalo-prepare-scratch-*/run-*/x || { cat tool.err; exit 1; }\n" +
                           PrepareProgram() +
                           " -q --resume 1 out 2> next.err\n"
                           "echo $? > next.status\n"
                           "ls -A out > names\n");
  ASSERT_EQ(Shell(InMountNamespace("sh bind.sh")), 0);
  EXPECT_EQ(Read("tool.status"), "0\n");
  EXPECT_THAT(Read("tool.err"), HasSubstr("cannot remove out/.tervalo-prepare-scratch-"));
  EXPECT_THAT(Read("tool.err"), HasSubstr("/x: another file system is mounted there; out/.tervalo-prepare-scratch-"));
  EXPECT_EQ(Read("victim/kept"), "kept");
  EXPECT_EQ(std::filesystem::status(Path("victim/read-only")).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  // Once it is unmounted, the next run removes what stayed.
  EXPECT_EQ(Read("next.status"), "0\n") << Read("next.err");
  EXPECT_EQ(Read("names"), "01.in\n");
}

TEST_F(ToolTest, CheckerDoesNotWaitForAFifoWithoutAWriter) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  // `timeout` turns a checker that waits for a writer into a failure, not a hang.
  EXPECT_EQ(Shell("timeout 60 " + CheckProgram() + " fifo 2> err"), 1);
  EXPECT_THAT(Read("err"), HasSubstr("fifo: byte offset 0 (line 1, column 1): expected the count"));
}

TEST_F(LinuxToolTest, FifosAndDevicesWhereTervaloPrepareReadsAFileNeverBlockIt) {
  MakeSet(3);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::ofstream(Path("sparse.tsv"));
  ASSERT_EQ(truncate(Path("sparse.tsv").c_str(), 4'000'000'000LL), 0);
  ExpectOddFilesRefused({
      // No manifest, whatever the mode: status 2.
      {"a FIFO to verify by", [] {}, "", {"--verify", "fifo", "out"}, 2, "manifest fifo: it is not a regular file"},
      {"a FIFO to replay", [] {}, "", {"--replay", "fifo", "copy"}, 2, "manifest fifo: it is not a regular file"},
      {"a device to replay", [] {}, "", {"--replay", "/dev/zero", "copy"}, 2, "/dev/zero: it is not a regular file"},
      {"a device to verify by", [] {}, "", {"--verify", "/dev/null", "out"}, 2, "/dev/null: it is not a regular file"},
      {"a device as the manifest",
       [] {},
       "",
       {"-q", "--resume", "-m", "/dev/null", "3", "out"},
       2,
       "manifest /dev/null: it is not a regular file; nothing was written"},
      {"4 GB to verify by", [] {}, "", {"--verify", "sparse.tsv", "out"}, 2, "sparse.tsv is too big for a manifest"},
      {"a FIFO among the files",
       [this] {
         std::filesystem::remove(Path("out/02.in"));
         ASSERT_EQ(mkfifo(Path("out/02.in").c_str(), 0644), 0);
       },
       "",
       {"--verify", "set.tsv", "out"},
       1,
       "out/02.in: not a regular file"},
      {"a FIFO to resume", [] {}, "", {"--resume", "3", "out"}, 1, "out/02.in exists and is not a file"},
      {"a FIFO as the manifest",
       [] {},
       "",
       {"-q", "-m", "fifo", "3", "out"},
       2,
       "fifo: it is not a regular file; nothing was written"},
      {"4 GB among the files",
       [this] {
         std::filesystem::remove(Path("out/02.in"));
         std::ofstream(Path("out/02.in"));
         ASSERT_EQ(truncate(Path("out/02.in").c_str(), 4'000'000'000LL), 0);
       },
       "",
       {"--verify", "set.tsv", "out"},
       1,
       "out/02.in: too big to be a test file"},
      {"the generator's output a FIFO", [] {}, "fifo", {"3", "gen"}, 1, "gen/.tervalo-prepare-scratch-"},
      {"the generator's output a device", [] {}, "device", {"3", "gen"}, 1, "/TERVALO.INP, is not a regular file"},
  });
  EXPECT_TRUE(Debris("out").empty());
  // The checker reads no more of one than a verdict needs: invalid; and no
  // terminal but its standard input, which no end of file ends.
  const struct {
    std::string path;
    int status;
    std::string said;
  } devices[] = {
      {"sparse.tsv", 1, "sparse.tsv: byte offset 0"},
      {"/dev/zero", 1, "/dev/zero: byte offset 0"},
      {"/dev/ptmx", 2, "cannot read /dev/ptmx: it is a terminal, not a file"},
  };
  for (const auto& c : devices) {
    SCOPED_TRACE(c.path);
    if (access(c.path.c_str(), R_OK) != 0 && c.path[0] == '/') continue;  // a device this machine lacks
    const Outcome checked = Check({c.path});
    EXPECT_EQ(checked.status, c.status);
    EXPECT_THAT(checked.err, HasSubstr(c.said));
  }
}

TEST_F(LinuxToolTest, KilledAtAChosenMomentResumesToAVerifiedSet) {
  if (const std::string why = WhyNoKillAtAChosenMoment(); !why.empty()) GTEST_SKIP() << why;
  const std::string journal = Path("out/.tervalo-prepare.journal");
  const int first_lines = NumberOfTheFirstWriteTo(PrepareCommand("-q -m set.tsv 8 out"), ".tervalo-prepare-journal-");
  ASSERT_GT(first_lines, 0) << Read("writes");
  const struct {
    const char* moment;
    std::string strace;
    size_t placed;
  } cases[] = {
      // The journal's first lines, whole under a name of their own, then
      // renamed: its first renameat2.
      {"writing the journal's first lines",
       "-e trace=write -e inject=write:signal=KILL:when=" + std::to_string(first_lines), 0},
      {"placing the journal", "-e trace=renameat2 -e inject=renameat2:signal=KILL:when=1", 0},
      // The journal's second line names the file that shows the
      // manifest's folder can be written.
      {"the journal placed", "-P " + Quoted(journal) + " -e trace=write -e inject=write:signal=KILL:when=1", 0},
      {"removing that file", "-e trace=unlinkat -e inject=unlinkat:signal=KILL:when=1", 0},
      {"recording file 6, not yet placed",
       "-P " + Quoted(journal) + " -e trace=write -e inject=write:signal=KILL:when=7", 5},
      {"placing file 4", "-e trace=renameat2 -e inject=renameat2:signal=KILL:when=5", 3},
      {"placing the manifest", "-e trace=renameat -e inject=renameat:signal=KILL:when=1", 8},
  };
  const auto temporaries = [this] {
    std::vector<std::string> found;
    for (const std::string& name : Names(".")) {
      if (name.rfind("set.tsv.", 0) == 0) found.push_back(name);
    }
    return found;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    EXPECT_EQ(Shell("strace -o /dev/null " + c.strace + " " + PrepareCommand("-q -m set.tsv 8 out")), 128 + SIGKILL);
    EXPECT_EQ(Names("out").size() - Debris("out").size(), c.placed);
    const Outcome resumed = Prepare({"--resume", "-m", "set.tsv", "8", "out"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, HasSubstr("cleaned up what an earlier run left in out: its lock"));
    if (c.placed > 0) {
      EXPECT_THAT(resumed.err, HasSubstr("files kept               " + std::to_string(c.placed)));
    }
    EXPECT_TRUE(Debris("out").empty());
    EXPECT_TRUE(temporaries().empty()) << ::testing::PrintToString(temporaries());
    ExpectVerified("set.tsv", "out", 8);
  }
}

TEST_F(LinuxToolTest, KilledWhileKeepingARecordAsideLeavesNoKeptFileCutShort) {
  if (const std::string why = WhyNoKillAtAChosenMoment(); !why.empty()) GTEST_SKIP() << why;
  // A killed run's journal names set.tsv, which holds no manifest since:
  // the next run on a keeps the rows aside, and is killed as it does.
  const auto set_up = [this] {
    for (const char* path : {"a", "a.tsv", "writes"}) std::filesystem::remove_all(Path(path));
    ASSERT_EQ(Prepare({"-q", "-m", "a.tsv", "--from-tick", "100", "2", "a"}).status, 0);
    const std::string rows = Read("a.tsv").substr(Read("a.tsv").find('\n') + 1);
    WriteFile("a/.tervalo-prepare.journal", "tervalo-prepare journal\t" + Path("set.tsv") + "\n" + rows);
    WriteFile("set.tsv", "notes\n");
  };
  const std::string keep = PrepareCommand("-q --resume 2 a");
  // Which of the run's writes is the first of the rows (a build with
  // sanitizers writes more of its own, and its leak check, which does not
  // run under a tracer, ends it with 1).
  set_up();
  const int rows_written = NumberOfTheFirstWriteTo(keep, ".tervalo-prepare-keeping-");
  ASSERT_GT(rows_written, 0) << Read("writes");
  const struct {
    const char* moment;
    std::string strace;
  } cases[] = {
      {"writing the rows", "-e trace=write -e inject=write:signal=KILL:when=" + std::to_string(rows_written)},
      {"placing them", "-e trace=renameat2 -e inject=renameat2:signal=KILL:when=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    set_up();
    EXPECT_EQ(Shell("strace -o /dev/null " + c.strace + " " + keep), 128 + SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(Path("a/.tervalo-prepare.journal.kept-1")));
    const Outcome next = Prepare({"--resume", "2", "a"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.err, HasSubstr("rows it was keeping aside, unfinished, in a/.tervalo-prepare-keeping-"));
    EXPECT_THAT(next.err, HasSubstr("; its 2 rows are kept in a/.tervalo-prepare.journal.kept-1, a manifest"));
    EXPECT_EQ(Debris("a"), std::vector<std::string>{".tervalo-prepare.journal.kept-1"});
    EXPECT_EQ(Read("set.tsv"), "notes\n");
    ExpectVerified("a/.tervalo-prepare.journal.kept-1", "a", 2);
  }
}

// Two batches that end at once on one manifest: its lock lets one at a time
// read it last and rename its record into place, so that the second finds
// the first's record there and keeps its own aside. strace holds the
// first's rename back 1.5 s while the second ends.
TEST_F(LinuxToolTest, TwoBatchesThatEndAtOnceOnOneManifestLoseNoRecord) {
  if (const std::string why = WhyNoKillAtAChosenMoment(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    std::function<void()> setup;
    std::string first;  // its words
    const char* call;   // the system call that places the manifest
    int rename;         // which of those calls it is
  } cases[] = {
      // A manifest named on the command line is placed from its folder,
      // held.
      {"a batch's record", [] {}, "-q -m shared.tsv --from-tick 0 3 a", "renameat", 1},
      // Its journal taken over from the set's folder, held, and the
      // manifest that the journal names placed by its path.
      {"the record a killed run left",
       [this] {
         ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "-m", "a.tsv", "3", "a"}).status, 0);
         const std::string rows = Read("a.tsv").substr(Read("a.tsv").find('\n') + 1);
         WriteFile("a/.tervalo-prepare.journal", "tervalo-prepare journal\t" + Path("shared.tsv") + "\n" + rows);
       },
       "-q --resume 3 a", "rename", 1},
  };
  const std::string lock = Path("shared.tsv.tervalo-prepare.lock");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"a", "b", "a.tsv", "shared.tsv", "first.status"}) std::filesystem::remove_all(Path(path));
    c.setup();
    // A leak check does not run under a tracer: a build with sanitizers
    // would end with 1 for it.
    ASSERT_EQ(Shell("(ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e trace=" + std::string(c.call) +
                    " -e inject=" + c.call + ":delay_enter=1500000:when=" + std::to_string(c.rename) + " " +
                    PrepareCommand(c.first) + " 2> first.err; echo $? > first.status) &"),
              0);
    // Held, not only made: the first may make the lock's file and be slow
    // to take the lock (a loaded machine, a traced process).
    const auto held = [&lock] {
      const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(fd);  // a lock the probe took goes with its descriptor
      return taken;
    };
    WaitFor([&] { return held() || std::filesystem::exists(Path("first.status")); });
    ASSERT_TRUE(held()) << Read("first.err");
    const Outcome second = Prepare({"-q", "-m", "shared.tsv", "--from-tick", "1000000", "3", "b"});
    WaitFor([&] { return !Read("first.status").empty(); });
    EXPECT_EQ(Read("first.status"), "0\n") << Read("first.err");
    ExpectVerified("shared.tsv", "a", 3);
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.err, HasSubstr("shared.tsv now holds the record of another set, placed there while the batch "
                                      "ran; the record of this set is kept in b/.tervalo-prepare.journal.kept-1"));
    ExpectVerified("b/.tervalo-prepare.journal.kept-1", "b", 3);
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

// Why what a generator leaves in a session of its own is not found under
// the emulator.
constexpr const char* kNoSubreaperUnderQemu =
    "qemu-user does not make a program the subreaper of its descendants (PR_SET_CHILD_SUBREAPER), so a process "
    "a generator leaves in a session of its own is not handed to tervalo-prepare there";

TEST_F(LinuxToolTest, SignalsEndTheBatchAfterTheCurrentRunWithTheirStatus) {
  const struct {
    int signal;
    bool to_the_generator_too;
    const char* mode;
  } cases[] = {
      {SIGINT, false, "hang:3"},
      {SIGTERM, false, "hang:3"},
      {SIGHUP, false, "hang:3"},
      {SIGQUIT, false, "hang:3"},
      {SIGXCPU, false, "hang:3"},
      {SIGINT, true, "hang:3"},
      {SIGUSR1, false, "hang:3"},
      {SIGUSR2, false, "hang:3"},
      {SIGALRM, false, "hang:3"},
      {SIGVTALRM, false, "hang:3"},
      {SIGPROF, false, "hang:3"},
      {SIGPWR, false, "hang:3"},
      {SIGRTMIN, false, "hang:3"},
      {SIGRTMAX, false, "hang:3"},
      // A generator that has left its process group is stopped all the same.
      {SIGTERM, false, "leave-group:3"},
  };
  for (const auto& c : cases) {
    if (c.signal == SIGRTMAX && !Emulator().empty()) {
      std::cout << "SIGRTMAX skipped: qemu-user keeps the last real-time signal for itself\n";
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "signal " << c.signal << (c.to_the_generator_too ? " to both" : "") << ", "
                                      << c.mode);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    std::string pid;
    auto batch = StartUntilARunHangs({"-m", "set.tsv", "5", "out"}, c.mode, &pid);
    const pid_t generator = std::stoi(pid);
    batch->Signal(c.signal);
    if (c.to_the_generator_too) kill(generator, c.signal);
    const Outcome stopped = batch->Wait();
    EXPECT_EQ(stopped.status, 128 + c.signal);
    EXPECT_THAT(stopped.err, HasSubstr("interrupted with 2 of 5 files in out, each complete"));
    EXPECT_THAT(stopped.err, Not(HasSubstr("failed on test")));
    EXPECT_TRUE(Debris("out").empty());
    const std::string stat = Read("/proc/" + std::to_string(generator) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "the generator still runs: " << stat;
    const std::vector<std::string> rows = Lines(Read("set.tsv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Prepare({"--verify", "set.tsv", "out"}).status, 0);
  }
}

TEST_F(LinuxToolTest, ASignalFromTheGeneratorIsNoInterrupt) {
  const auto signalling = [](const char* mode, int signal) { return mode + std::to_string(signal) + ":2"; };
  const struct {
    std::string mode;
    int status;
    std::string said;
  } cases[] = {
      {"sigterm-tool:2", 1, "the generator sent SIGTERM to tervalo-prepare on test 2"},
      {"sigint-from-child:2", 1, "the generator sent SIGINT to tervalo-prepare on test 2"},
      {signalling("signal-tool-", SIGUSR1), 1, "the generator sent SIGUSR1 to tervalo-prepare on test 2"},
      {signalling("signal-tool-", SIGRTMIN), 1, "the generator sent SIGRTMIN to tervalo-prepare on test 2"},
      // From a process it left in a session of its own, out of its group.
      {signalling("leave-session-", SIGTERM), 1, "the generator sent SIGTERM to tervalo-prepare on test 2"},
      // With a sender it forged (sigqueue), which no one vouches for, or
      // sent by the kernel for the output it made the tool's (F_SETOWN and
      // O_ASYNC), as SIGIO or as a signal it chose (F_SETSIG): no one's.
      {"sigqueue-tool-" + std::to_string(SIGTERM) + ":2", 0, ""},
      {"sigio-0:2", 0, ""},
      {"sigio-" + std::to_string(SIGTERM) + ":2", 0, ""},
      // A stop, which no one would continue, is ignored: the batch goes on.
      {signalling("signal-tool-", SIGTSTP), 0, ""},
  };
  for (const auto& c : cases) {
    if (c.mode.rfind("leave-session-", 0) == 0 && !Emulator().empty()) {
      std::cout << c.mode << " skipped: " << kNoSubreaperUnderQemu << '\n';
      continue;
    }
    SCOPED_TRACE(c.mode);
    std::filesystem::remove_all(Path("out"));
    const Outcome outcome = PrepareWithStandIn(c.mode, {"-q", "3", "out"});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(outcome.err, Not(HasSubstr("interrupted")));
    EXPECT_TRUE(Debris("out").empty());
    if (c.status == 0) ExpectDistinctValidFiles("out", {"01.in", "02.in", "03.in"});
  }
}

// A signal ignored when the tool starts stays ignored (nohup, a background
// job of a script), and SIGIO is nobody's interrupt: the batch goes on.
TEST_F(LinuxToolTest, SignalsIgnoredAtTheStartAndSigioLeaveTheBatchGoingOn) {
  const struct {
    const char* what;
    const char* ignored;
    int signal;
  } cases[] = {
      {"a hang-up under nohup", "HUP", SIGHUP},
      {"Ctrl-C to a background job of a script", "INT", SIGINT},
      {"SIGIO", "", SIGIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"tool.pid", "status"}) std::filesystem::remove(Path(path));
    std::filesystem::remove_all(Path("out"));
    // The shell's number is the tool's once it runs it with exec.
    WriteFile("ignoring.sh", (*c.ignored != '\0' ? std::string("trap '' ") + c.ignored + "\n" : std::string()) +
                                 "echo $$ > tool.pid\nexec env " + StandInCommand("slow", "-q 4 out") + "\n");
    Shell("(sh ignoring.sh > tool.out 2> tool.err; echo $? > status) &");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((Names("out").empty() || Read("tool.pid").empty()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(Read("tool.pid").empty());
    kill(std::stoi(Read("tool.pid")), c.signal);
    while (Read("status").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Read("status"), "0\n") << Read("tool.err");
    EXPECT_EQ(Names("out"), (std::vector<std::string>{"01.in", "02.in", "03.in", "04.in"}));
  }
}

// Whatever the tool inherited (a shell with a job that ends in exec hands
// the tool its job as a child), what a generator leaves in a session of its
// own is killed by the end of its run, before its file is read, and what
// it sends is the generator's.
TEST_F(LinuxToolTest, WhatAGeneratorLeavesInASessionOfItsOwnNeverOutlivesItsRun) {
  if (!Emulator().empty()) GTEST_SKIP() << kNoSubreaperUnderQemu;
  const struct {
    const char* what;
    bool inherited;
    std::string mode;
    int status;
    std::string said;
  } cases[] = {
      {"a process that writes into the placed file", false, "leave-writing", 0, ""},
      {"the same, by a tool with a child at its start", true, "leave-writing", 0, ""},
      {"a process that sends SIGTERM, by a tool with a child at its start", true,
       "leave-session-" + std::to_string(SIGTERM) + ":2", 1, "the generator sent SIGTERM to tervalo-prepare on test 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"left.pid", "sleeper.pid"}) std::filesystem::remove(Path(path));
    std::filesystem::remove_all(Path("k1"));
    const std::string job = c.inherited ? "sleep 20 & echo $! > sleeper.pid\nexec " : "exec ";
    const int status =
        Shell(job + "env TERVALO_STAND_IN_PID=left.pid " + StandInCommand(c.mode, "-q 30 k1") + " 2> tool.err");
    EXPECT_EQ(status, c.status) << Read("tool.err");
    EXPECT_THAT(Read("tool.err"), HasSubstr(c.said));
    if (c.status == 0) ExpectDistinctValidFiles("k1", Names("k1"));
    EXPECT_EQ(Names("k1").size(), c.status == 0 ? 30u : 1u);
    for (const std::string& pid : Lines(Read("left.pid"))) {
      const std::string stat = Read("/proc/" + pid + "/stat");
      EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "the process left still runs: " << stat;
    }
    // The user's job is the user's.
    if (c.inherited) {
      const std::string sleeper = Read("sleeper.pid");
      ASSERT_FALSE(sleeper.empty());
      EXPECT_NE(Read("/proc/" + std::to_string(std::stoi(sleeper)) + "/stat"), "") << "the user's job was killed";
      kill(std::stoi(sleeper), SIGKILL);
    }
  }
}

// The supervisor of the tool's runs ends with it, and kills what a run
// started first, in its group or in a session of its own.
TEST_F(LinuxToolTest, AToolKilledWithSigkillLeavesNoGeneratorRunning) {
  for (const char* mode : {"hang:2", "leave-session-hang:2"}) {
    if (std::string(mode) == "leave-session-hang:2" && !Emulator().empty()) {
      std::cout << mode << " skipped: " << kNoSubreaperUnderQemu << '\n';
      continue;
    }
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(Path("out"));
    std::string pid;
    auto batch = StartUntilARunHangs({"-q", "3", "out"}, mode, &pid);
    ASSERT_FALSE(pid.empty());
    batch->Signal(SIGKILL);
    EXPECT_EQ(batch->Wait().status, 128 + SIGKILL);
    const auto ended = [&] {
      const std::string stat = Read("/proc/" + pid + "/stat");
      return stat.empty() || stat.find(") Z ") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended()) << "the generator still runs: " << Read("/proc/" + pid + "/stat");
    if (!ended()) kill(std::stoi(pid), SIGKILL);
  }
}

TEST_F(LinuxToolTest, AProcessTheGeneratorLeftInANewSessionIsKilledByTheEndOfTheRun) {
  if (!Emulator().empty()) GTEST_SKIP() << kNoSubreaperUnderQemu;
  std::filesystem::remove(Path("hanging.pid"));
  Launch run = ToolLaunch({"-q", "2", "out"}, "leave-session-0:1");
  run.environment.push_back({"TERVALO_STAND_IN_PID", Path("hanging.pid")});
  const Outcome outcome = RunProgram(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string pid = Read("hanging.pid");
  ASSERT_FALSE(pid.empty());
  const std::string stat = Read("/proc/" + pid + "/stat");
  EXPECT_EQ(stat, "") << "the process the generator left still runs";
  if (!stat.empty()) kill(std::stoi(pid), SIGKILL);
  ExpectDistinctValidFiles("out", {"01.in", "02.in"});
}

// A shell that ends in exec hands the batch its jobs: what they leave is
// the user's, never taken for what a generator left.
TEST_F(LinuxToolTest, WhatTheUsersJobsLeaveIsNeverKilled) {
  ASSERT_EQ(Shell("(sleep 30 & echo $! > sleeper.pid; sleep 1) &\nexec env " + StandInCommand("slow", "-q 6 out")), 0);
  const std::string pid = Read("sleeper.pid");
  ASSERT_FALSE(pid.empty());
  const std::string stat = Read("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
  EXPECT_NE(stat, "") << "the user's process was killed";
  if (!stat.empty()) kill(std::stoi(pid), SIGKILL);
}

// A user's stop stops the batch as it would stop any program, and it goes
// on when continued.
TEST_F(LinuxToolTest, AUsersStopStopsTheBatchUntilItIsContinued) {
  // What follows the name in /proc/PID/stat: the state, then the parent.
  const auto status_of = [this](const std::string& pid) {
    const std::string stat = Read("/proc/" + pid + "/stat");
    return stat.substr(std::min(stat.size(), stat.rfind(')') + 2));
  };
  std::string pid;
  auto batch = StartUntilARunHangs({"5", "out"}, "hang:3", &pid);
  const std::string tool = std::to_string(batch->Pid());
  batch->Signal(SIGTSTP);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status_of(tool).rfind('T', 0) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status_of(tool).substr(0, 1), "T");
  batch->Signal(SIGCONT);
  batch->Signal(SIGTERM);
  const Outcome stopped = batch->Wait();
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_THAT(stopped.err, HasSubstr("interrupted with 2 of 5 files in out"));
}

TEST_F(LinuxToolTest, PlantedLinksInASharedFolderAreNeverFollowed) {
  std::filesystem::create_directory(Path("shared"));
  std::filesystem::permissions(Path("shared"), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  WriteFile("victim", "mine");
  const struct {
    std::string planted;
    std::vector<std::string> words;
    int status;
    std::string said;
  } cases[] = {
      {"shared/out/.tervalo-prepare.lock", {"3", "shared/out"}, 1, ".tervalo-prepare.lock: it is a symbolic link"},
      {"shared/out/.tervalo-prepare.journal", {"3", "shared/out"}, 1, ".tervalo-prepare.journal is not a regular file"},
      {"shared/set.tsv.partial", {"-m", "shared/set.tsv", "3", "shared/out"}, 0, ""},
      {"shared/set.tsv", {"-m", "shared/set.tsv", "3", "shared/out"}, 2, "shared/set.tsv, line 1: not the header"},
      {"shared/out/02.in", {"--force", "3", "shared/out"}, 1, "02.in exists and is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    std::filesystem::remove_all(Path("shared/out"));
    std::filesystem::remove(Path("shared/set.tsv"));
    std::filesystem::remove(Path("shared/set.tsv.partial"));
    std::filesystem::create_directory(Path("shared/out"));
    std::filesystem::create_symlink(Path("victim"), Path(c.planted));
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(Read("victim"), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink(Path(c.planted)));
  }
}

TEST_F(LinuxToolTest, LinksOnTheWayAreCountedAsTheKernelCountsThem) {
  // x leads back to its own folder, and c1 to c41 each to the one before,
  // c1 to the folder: the kernel takes a path through x thirty times, and
  // one through 40 links, not 41.
  std::filesystem::create_directory(Path("links"));
  std::filesystem::create_directory_symlink(".", Path("links/x"));
  std::filesystem::create_directory_symlink(".", Path("links/c1"));
  for (int i = 2; i <= 41; ++i) {
    char before[8];
    char link[16];
    std::snprintf(before, sizeof(before), "c%d", i - 1);
    std::snprintf(link, sizeof(link), "links/c%d", i);
    std::filesystem::create_directory_symlink(before, Path(link));
  }
  std::string through = "links";
  for (int i = 0; i < 30; ++i) through += "/x";
  const struct {
    std::vector<std::string> words;
    int status;
    std::string said;
  } cases[] = {
      {{"-q", "--from-tick", "1", "2", through + "/t"}, 0, ""},
      {{"-q", "--from-tick", "1", "-m", through + "/t.tsv", "2", "own"}, 0, ""},
      {{"-q", "--from-tick", "1", "2", "links/c40/u"}, 0, ""},
      {{"-q", "--from-tick", "1", "2", "links/c41/v"},
       2,
       "the folder links/c41/v goes through more than 40 links: it is not followed; nothing was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome outcome = Prepare(c.words);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
  }
  EXPECT_EQ(Names("links/t"), (std::vector<std::string>{"01.in", "02.in"}));
  EXPECT_TRUE(std::filesystem::exists(Path("links/t.tsv")));
  EXPECT_EQ(Names("links/u"), (std::vector<std::string>{"01.in", "02.in"}));
  EXPECT_FALSE(std::filesystem::exists(Path("links/v")));
}

TEST_F(LinuxToolTest, WhatAnotherUserLeftInASharedFolderIsNotTakenForOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to leave files that belong to another user";
  WriteFile("victim", "mine");
  const struct {
    std::string left;
    std::string bytes;
    std::string said;
  } cases[] = {
      {".tervalo-prepare.journal", "tervalo-prepare journal\t" + Path("victim") + "\n",
       "belongs to another user: it is not a record of this user's runs"},
      {".tervalo-prepare.lock", "", ".tervalo-prepare.lock: it belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    std::filesystem::remove_all(Path("shared"));
    std::filesystem::create_directory(Path("shared"));
    std::filesystem::permissions(Path("shared"), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    WriteFile("shared/" + c.left, c.bytes);
    ASSERT_EQ(chown(Path("shared/" + c.left).c_str(), 65534, 65534), 0);
    const Outcome outcome = Prepare({"-q", "3", "shared"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(Read("victim"), "mine");
  }
}

TEST_F(LinuxToolTest, WhatThisUserMayNotChangeIsSaidAndNothingIsLost) {
  const bool root = geteuid() == 0;
  const std::string left = "own/out/.tervalo-prepare-scratch-abc123";
  const struct {
    const char* what;
    bool needs_another_user;
    std::function<void()> setup;  // after "own" is its user's
    std::string words;
    int status;
    std::string said;
    std::function<void()> after;  // checks what "own" holds after
  } cases[] = {
      {"another user's folder in a killed run's scratch folder", true,
       [&] {
         ASSERT_EQ(Shell("mkdir -p " + left + " && chown 65534:65534 own/out " + left + " && mkdir " + left +
                         "/theirs && echo x > " + left + "/theirs/x"),
                   0);
       },
       "2 out", 0,
       "cannot remove out/.tervalo-prepare-scratch-abc123/theirs/x: Permission denied; what an earlier run left in "
       "out/.tervalo-prepare-scratch-abc123 stays",
       [&] { EXPECT_EQ(Names(left), std::vector<std::string>{"theirs"}); }},
      // In a shared folder, a manifest another user made, which this user
      // may not replace: found before the first run.
      {"another user's manifest in a sticky folder", true,
       [&] {
         ASSERT_EQ(Shell("mkdir -m 1777 own/shared && printf 'name\\tN\\thundreds\\ttwo_hundreds\\ttick\\n' > "
                         "own/shared/m.tsv && chown 12345:12345 own/shared/m.tsv"),
                   0);
       },
       "-q -m shared/m.tsv 3 mine", 1,
       "cannot write the manifest " + Path("own/shared/m.tsv") +
           ": it belongs to another user, in a folder with the sticky bit, where only its owner may replace it; "
           "nothing was written",
       [&] {
         EXPECT_EQ(Names("own"), std::vector<std::string>{"shared"});
         EXPECT_EQ(Names("own/shared"), std::vector<std::string>{"m.tsv"});
         EXPECT_EQ(Read("own/shared/m.tsv"), "name\tN\thundreds\ttwo_hundreds\ttick\n");
       }},
      // And a file of the set so, which --force would replace: found before
      // the first file is placed.
      {"another user's file of the set in a sticky folder, to replace", true,
       [&] {
         ASSERT_EQ(Shell("mkdir -m 1777 own/shared && echo mine > own/shared/01.in && echo theirs > own/shared/02.in "
                         "&& chown 65534:65534 own/shared/01.in && chown 12345:12345 own/shared/02.in"),
                   0);
       },
       "-q --from-tick 5 --force 2 shared", 1,
       "cannot replace shared/02.in: it belongs to another user, in a folder with the sticky bit, where only its "
       "owner may replace it; nothing was written",
       [&] {
         EXPECT_EQ(Names("own/shared"), (std::vector<std::string>{"01.in", "02.in"}));
         EXPECT_EQ(Read("own/shared/01.in"), "mine\n");
       }},
      // Nor is a lock of the manifest another user left there taken.
      {"another user's lock of the manifest in a sticky folder", true,
       [&] {
         ASSERT_EQ(Shell("mkdir -m 1777 own/shared && : > own/shared/m.tsv.tervalo-prepare.lock && chown 12345:12345 "
                         "own/shared/m.tsv.tervalo-prepare.lock"),
                   0);
       },
       "-q -m shared/m.tsv 3 mine", 1,
       "cannot write the manifest " + Path("own/shared/m.tsv") + ": its lock " +
           Path("own/shared/m.tsv.tervalo-prepare.lock") +
           " belongs to another user, who alone may remove it; nothing was written",
       [&] {
         EXPECT_EQ(Names("own"), std::vector<std::string>{"shared"});
         EXPECT_EQ(Names("own/shared"), std::vector<std::string>{"m.tsv.tervalo-prepare.lock"});
       }},
      {"a file of the set it may not read, to resume", false,
       [&] {
         std::filesystem::create_directory(Path("own/out"));
         WriteFile("own/out/01.in", test_file::Render(0));
         WriteFile("own/out/02.in", test_file::Render(1));
         GiveToOwnUser("own/out");
         std::filesystem::permissions(Path("own/out/02.in"), std::filesystem::perms::none);
       },
       "--resume 2 out", 1, "cannot read out/02.in: Permission denied; nothing was written (--force replaces it)",
       [&] {
         EXPECT_EQ(Names("own/out"), (std::vector<std::string>{"01.in", "02.in"}));
       }},
  };
  std::string why_not;
  const std::string prepare = CopyPrepareForOwnUser(&why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_another_user && !root) {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root, to leave what another user owns\n";
      continue;
    }
    std::filesystem::remove_all(Path("own"));
    MakeOwnFolder();
    c.setup();
    const Outcome outcome = PrepareInOwnFolder(prepare, c.words);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_THAT(outcome.err, Not(HasSubstr("cleaned up")));
    c.after();
  }
}

TEST_F(LinuxToolTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a link of another user's and follow it as root";
  const struct {
    const char* what;
    uid_t folder_owner;
    uid_t link_owner;
    int status;
  } cases[] = {
      {"another user's link in root's shared folder", 0, 65534, 2},
      {"root's own link there", 0, 0, 0},
      {"the link of the shared folder's owner", 65534, 65534, 0},
  };
  // The link stands for the set's folder, or for the folder of its
  // manifest.
  const struct {
    std::vector<std::string> words;
    std::string refused;
    std::vector<std::string> made;
  } uses[] = {
      {{"-q", "--force", "3", "shared/t"}, "the folder shared/t", {"01.in", "02.in", "03.in"}},
      {{"-q", "--force", "-m", "shared/t/set.tsv", "3", "own"}, "the manifest shared/t/set.tsv", {"01.in", "set.tsv"}},
      // Through a link of this user's that leads to the planted one.
      {{"-q", "--force", "3", "via"}, "the folder via", {"01.in", "02.in", "03.in"}},
  };
  for (const auto& c : cases) {
    for (const auto& use : uses) {
      SCOPED_TRACE(std::string(c.what) + ", for " + use.refused);
      for (const char* path : {"shared", "rootonly", "own", "via"}) std::filesystem::remove_all(Path(path));
      ASSERT_EQ(Shell("mkdir -m 1777 shared && chown " + std::to_string(c.folder_owner) + " shared && " +
                      "mkdir -m 700 rootonly && echo mine > rootonly/01.in && " + "ln -s " + Quoted(Path("rootonly")) +
                      " shared/t && chown -h " + std::to_string(c.link_owner) + " shared/t && ln -sfn shared/t via"),
                0);
      const Outcome outcome = Prepare(use.words);
      EXPECT_EQ(outcome.status, c.status) << outcome.err;
      if (c.status == 2) {
        EXPECT_THAT(outcome.err,
                    HasSubstr(use.refused + " goes through shared/t, a link that another user made in "
                                            "shared, a folder everyone may write: it is not followed; nothing was "
                                            "written"));
        EXPECT_EQ(Names("rootonly"), std::vector<std::string>{"01.in"});
        EXPECT_EQ(Read("rootonly/01.in"), "mine\n");
      } else {
        EXPECT_EQ(Names("rootonly"), use.made);
      }
    }
  }
}

// fs.protected_symlinks set to 0 for as long as the object lives, and
// given back its value after: with it on, the kernel itself refuses to
// follow a link another user planted in a sticky folder, and a test could
// not tell the tool's own refusal from the kernel's. `problem` says why it
// cannot be set here.
class UnprotectedSymlinks {
 public:
  UnprotectedSymlinks() {
    std::ifstream(kPath) >> before_;
    if (before_.empty()) {
      problem = "there is no " + std::string(kPath) + " to read";
    } else if (!Write("0") || (std::ifstream(kPath) >> now_, now_ != "0")) {
      problem = "cannot set fs.protected_symlinks to 0 here (" + std::string(kPath) + " is not writable)";
    }
  }
  ~UnprotectedSymlinks() {
    if (!before_.empty() && before_ != "0") Write(before_);
  }
  UnprotectedSymlinks(const UnprotectedSymlinks&) = delete;
  UnprotectedSymlinks& operator=(const UnprotectedSymlinks&) = delete;

  std::string problem;

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
  static bool Write(const std::string& value) {
    std::ofstream out(kPath);
    out << value << '\n';
    out.close();
    return static_cast<bool>(out);
  }
  std::string before_;
  std::string now_;
};

// The race of a link planted while the batch makes its folder in a shared
// folder, made certain: strace holds the batch's first mkdir back, and the
// link is put in place meanwhile, after the path was checked and before the
// folder is made. The walk that makes the folder finds the link, and takes
// it as it would have at the start.
TEST_F(LinuxToolTest, ALinkPlantedWhileTheFolderIsMadeWinsNoRace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a link as another user and set fs.protected_symlinks";
  if (const std::string why = WhyNoKillAtAChosenMoment(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = BoundUserProblem({}); !why.empty()) GTEST_SKIP() << why;
  const UnprotectedSymlinks unprotected;
  if (!unprotected.problem.empty()) GTEST_SKIP() << unprotected.problem;
  const struct {
    const char* what;
    bool another_user;  // the link is nobody's, or root's own
    const char* planted;
    std::string folder;
    int status;
    std::string said;
  } cases[] = {
      {"another user's link in place of the set's folder", true, "shared/t", "shared/t", 1,
       "the folder shared/t goes through shared/t, a link that another user made in shared, a folder everyone may "
       "write: it is not followed"},
      {"another user's link in place of a folder on its way", true, "shared/a", "shared/a/t", 1,
       "the folder shared/a/t goes through shared/a, a link that another user made in shared, a folder everyone may "
       "write: it is not followed"},
      {"this user's own link there", false, "shared/t", "shared/t", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"shared", "victim", "trace", "batch.err", "batch.status"}) {
      std::filesystem::remove_all(Path(path));
    }
    ASSERT_EQ(Shell("mkdir -m 1777 shared && mkdir -m 700 victim && echo mine > victim/important"), 0);
    if (c.another_user) {
      ASSERT_EQ(Shell(AsBoundUser() + "test -w shared"), 0) << "nobody cannot write the shared folder here";
    }
    ASSERT_EQ(Shell("(ASAN_OPTIONS=detect_leaks=0 strace -o trace -e trace=mkdir,mkdirat -e "
                    "inject=mkdir,mkdirat:delay_enter=1000000:when=1 " +
                    PrepareCommand("-q 3 " + c.folder) + " 2> batch.err; echo $? > batch.status) &"),
              0);
    WaitFor([&] { return Read("trace").find("mkdir") != std::string::npos || !Read("batch.status").empty(); });
    ASSERT_TRUE(Read("batch.status").empty()) << Read("batch.err");
    ASSERT_EQ(Shell((c.another_user ? AsBoundUser() : "") + "ln -s " + Quoted(Path("victim")) + " " + c.planted), 0);
    WaitFor([&] { return !Read("batch.status").empty(); });
    EXPECT_EQ(Read("batch.status"), std::to_string(c.status) + "\n") << Read("batch.err");
    if (c.status != 0) {
      EXPECT_THAT(Read("batch.err"), HasSubstr(c.said));
      EXPECT_EQ(Names("victim"), std::vector<std::string>{"important"});
    } else {
      EXPECT_EQ(Names("victim"), (std::vector<std::string>{"01.in", "02.in", "03.in", "important"}));
    }
    EXPECT_EQ(Read("victim/important"), "mine\n");
  }
}

struct LimitCase {
  std::string limit;
  std::string words;
  std::string said;
};

class LimitTest : public LinuxToolTest {
 protected:
  void ExpectMessagesAndNoDebris(const std::vector<LimitCase>& cases);
};

TEST_F(LimitTest, FileSizeLimitEndsInAMessageAndNoDebris) {
  ExpectMessagesAndNoDebris({
      // The generator meets the limit and fails: the tool says so, with 1.
      {"ulimit -f 0", "5 out", "failed on test 1 with status 217"},
      // The journal meets it.
      {"ulimit -f 1", "-m set.tsv --from-tick 0 200 out", "cannot write out/.tervalo-prepare.journal: File too large"},
  });
}

TEST_F(LimitTest, DescriptorLimitEndsInAMessageAndNoDebris) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own run-time needs the descriptors that the limit takes away";
#endif
  if (!Emulator().empty()) {
    GTEST_SKIP() << "the emulator, and the script that starts it, need the descriptors that the limit takes away";
  }
  ExpectMessagesAndNoDebris({
      {"ulimit -n 4", "5 out", "Too many open files"},
      {"ulimit -n 5", "-m set.tsv 5 out", "Too many open files"},
      {"ulimit -n 6", "-m set.tsv 5 out", "Too many open files"},
      // The journal holds the last descriptor: it is closed before the
      // scratch and staging folders are removed.
      {"ulimit -n 7", "-m set.tsv 5 out", "Too many open files"},
  });
}

TEST_F(LimitTest, RunningOutOfMemoryEndsTheBatchWithItsEnding) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' run-time reserves more address space than any limit that lets a batch run";
#endif
  if (!Emulator().empty()) GTEST_SKIP() << "the emulator needs the address space that the limit takes away";
  // Limits from one the tool cannot start with upward, until two have
  // stopped a batch half-way; a batch stopped at its very end counts too.
  int half_way = 0;
  for (int kib = 2500; kib <= 16000 && half_way < 2; kib += 500) {
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    Shell("( (ulimit -v " + std::to_string(kib) + "; exec " + PrepareCommand("-q -m set.tsv --from-tick 0 5000 out") +
          ") 2>&1; echo $? > status) | cat > err");
    const std::string err = Read("err");
    if (err.find("stopped") == std::string::npos) continue;  // it could not start, or made the whole set
    SCOPED_TRACE(::testing::Message() << "ulimit -v " << kib << ": " << err);
    EXPECT_EQ(Read("status"), "1\n");
    const std::vector<std::string> debris = Debris("out");
    const size_t files = Names("out").size() - debris.size();
    if (debris.empty() && files > 0) {
      // The record placed in the manifest: every file the folder holds.
      EXPECT_EQ(Lines(Read("set.tsv")).size(), files + 1);
      EXPECT_EQ(Prepare({"-q", "--verify", "set.tsv", "out"}).status, 0);
    } else if (!debris.empty()) {
      EXPECT_EQ(debris, std::vector<std::string>{".tervalo-prepare.journal"});
      EXPECT_THAT(err, HasSubstr("the record of the set stays in out/.tervalo-prepare.journal"));
    }
    if (files > 0) ++half_way;
  }
  if (half_way == 0) GTEST_SKIP() << "no limit from 2.5 to 16 MB ran this batch out of memory half-way";
}

TEST_F(LimitTest, UnderAnyAddressSpaceLimitAToolStartsWithItEndsWithAStatusNotASignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' run-time reserves terabytes of address space, which no limit here leaves it";
#endif
  if (!Emulator().empty()) GTEST_SKIP() << "qemu-user needs a large address space of its own, which the limit takes";
  WriteFile("valid.in", test_file::Render(0));
  const struct {
    std::string tool;
    std::string command;
  } cases[] = {
      {"tervalo-check", Quoted(CheckProgram()) + " valid.in"},
      {"tervalo-prepare", PrepareCommand("-q 3 out")},
      {"tervalo-prepare", PrepareCommand("-q -m set.tsv 5 out")},
  };
  constexpr int kHighest = 8192;  // KiB
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto status_under = [&](int kib) {
      std::filesystem::remove_all(Path("out"));
      std::filesystem::remove(Path("set.tsv"));
      // The shell's word on a signal goes nowhere: the status tells.
      return Shell("exec 2> /dev/null; (ulimit -v " + std::to_string(kib) + "; exec " + c.command + " 2> err)");
    };
    // The lowest limit at which the system loads the tool, to a page: under
    // it, the exec ends by SIGSEGV, sent by the kernel.
    int lowest = 256;
    while (lowest <= kHighest && status_under(lowest) >= 128) lowest += 64;
    if (lowest > kHighest) GTEST_SKIP() << "the system does not load " << c.tool << " under 8 MiB";
    lowest = std::max(256, lowest - 64);
    while (status_under(lowest) >= 128) lowest += 4;
    // Closely above it, where the start of the C library and the C++
    // run-time take what little there is, then on to 8 MiB.
    std::vector<int> limits;
    for (int kib = lowest + 16; kib <= kHighest; kib += kib < lowest + 512 ? 16 : 256) limits.push_back(kib);
    for (const int kib : limits) {
      SCOPED_TRACE(::testing::Message() << "ulimit -v " << kib);
      const int status = status_under(kib);
      EXPECT_TRUE(status == 0 || status == 1) << "status " << status << ": " << Read("err");
      if (status == 1) {
        EXPECT_THAT(Read("err"), HasSubstr(c.tool + ": "));
      }
    }
  }
}

void LimitTest::ExpectMessagesAndNoDebris(const std::vector<LimitCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit + " " + c.words);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    // Standard error through a pipe, which the limit on file size spares.
    Shell("( (" + c.limit + "; exec " + PrepareCommand(c.words) + ") 2>&1; echo $? > status) | cat > err");
    EXPECT_EQ(Read("status"), "1\n");
    EXPECT_THAT(Read("err"), HasSubstr(c.said));
    EXPECT_TRUE(Debris("out").empty());
  }
}

TEST_F(LinuxToolTest, ClosedStandardErrorStopsNoCleanUp) {
  // The reader of standard error is gone before the tool writes a word.
  const struct {
    std::string words;
    int status;
  } cases[] = {{"5 out", 0}, {"--bogus", 2}, {"-g /nowhere 5 out", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    std::filesystem::remove_all(Path("out"));
    EXPECT_EQ(Shell("exec 3>&1; status=$( { (sleep 0.2; " + PrepareCommand(c.words) +
                    " ; echo $? >&3) 2>&1 >/dev/null | true; } 3>&1 ); exit $status"),
              c.status);
    EXPECT_TRUE(Debris("out").empty());
  }
}

TEST_F(LinuxToolTest, CheckerReadsANonBlockingStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[0], 0);
    close(fds[1]);
    execl(CheckProgram().c_str(), CheckProgram().c_str(), "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  // Half the file, a pause in which the checker finds nothing to read yet,
  // then the rest.
  ASSERT_EQ(write(fds[1], "3\r\n100 ", 7), 7);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(write(fds[1], "200 100 ", 8), 8);
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LinuxToolTest, RelativePathEntryIsTheStartFoldersOne) {
  // The tool alone in a folder of its own, so that no generator stands
  // beside it: the one on PATH, named relative to where it starts.
  std::filesystem::create_directories(Path("tool"));
  std::filesystem::create_directories(Path("bin"));
  std::filesystem::copy_file(PrepareProgram(), Path("tool/tervalo-prepare"));
  std::filesystem::create_symlink(Generator(), Path("bin/tervalo-gen"));
  EXPECT_EQ(Shell("PATH=bin:$PATH tool/tervalo-prepare -q 3 out"), 0);
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"01.in", "02.in", "03.in"}));
}

TEST_F(LinuxToolTest, ChildThatOutlivesTheRunIsNotWaitedForAndIsKilled) {
  // Each run leaves a process of its group that holds standard output open
  // for ever.
  Launch run = ToolLaunch({"-q", "--tries", "1", "1", "out"}, "holds-output");
  run.environment.push_back({"TERVALO_STAND_IN_PID", Path("left.pid")});
  const Outcome outcome = RunProgram(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Names("out"), std::vector<std::string>{"01.in"});
  const std::string left = Read("left.pid");
  ASSERT_FALSE(left.empty());
  // Killed, it ends once the system runs it again.
  const auto ended = [&] {
    const std::string stat = Read("/proc/" + left + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended()) << "the process left still runs: " << Read("/proc/" + left + "/stat");
}

TEST_F(LinuxToolTest, AProcessTheGeneratorLeavesCannotChangeWhatIsPlaced) {
  // Run 1 leaves a process, out of its group, that keeps putting a file not
  // in the format where the generator works.
  const Outcome outcome = PrepareWithStandIn("swap-staging:1", {"-q", "5", "out"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"01.in", "02.in", "03.in", "04.in", "05.in"}));
  ExpectDistinctValidFiles("out", Names("out"));
}

}  // namespace
