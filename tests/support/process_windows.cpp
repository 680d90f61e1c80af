// Starts programs with CreateProcessA and an exact command line, so that the
// child splits the very bytes a test gives it.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// A path of the Linux side as Wine sees it.
std::string WindowsPath(std::string path) {
  // Only an absolute path gets the drive: "/tmp/a" becomes "Z:\tmp\a", while "a/b" becomes "a\b".
  // Empty text stays empty, which the constructor below reads as "no directory given".
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// GetTempFileNameA with 0 as its number picks a free name and creates the file, so CREATE_ALWAYS
// opens over an existing one. The file vanishes when its last handle is closed, the child's
// inherited one included, so the text must be read before CloseHandle.
HANDLE TemporaryFile(SECURITY_ATTRIBUTES* inherit) {
  char directory[MAX_PATH];
  char name[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  GetTempFileNameA(directory, "tvo", 0, name);
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// At the end of a file ReadFile succeeds with n == 0; on a pipe it fails once no write end is
// open. Either ends the loop, but the second comes only after this process has closed its own
// write end.
std::string ReadAll(HANDLE handle) {
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(handle, buffer, sizeof(buffer), &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

// `text` as UTF-16; a surrogate written as UTF-8 would write it if it took
// one (ED A0 80 to ED BF BF) becomes that surrogate, so that a test can
// give a name that NTFS takes and UTF-8 cannot carry.
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end + 2 < text.size() && !(text[end] == '\xED' && (text[end + 1] & 0xE0) == 0xA0)) ++end;
    // With fewer than three bytes left no surrogate can begin, so the rest is converted in one
    // piece.
    if (end + 2 >= text.size()) end = text.size();
    // UTF-16 never takes more units than UTF-8 takes bytes, so the byte count is room enough; the
    // resize then cuts the string to what was written. An empty stretch, as between two
    // surrogates, makes the call return 0 and adds nothing.
    std::wstring part(end - at, L'\0');
    part.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data() + at, static_cast<int>(end - at),
                                                        part.data(), static_cast<int>(part.size()))));
    wide += part;
    if (end == text.size()) break;
    // The low six bits of the second and third byte are put under 0xD000: ED A0 80 gives 0xD000 |
    // 0x800 | 0 = 0xD800, and ED BF BF gives 0xDFFF.
    wide += static_cast<wchar_t>(0xD000 | ((text[end + 1] & 0x3F) << 6) | (text[end + 2] & 0x3F));
    at = end + 3;
  }
  return wide;
}

// The child writes through an inherited handle that shares its file position with this one, so
// after a run the position stands at the end of the text and must be set back.
std::string ReadFromStart(HANDLE handle) {
  SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  return ReadAll(handle);
}

}  // namespace

// INVALID_HANDLE_VALUE marks a stream that this run does not use, so that Wait neither reads nor
// closes it. `waited` keeps the destructor from closing the handles a second time.
struct StartedProgram::State {
  HANDLE err = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE pipe_read = INVALID_HANDLE_VALUE;
  HANDLE input = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process{};
  bool started = false;
  bool waited = false;
  std::string start_error;
};

StartedProgram::StartedProgram(const Launch& run) : state_(new State) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  state_->err = TemporaryFile(&inherit);
  HANDLE pipe_write = INVALID_HANDLE_VALUE;
  if (run.output == OutputKind::kPipe) {
    CreatePipe(&state_->pipe_read, &pipe_write, &inherit, 0);
    // The child must not inherit the read end: holding a reader of its own output, it would not
    // notice that this side had closed the pipe.
    SetHandleInformation(state_->pipe_read, HANDLE_FLAG_INHERIT, 0);
  } else if (run.output == OutputKind::kClosedPipe) {
    HANDLE read_end = INVALID_HANDLE_VALUE;
    CreatePipe(&read_end, &pipe_write, &inherit, 0);
    // Closed before the start, so that the child finds a pipe without a reader from its first
    // write on.
    CloseHandle(read_end);
  } else {
    state_->out = TemporaryFile(&inherit);
  }
  state_->input =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  const std::string program = WindowsPath(run.program);
  // A command line given by the test is used untouched, the program's name not added. Otherwise
  // the arguments are joined by blanks as they stand, so a caller quotes them first with
  // CommandLineWord.
  std::string line = run.command_line;
  if (line.empty()) {
    line = "\"" + program + "\"";
    for (const std::string& word : run.arguments) line += " " + word;
  }
  // Each variable as it was before is given back after the start.
  std::vector<std::pair<std::string, std::optional<std::string>>> before;
  // The child gets its variables by inheriting this process's environment, for the start passes
  // nullptr as the environment. Until they are given back, the whole process sees the changed
  // values. A variable that was not set is kept as nullopt, which removes it again.
  for (const auto& [name, value] : run.environment) {
    char old[32768];
    const DWORD n = GetEnvironmentVariableA(name.c_str(), old, sizeof(old));
    before.emplace_back(name,
                        n == 0 || n >= sizeof(old) ? std::nullopt : std::optional<std::string>(std::string(old, n)));
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = state_->input;
  // Both pipe kinds use the write end here; only a run into a file uses `out`.
  startup.hStdOutput = run.output == OutputKind::kFile ? state_->out : pipe_write;
  startup.hStdError = state_->err;
  const std::string directory = WindowsPath(run.directory);
  // A start refused once is tried again: Wine has been seen to refuse one
  // while other Wine processes were busy on the machine.
  for (int attempt = 0; attempt < 3 && !state_->started; ++attempt) {
    if (attempt > 0) Sleep(200);
    if (run.utf8) {
      STARTUPINFOW wide_startup{};
      wide_startup.cb = sizeof(wide_startup);
      wide_startup.dwFlags = STARTF_USESTDHANDLES;
      wide_startup.hStdInput = startup.hStdInput;
      wide_startup.hStdOutput = startup.hStdOutput;
      wide_startup.hStdError = startup.hStdError;
      // Made anew for each attempt, since CreateProcessW may write into the buffer of its command
      // line.
      std::wstring wide_line = Wide(line);
      const std::wstring wide_directory = Wide(directory);
      state_->started =
          CreateProcessW(Wide(program).c_str(), wide_line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                         nullptr, directory.empty() ? nullptr : wide_directory.c_str(), &wide_startup,
                         &state_->process) != FALSE;
    } else {
      state_->started =
          CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                         directory.empty() ? nullptr : directory.c_str(), &startup, &state_->process) != FALSE;
    }
  }
  // A failed start does not throw: Wait hands this text out as the run's standard error.
  if (!state_->started) {
    state_->start_error = "CreateProcessA failed with error " + std::to_string(GetLastError());
  }
  for (const auto& [name, value] : before) SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  // The child has its own copy by now. Were this one left open, ReadAll in Wait would never see
  // the end of the pipe.
  if (pipe_write != INVALID_HANDLE_VALUE) CloseHandle(pipe_write);
}

