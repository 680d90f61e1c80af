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

namespace {

using ::testing::HasSubstr;

TEST_F(RunToolTest, AProcessASolutionLeavesIsStoppedWithItsRun) {
  if (!Emulator().empty()) GTEST_SKIP() << "qemu-user makes no program the subreaper of its descendants";
  MakeTestSet();
  std::filesystem::create_directories(Path("pids"));
  const Outcome judged =
      RunTool({"-q", "tests", Solution("leaves-process")}, {{"TERVALO_SOLUTION_PIDS", Path("pids")}});
  EXPECT_EQ(judged.status, 0) << judged.err;
  const std::vector<std::string> pids = Names("pids");
  EXPECT_EQ(pids.size(), 23u);
  for (const std::string& pid : pids) EXPECT_NE(kill(std::stoi(pid), 0), 0) << "process " << pid << " is left";
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, AFolderASolutionClosesIsRemovedAllTheSame) {
  MakeTestSet();
  const Outcome judged = RunTool({"-j", "2", "tests", Solution("locks-folder")});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("locks-folder: AC on every test"));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, WhatIsNoProgramForThisSystemIsRefused) {
  MakeTestSet();
  WriteFile("solutions/text", "echo YES > TERVALO.OUT\n");
  std::filesystem::permissions(Path("solutions/text"), std::filesystem::perms::owner_all);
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
