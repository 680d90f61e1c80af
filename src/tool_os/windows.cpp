// The tools' own operating-system layer on Windows.
#include <windows.h>

#include <algorithm>
#include <string>

#include "tool_os/tool_os.h"

namespace tool_os {
namespace {

volatile LONG interrupted = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&interrupted, 1);
    return TRUE;
  }
  return FALSE;
}

// The system's text for an error, without its final period and line end.
std::string Message(DWORD error) {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 error, 0, text, sizeof(text), nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

std::string Reason(const std::string& what, DWORD error) { return what + ": " + Message(error); }

class WindowsFolderLock : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE handle) : handle_(handle) {}
  // The file goes with its last handle.
  ~WindowsFolderLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error) {
  HANDLE handle = path == "-" ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileA(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    *error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? "it is a directory"
                 : Message(reason);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  bool failed = false;
  while (bytes.size() < limit) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof(buffer), limit - bytes.size()));
    if (!ReadFile(handle, buffer, want, &n, nullptr)) {
      const DWORD reason = GetLastError();
      // A pipe whose writer has gone has simply ended.
      if (reason != ERROR_BROKEN_PIPE) {
        *error = Message(reason);
        failed = true;
      }
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  if (path != "-") CloseHandle(handle);
  if (failed) return std::nullopt;
  return bytes;
}

ChildOutcome RunChild(const std::string& program, const std::string& argument,
                      const std::string& directory) {
  ChildOutcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    outcome.error = Reason("cannot make a pipe", GetLastError());
    return outcome;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::string line = "\"" + program + "\" " + argument;
  // A process group of its own: the console's Ctrl-C reaches only us.
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, directory.c_str(),
                                      &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(write_end);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(read_end);
    outcome.error = Reason("cannot run " + program, start_error);
    return outcome;
  }
  outcome.started = true;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof(buffer), &n, nullptr) && n > 0) outcome.output.append(buffer, n);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  outcome.status = static_cast<int>(status);
  return outcome;
}

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return "";
  std::string whole(path, n);
  const size_t slash = whole.find_last_of("\\/");
  return slash == std::string::npos ? "" : whole.substr(0, slash);
}

std::string FindOnPath(const std::string& name) {
  char path[MAX_PATH];
  const DWORD n = SearchPathA(nullptr, name.c_str(), nullptr, sizeof(path), path, nullptr);
  return n == 0 || n >= sizeof(path) ? "" : std::string(path, n);
}

std::string ExecutableName(const std::string& name) { return name + ".exe"; }

std::unique_ptr<FolderLock> LockFolder(const std::string& folder, bool* in_use,
                                       std::string* error) {
  const std::string path = folder + "\\.tervalo-prepare.lock";
  *in_use = false;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return std::make_unique<WindowsFolderLock>(handle);
  const DWORD reason = GetLastError();
  if (reason == ERROR_SHARING_VIOLATION || reason == ERROR_ACCESS_DENIED) {
    *in_use = true;
  } else {
    *error = Reason("cannot make the lock " + path, reason);
  }
  return nullptr;
}

std::string MakeScratchFolder(const std::string& parent, std::string* error) {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = parent + "\\.tervalo-prepare-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string((counter.QuadPart + attempt) % 1000000);
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    const DWORD reason = GetLastError();
    if (reason != ERROR_ALREADY_EXISTS) {
      *error = Reason("cannot make a scratch folder in " + parent, reason);
      return "";
    }
  }
  *error = "cannot make a scratch folder in " + parent + ": every name tried is taken";
  return "";
}

Placement PlaceFile(const std::string& from, const std::string& to, bool replace,
                    std::string* error) {
  if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return Placement::kPlaced;
  }
  const DWORD reason = GetLastError();
  *error = Reason("cannot place " + to, reason);
  if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) return Placement::kExists;
  if (reason == ERROR_DISK_FULL || reason == ERROR_HANDLE_DISK_FULL) return Placement::kNoSpace;
  return Placement::kFailed;
}

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace tool_os