// Dropping a program that was not waited for blocks until the child ends, for Wait has no time
// limit.
StartedProgram::~StartedProgram() {
  if (!state_->waited) Wait();
  delete state_;
}

// The process id also names a process group, because the child was started with
// CREATE_NEW_PROCESS_GROUP; so the event does not reach the test itself.
void StartedProgram::Interrupt() { GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->process.dwProcessId); }

void StartedProgram::Signal(int signal) {
  GenerateConsoleCtrlEvent(signal == 2 ? CTRL_C_EVENT : CTRL_BREAK_EVENT, state_->process.dwProcessId);
}

unsigned long StartedProgram::Pid() const { return state_->process.dwProcessId; }

// To be called once, as it closes the handles without resetting them. The pipe is read to its end
// before the wait: a child that had filled the pipe would block in its write and never exit.
// Output in a file is read after the wait, when it is complete.
Outcome StartedProgram::Wait() {
  Outcome outcome;
  state_->waited = true;
  if (state_->pipe_read != INVALID_HANDLE_VALUE) {
    if (state_->started) outcome.out = ReadAll(state_->pipe_read);
    CloseHandle(state_->pipe_read);
  }
  if (state_->started) {
    WaitForSingleObject(state_->process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(state_->process.hProcess, &status);
    // A status above the range of int turns negative: 0xC0000005 becomes -1073741819.
    outcome.status = static_cast<int>(status);
    CloseHandle(state_->process.hThread);
    CloseHandle(state_->process.hProcess);
  }
  if (state_->input != INVALID_HANDLE_VALUE) CloseHandle(state_->input);
  if (state_->out != INVALID_HANDLE_VALUE) {
    outcome.out = ReadFromStart(state_->out);
    CloseHandle(state_->out);
  }
  outcome.err = state_->started ? ReadFromStart(state_->err) : state_->start_error;
  CloseHandle(state_->err);
  return outcome;
}

Outcome RunProgram(const Launch& run) { return StartedProgram(run).Wait(); }

// Wine starts every program of the build itself: no emulator.
const std::string& Emulator() {
  static const std::string none;
  return none;
}

std::string ShellCommand(const std::string& program) { return "'" + program + "'"; }

// In quotes, as the C run-time splits a command line: the backslashes
// before a quote, or before the closing one, doubled, and a quote after one
// more.
std::string CommandLineWord(const std::string& text) {
  // The quotes are put on even where no blank asks for them, so that empty text still makes a
  // word.
  std::string word = "\"";
  size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. For a\"b one is
    // pending at the quote, so 2 * 1 + 1 = 3 are written and then the quote: "a\\\"b". Before any
    // other character they stay as they were.
    word.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    word += c;
  }
  return word + std::string(2 * backslashes, '\\') + "\"";
}

std::string NativePath(const std::string& path) { return WindowsPath(path); }

// The share mode 0 makes other attempts to open the file fail for as long as this object lives.
// The file must exist already, and a test that cannot hold it aborts instead of going on without
// the lock.
HeldFile::HeldFile(const std::string& path)
    : handle_(reinterpret_cast<intptr_t>(
          CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
  if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE) std::abort();
}

HeldFile::~HeldFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }
