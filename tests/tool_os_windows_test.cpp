// The tools' OS layer where Windows differs: read-only marks, a child
// that crashed, shown with Windows' status, and a file another program
// holds open, which no rename replaces.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/os_fixture.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"

void MakeReadOnly(const std::string& path) {
  // However long the path: \\?\ lifts the limit of MAX_PATH.
  const std::wstring native = L"\\\\?\\" + tool_os::FsPath(path).wstring();
  const DWORD attributes = GetFileAttributesW(native.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  ASSERT_TRUE(SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) << path;
}

bool ProcessEnds(const std::string& pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

bool ProcessRuns(const std::string& pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

void EndProcess(const std::string& pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(pid)));
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  CloseHandle(process);
}

std::string WhyNoAccountOfUse() {
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) return "";
  return "Wine keeps no account of a job's CPU time and memory, and enforces none of its limits";
}

namespace {

TEST_F(OsTest, AChildThatCrashedEndsWithWindowsStatus) {
  const tool_os::ChildOutcome outcome = tool_os::RunChild(ChildProbe(), "crash", folder_, 60000);
  EXPECT_EQ(outcome.end, tool_os::ChildOutcome::End::kExited) << outcome.error;
  EXPECT_EQ(tool_os::StatusText(outcome.status), "0xC0000005 (access violation)");
}

TEST_F(OsTest, AFileAnotherProgramHoldsOpenIsInUseToAPlacementWhateverItShares) {
  // Windows renames over no file that is open and says that access is
  // denied, as Wine does; the layer says why, before a placement and
  // after one that failed.
  for (const DWORD share :
       {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    Write("from", "new");
    Write("to", "old");
    HANDLE held =
        CreateFileW(tool_os::FsPath(In("to")).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(tool_os::ReplaceProblem(In("to")), "it is in use by another program");
    std::string error;
    EXPECT_EQ(tool_os::PlaceFile(In("from"), In("to"), true, &error), tool_os::Placement::kFailed);
    EXPECT_EQ(error, "cannot place " + In("to") + ": it is in use by another program");
    CloseHandle(held);
    EXPECT_EQ(tool_os::ReplaceProblem(In("to")), "");
    EXPECT_EQ(tool_os::PlaceFile(In("from"), In("to"), true, &error), tool_os::Placement::kPlaced) << error;
    EXPECT_EQ(Read("to"), "new");
  }
}

}  // namespace
