// Starts programs with CreateProcessA and an exact command line, so that the
// child splits the very bytes a test gives it.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/process.h"

namespace {

// A path of the Linux side as Wine sees it.
std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

HANDLE TemporaryFile(SECURITY_ATTRIBUTES* inherit) {
  char directory[MAX_PATH];
  char name[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  GetTempFileNameA(directory, "tvo", 0, name);
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                     nullptr);
}

std::string ReadAll(HANDLE handle) {
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(handle, buffer, sizeof(buffer), &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

std::string ReadFromStart(HANDLE handle) {
  SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  return ReadAll(handle);
}

}  // namespace

Outcome RunProgram(const Launch& run) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE err = TemporaryFile(&inherit);
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE pipe_read = INVALID_HANDLE_VALUE;
  HANDLE pipe_write = INVALID_HANDLE_VALUE;
  if (run.output == OutputKind::kPipe) {
    CreatePipe(&pipe_read, &pipe_write, &inherit, 0);
    SetHandleInformation(pipe_read, HANDLE_FLAG_INHERIT, 0);
  } else {
    out = TemporaryFile(&inherit);
  }
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  const std::string program = WindowsPath(run.program);
  std::string line = run.command_line;
  if (line.empty()) {
    line = "\"" + program + "\"";
    for (const std::string& word : run.arguments) line += " " + word;
  }
  for (const auto& [name, value] : run.environment) SetEnvironmentVariableA(name.c_str(), value.c_str());

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = run.output == OutputKind::kPipe ? pipe_write : out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::string directory = WindowsPath(run.directory);
  Outcome outcome;
  // A start refused once is tried again: Wine has been seen to refuse one
  // while other Wine processes were busy on the machine.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             directory.empty() ? nullptr : directory.c_str(), &startup,
                             &process) != FALSE;
  }
  if (!started) {
    outcome.err = "CreateProcessA failed with error " + std::to_string(GetLastError());
    for (const auto& [name, value] : run.environment) SetEnvironmentVariableA(name.c_str(), nullptr);
    CloseHandle(input);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (pipe_read != INVALID_HANDLE_VALUE) CloseHandle(pipe_read);
    if (pipe_write != INVALID_HANDLE_VALUE) CloseHandle(pipe_write);
    CloseHandle(err);
    return outcome;
  }
  for (const auto& [name, value] : run.environment) SetEnvironmentVariableA(name.c_str(), nullptr);
  if (run.output == OutputKind::kPipe) {
    CloseHandle(pipe_write);
    outcome.out = ReadAll(pipe_read);
    CloseHandle(pipe_read);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  outcome.status = static_cast<int>(status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(input);
  if (out != INVALID_HANDLE_VALUE) {
    outcome.out = ReadFromStart(out);
    CloseHandle(out);
  }
  outcome.err = ReadFromStart(err);
  CloseHandle(err);
  return outcome;
}

std::string CommandLineWord(const std::string& text) { return "\"" + text + "\""; }

HeldFile::HeldFile(const std::string& path)
    : handle_(reinterpret_cast<intptr_t>(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr))) {
  if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE) std::abort();
}

HeldFile::~HeldFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }
