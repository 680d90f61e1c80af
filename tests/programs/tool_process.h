// The process of the tool that runs a test program: on Windows its parent;
// on Linux the parent of the supervisor of its job slot, which the tool
// forked from itself and so runs the same command line.
#ifndef TERVALO_TESTS_PROGRAMS_TOOL_PROCESS_H_
#define TERVALO_TESTS_PROGRAMS_TOOL_PROCESS_H_

#ifdef _WIN32
// windows.h first: tlhelp32.h needs its types.
#include <windows.h>

#include <tlhelp32.h>
#else
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#endif

#ifdef _WIN32
inline DWORD ToolProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  DWORD parent = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  return parent;
}
#else
inline std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline pid_t ParentProcess(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  const size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 4 >= stat.size() ? 0 : std::atoi(stat.c_str() + name_end + 4);
}

// The topmost of the parents that run the command line of its parent.
inline pid_t ToolProcess() {
  pid_t tool = getppid();
  const std::string line = ProcFile(tool, "cmdline");
  for (pid_t up = ParentProcess(tool); up > 1 && ProcFile(up, "cmdline") == line; up = ParentProcess(up)) tool = up;
  return tool;
}
#endif

#endif  // TERVALO_TESTS_PROGRAMS_TOOL_PROCESS_H_
