// The tools where Windows differs: a named pipe where tervalo-prepare reads a
// file (Wine has no COM1), a console named where the checker reads a file,
// Ctrl-Break in the middle of a run that never ends, a Ctrl-C the tool was
// started to ignore, and a kill of the tool while it starts a generator.
#include <windows.h>

#include <tlhelp32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_fixture.h"

namespace {

using ::testing::HasSubstr;

TEST_F(ToolTest, NamedPipeWhereTervaloPrepareReadsAFileNeverBlocksIt) {
  const std::string pipe = "\\\\.\\pipe\\tervalo-tool-test-" + std::to_string(GetCurrentProcessId());
  // As messages show it: a backslash before another, or before the t that
  // would name a tab, doubled.
  const std::string shown = "\\\\\\.\\pipe\\\\tervalo-tool-test-" + std::to_string(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--verify", pipe, "out"}, std::vector<std::string>{"--replay", pipe, "copy"}}) {
    SCOPED_TRACE(words[0]);
    const Outcome outcome = Prepare(words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("cannot read the manifest " + shown + ": it is not a regular file"));
  }
  CloseHandle(server);
  // The checker reads a pipe as its input.
  HANDLE again =
      CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  std::thread writer([again] {
    ConnectNamedPipe(again, nullptr);
    DWORD n = 0;
    ::WriteFile(again, "1\r\n200 ", 7, &n, nullptr);
    FlushFileBuffers(again);  // until the checker has read it
    CloseHandle(again);
  });
  const Outcome checked = Check({pipe});
  writer.join();
  EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST_F(ToolTest, CheckerRefusesAConsoleNamedAsAFile) {
  // The checker opens the console of its own process: the test makes one
  // when it has none, and the checker shares it.
  if (GetConsoleWindow() == nullptr && !AllocConsole()) {
    GTEST_SKIP() << "no console here, and none can be made";
  }
  const Outcome checked = Check({"CONIN$"});
  const bool opened = checked.err.find("cannot read CONIN$") == std::string::npos;
  if (!opened && checked.err.find("terminal") == std::string::npos) {
    GTEST_SKIP() << "Wine opens no console by name here: " << checked.err;
  }
  EXPECT_EQ(checked.status, 2);
  EXPECT_THAT(checked.err, HasSubstr("cannot read CONIN$: it is a terminal, not a file"));
}

TEST_F(ToolTest, CtrlBreakEndsARunThatNeverEndsAndTheBatch) {
  // Ctrl-Break reaches only the processes of a console: the test makes one
  // when it has none, and the tool shares it.
  if (GetConsoleWindow() == nullptr && !AllocConsole()) {
    GTEST_SKIP() << "no console here, and none can be made: Ctrl-Break reaches only the processes of a console";
  }
  std::string pid;
  auto batch = StartUntilARunHangs({"--timeout", "20", "-m", "set.tsv", "5", "out"}, "hang:3", &pid);
  batch->Interrupt();
  const Outcome stopped = batch->Wait();
  if (stopped.status == 1 && stopped.err.find("did not end within 20 s") != std::string::npos) {
    GTEST_SKIP() << "Wine did not deliver Ctrl-Break to the process group";
  }
  EXPECT_EQ(stopped.status, 130);
  EXPECT_THAT(stopped.err, HasSubstr("interrupted with 2 of 5 files in out, each complete"));
  for (const std::string& name : Names("out")) EXPECT_NE(name[0], '.') << "left behind: " << name;
  EXPECT_EQ(Lines(Read("set.tsv")).size(), 3u);
  EXPECT_EQ(Prepare({"--verify", "set.tsv", "out"}).status, 0);
}

// A process started in a group of its own starts with Ctrl-C ignored, as
// SetConsoleCtrlHandler(NULL, TRUE) leaves it, which it inherits: the tool
// keeps it ignored.
TEST_F(ToolTest, ACtrlCTheToolWasStartedToIgnoreStaysIgnored) {
  if (GetConsoleWindow() == nullptr && !AllocConsole()) {
    GTEST_SKIP() << "no console here, and none can be made: Ctrl-C reaches only the processes of a console";
  }
  SetConsoleCtrlHandler(nullptr, TRUE);  // the test's own Ctrl-C, to all of the console
  StartedProgram batch(ToolLaunch({"-q", "4", "out"}, "slow"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Names("out").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  const Outcome outcome = batch.Wait();
  SetConsoleCtrlHandler(nullptr, FALSE);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"01.in", "02.in", "03.in", "04.in"}));
}

// The generators that the process `tool` started and that still run, or
// run on for ten seconds: each tervalo-gen.exe whose parent has its number.
// (Wine gives a process that never ran no time of creation to tell it by.)
std::vector<DWORD> GeneratorsLeftBy(DWORD tool) {
  std::vector<DWORD> left;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID != tool || _stricmp(entry.szExeFile, "tervalo-gen.exe") != 0) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) left.push_back(entry.th32ProcessID);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return left;
}

// The generator is in its job from its creation, which goes with the tool:
// a kill of the tool at any moment, as it starts one, leaves none running.
TEST_F(ToolTest, AToolKilledWhileItStartsAGeneratorLeavesNone) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::filesystem::remove_all(Path("k"));
    std::filesystem::remove(Path("set.tsv"));
    StartedProgram batch(ToolLaunch({"-q", "-m", "set.tsv", "--resume", "3000", "k"}));
    HANDLE tool = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(batch.Pid()));
    ASSERT_NE(tool, nullptr);
    // Killed after some runs, at a moment of each round's own.
    std::this_thread::sleep_for(std::chrono::milliseconds(700 + 97 * round));
    TerminateProcess(tool, 137);
    WaitForSingleObject(tool, INFINITE);
    CloseHandle(tool);
    const std::vector<DWORD> left = GeneratorsLeftBy(static_cast<DWORD>(batch.Pid()));
    EXPECT_TRUE(left.empty()) << "left running: " << ::testing::PrintToString(left);
    for (const DWORD pid : left) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
      TerminateProcess(process, 1);
      CloseHandle(process);
    }
    batch.Wait();
  }
}

}  // namespace
