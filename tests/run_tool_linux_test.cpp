// tervalo-run on Linux: a process a solution leaves, a folder it closes,
// a program that is none for this system, an interrupt in the middle, and
// what a killed run leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/run_fixture.h"
#include "tools/os/file.h"
#include "tools/prepare/manifest.h"

namespace {

using ::testing::HasSubstr;

TEST_F(RunToolTest, AProcessASolutionLeavesIsStoppedWithItsRun) {
  if (!Emulator().empty()) GTEST_SKIP() << "qemu-user makes no program the subreaper of its descendants";
  MakeTestSet();
  std::filesystem::create_directories(Path("pids"));
  const Outcome judged = RunTool({"tests", Solution("leaves-process")}, {{"TERVALO_SOLUTION_PIDS", Path("pids")}});
  EXPECT_EQ(judged.status, 0) << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("leaves-process: AC on every test, AC (it left a process running, which"));
  const std::vector<std::string> pids = Names("pids");
  EXPECT_EQ(pids.size(), 23u);
  for (const std::string& pid : pids) EXPECT_NE(kill(std::stoi(pid), 0), 0) << "process " << pid << " is left";
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

// A solution that signals the tool fails its run; the tool goes on.
TEST_F(RunToolTest, ASignalASolutionSendsTheToolFailsItsRunAlone) {
  if (!Emulator().empty()) GTEST_SKIP() << "under qemu-user a solution's parent is no supervisor of the tool's";
  MakeTestSet();
  // One run at a time: the kernel keeps one SIGTERM pending, and one of
  // two sent at once would go unseen.
  const Outcome judged = RunTool({"-j", "1", "tests", Solution("signals-tool") + "=RE", Solution("correct")});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("(it sent tervalo-run SIGTERM)"));
  EXPECT_THAT(judged.out, HasSubstr("correct: AC on every test"));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

// A solution that kills the supervisor of its job slot fails its run alone,
// with a note, and what it started goes with it; the runs after it get a
// supervisor again.
TEST_F(RunToolTest, ASolutionThatKillsItsSupervisorFailsItsRunAlone) {
  if (!Emulator().empty()) GTEST_SKIP() << "under qemu-user a solution's parent is no supervisor of the tool's";
  MakeTestSet();
  std::filesystem::create_directories(Path("pids"));
  const std::string correct = Path(Solution("correct"));
  Program("kills",
          "#!/bin/sh\nif [ \"$(head -n 1 TERVALO.INP)\" = \"$(printf '1\\r')\" ]; then\n"
          "  setsid sleep 60 </dev/null >/dev/null 2>&1 &\n  echo $! > \"$TERVALO_SOLUTION_PIDS/$$\"\n"
          "  kill -9 $PPID\n  exit\nfi\nexec '" +
              correct + "'\n");
  const Outcome judged = RunTool({"-j", "1", "tests", "solutions/kills=RE", Solution("correct")},
                                 {{"TERVALO_SOLUTION_PIDS", Path("pids")}});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("its job slot's supervisor was ended by SIGKILL while it ran"));
  EXPECT_THAT(judged.out, HasSubstr("correct: AC on every test"));
  const std::vector<std::string> files = Names("pids");
  EXPECT_EQ(files.size(), 2u);  // the two tests of N = 1
  for (const std::string& file : files) {
    const std::string pid = Lines(Read("pids/" + file)).at(0);
    EXPECT_NE(kill(std::stoi(pid), 0), 0) << "process " << pid << " is left";
  }
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

// A process of a script that writes TERVALO.OUT past the output limit is
// stopped by the system, and the script fails with its status: OLE all the
// same, the verdict that comes first.
TEST_F(RunToolTest, AScriptWhoseCommandWritesPastTheOutputLimitIsOle) {
  MakeTestSet();
  Program("big", "#!/bin/sh\nhead -c 3000000 /dev/zero > TERVALO.OUT\n");
  const Outcome judged = RunTool({"--output-limit", "1", "tests", "solutions/big=OLE"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("big: OLE (its output passed the limit, and status "));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, AFolderASolutionClosesIsRemovedAllTheSame) {
  MakeTestSet();
  const Outcome judged = RunTool({"-j", "2", "tests", Solution("locks-folder")});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("locks-folder: AC on every test"));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

// A solution that moves the scratch folder away and puts a link to another
// folder at its name: the next runs' folders are still made in the scratch
// folder, wherever it went, never through the link, and it leaves nothing.
TEST_F(RunToolTest, AScratchFolderMovedForALinkStillHoldsTheRuns) {
  MakeTestSet();
  std::filesystem::create_directories(Path("victim"));
  const std::string correct = Path(Solution("correct"));
  Program("swaps",
          "#!/bin/sh\nhere=$(pwd -P)\necho \"$here\" >> \"$TERVALO_SOLUTION_LOG\"\nscratch=${here%/*}\n"
          "case $scratch in *.moved) ;; *) mv \"$scratch\" \"$scratch.moved\" && ln -s \"$TERVALO_SOLUTION_VICTIM\" "
          "\"$scratch\";; esac\n"
          "exec '" +
              correct + "'\n");
  const Outcome judged =
      RunTool({"-j", "1", "tests", "solutions/swaps"},
              {{"TERVALO_SOLUTION_LOG", Path("runs.log")}, {"TERVALO_SOLUTION_VICTIM", Path("victim")}});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("swaps: AC on every test"));
  const std::vector<std::string> runs = Lines(Read("runs.log"));
  EXPECT_EQ(runs.size(), 23u);
  const std::string victim = std::filesystem::canonical(Path("victim")).string();
  for (const std::string& run : runs) EXPECT_EQ(run.rfind(victim, 0), std::string::npos) << run;
  EXPECT_THAT(Names("victim"), ::testing::IsEmpty());
  // The scratch folder is removed where it went, and the link at its name.
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

// A solution that takes the scratch folder's rights away: its output is
// read, its folder removed and the next run's made all the same.
TEST_F(RunToolTest, AScratchFolderARunMadeUnusableIsMadeUsableAgain) {
  if (geteuid() == 0) GTEST_SKIP() << "root makes folders in a folder of mode 0; the unprivileged pass runs this";
  MakeTestSet();
  const std::string correct = Path(Solution("correct"));
  Program("locks-scratch", "#!/bin/sh\nchmod 0 ..\nexec '" + correct + "'\n");
  const Outcome judged = RunTool({"-j", "1", "tests", "solutions/locks-scratch"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("locks-scratch: AC on every test"));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, WhatIsNoProgramForThisSystemIsRefused) {
  MakeTestSet();
  Program("text", "echo YES > TERVALO.OUT\n");
  WriteFile("solutions/plain", "#!/bin/sh\n");
  const Outcome text = RunTool({"tests", "solutions/text"});
  EXPECT_EQ(text.status, 2);
  EXPECT_THAT(text.err, HasSubstr("it is not a program for this system"));
  if (geteuid() != 0) {
    const Outcome plain = RunTool({"tests", "solutions/plain"});
    EXPECT_EQ(plain.status, 2);
    EXPECT_THAT(plain.err, HasSubstr("Permission denied"));
  }
}

// The answers' record waits for the manifest's lock, and is written over
// the manifest as the holder left it.
TEST_F(RunToolTest, TheAnswersRecordWaitsForTheManifestsLockAndKeepsWhatItsHolderWrote) {
  MakeTestSet(false);
  const std::string manifest = Read("set.tsv");
  bool held = false;
  std::string error;
  std::unique_ptr<tool_os::FolderLock> lock =
      tool_os::WaitForLock(Path("set.tsv") + prepare::kLockSuffix, 1000, &held, &error);
  ASSERT_TRUE(lock) << error;
  Launch launch;
  launch.program = RunToolProgram();
  launch.arguments = {"-q", "-m", "set.tsv", "--answers", Solution("correct"), "tests"};
  launch.directory = directory_.string();
  launch.environment = {{"TMPDIR", Path("tmp")}};
  StartedProgram started(launch);
  // Every answer is staged before the record is written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto staged = [&] {
    size_t count = 0;
    for (const std::string& name : Names("tests")) count += name.rfind(".tervalo-run-answer-", 0) == 0;
    return count;
  };
  while (staged() < 23 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  WriteFile("set.tsv", manifest + "# added while the answers were made\n");
  lock.reset();
  const Outcome outcome = started.Wait();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(Read("set.tsv"));
  EXPECT_THAT(lines[0], HasSubstr("\tanswer_sha256\t"));
  EXPECT_EQ(lines.back(), "# added while the answers were made");
}

TEST_F(RunToolTest, AnInterruptStopsEveryRunAndLeavesNothing) {
  MakeTestSet();
  Launch launch;
  launch.program = RunToolProgram();
  launch.arguments = {"-j", "4", "tests", Solution("sleeper")};
  launch.directory = directory_.string();
  launch.environment = {{"TMPDIR", Path("tmp")}};
  StartedProgram started(launch);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Scratch().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  started.Signal(SIGTERM);
  const Outcome outcome = started.Wait();
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

// A run killed leaves its scratch folder; the next run removes it, and
// leaves that of a run still at work.
TEST_F(RunToolTest, AKilledRunsFolderIsRemovedByTheNextAndARunningOnesIsKept) {
  MakeTestSet();
  const std::string sleeper = Solution("sleeper");
  const std::string correct = Solution("correct");
  const auto start = [this, &sleeper] {
    Launch launch;
    launch.program = RunToolProgram();
    launch.arguments = {"-j", "2", "tests", sleeper};
    launch.directory = directory_.string();
    launch.environment = {{"TMPDIR", Path("tmp")}};
    return std::make_unique<StartedProgram>(launch);
  };
  const auto wait_for = [this](const std::function<bool(const std::vector<std::string>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done(Scratch()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  std::unique_ptr<StartedProgram> killed = start();
  wait_for([](const std::vector<std::string>& names) { return !names.empty(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  killed->Signal(SIGKILL);
  EXPECT_EQ(killed->Wait().status, 128 + SIGKILL);
  // The folder, and its lock beside it.
  const std::vector<std::string> left = Scratch();
  ASSERT_EQ(left.size(), 2u);

  std::unique_ptr<StartedProgram> running = start();
  wait_for([&left](const std::vector<std::string>& names) { return names.size() == 2 && names != left; });
  const std::vector<std::string> its = Scratch();
  ASSERT_EQ(its.size(), 2u);
  EXPECT_NE(its, left);
  const Outcome judged = RunTool({"-q", "tests", correct});
  EXPECT_EQ(judged.status, 0) << judged.err;
  EXPECT_EQ(Scratch(), its);
  running->Signal(SIGTERM);
  EXPECT_EQ(running->Wait().status, 128 + SIGTERM);
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

}  // namespace
