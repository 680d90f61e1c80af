// Children and interrupts on Windows: the primitives of child_system.h, each
// child in a job of its own, and the console's events that interrupt this
// program.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/os/child.h"
#include "tools/os/child_system.h"
#include "tools/os/file.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

volatile LONG interrupt_signal = 0;
HANDLE interrupt_event = nullptr;  // set at an interrupt, never reset

// The pipe that carries a child's standard output: an overlapped read end,
// so that the wait for the child can watch it too.
bool MakeOutputPipe(HANDLE* read_end, HANDLE* write_end, std::string* error) {
  static LONG serial = 0;
  const std::wstring name = Wide("\\\\.\\pipe\\tervalo-prepare-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(InterlockedIncrement(&serial)) + "-" + UniqueSuffix());
  *read_end = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (*read_end == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make a pipe", GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  *write_end = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*write_end == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make a pipe", GetLastError());
    CloseHandle(*read_end);
    return false;
  }
  return true;
}

// Collects a child's output through overlapped reads.
class OutputReader {
 public:
  OutputReader(HANDLE pipe, std::string* output)
      : pipe_(pipe), output_(output), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_;
    Start();
  }
  ~OutputReader() {
    if (pending_) {
      CancelIo(pipe_);
      DWORD n = 0;
      GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
    }
    CloseHandle(event_);
  }
  // The event to wait on while a read is pending, else null.
  HANDLE Event() const { return pending_ ? event_ : nullptr; }
  // A pending read has completed: keeps its bytes and starts the next.
  void Completed() {
    DWORD n = 0;
    pending_ = false;
    if (!GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
      open_ = false;
      return;
    }
    Keep(n);
    Start();
  }

 private:
  void Start() {
    while (open_ && !pending_) {
      ResetEvent(event_);
      DWORD n = 0;
      if (ReadFile(pipe_, buffer_, sizeof(buffer_), &n, &overlapped_)) {
        Keep(n);
      } else if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
      } else {
        open_ = false;
      }
    }
  }
  void Keep(DWORD n) {
    output_->append(buffer_, std::min<size_t>(n, kOutputLimit - std::min(kOutputLimit, output_->size())));
  }

  HANDLE pipe_;
  std::string* output_;
  HANDLE event_;
  OVERLAPPED overlapped_{};
  char buffer_[4096];
  bool pending_ = false;
  bool open_ = true;
};

// The job that holds the child `process` and all it starts, gone with its
// last handle; null when the system gives none.
HANDLE JobFor(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  if (AssignProcessToJobObject(job, process)) return job;
  CloseHandle(job);
  return nullptr;
}

}  // namespace

namespace child_system {

struct Process {
  PROCESS_INFORMATION started{};
  HANDLE job = nullptr;
  HANDLE read_end = nullptr;
  std::optional<OutputReader> reader;
};

void Release::operator()(Process* process) const {
  process->reader.reset();
  CloseHandle(process->read_end);
  CloseHandle(process->started.hThread);
  CloseHandle(process->started.hProcess);
  if (process->job != nullptr) CloseHandle(process->job);
  delete process;
}

ProcessPtr Start(const std::string& program, const std::string& argument, const std::string& directory,
                 std::string* output, std::string* error) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!MakeOutputPipe(&read_end, &write_end, error)) return nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  ProcessPtr process(new Process);
  process->read_end = read_end;
  const std::wstring application = Native(program);
  std::wstring line = L"\"" + FullPath(Wide(program)) + L"\" " + Wide(argument);
  // The child's current folder is held to MAX_PATH, which the batch checks
  // before it makes anything: given as it is.
  const std::wstring folder = FullPath(Wide(directory));
  // A process group of its own: the console's Ctrl-C reaches only us. Put
  // in a job before it runs, so that what it starts is stopped with it.
  const BOOL started =
      CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, folder.c_str(), &startup, &process->started);
  const DWORD start_error = GetLastError();
  CloseHandle(write_end);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    *error = Reason("cannot run " + program, start_error);
    return nullptr;
  }
  process->job = JobFor(process->started.hProcess);
  ResumeThread(process->started.hThread);
  process->reader.emplace(read_end, output);
  return process;
}

bool Ended(Process& process) { return WaitForSingleObject(process.started.hProcess, 0) == WAIT_OBJECT_0; }

int SentSignal(const Process&) { return 0; }

void WaitForEvents(std::span<Process* const> processes, int64_t timeout_ms) {
  HANDLE waits[MAXIMUM_WAIT_OBJECTS] = {};
  DWORD count = 0;
  for (const Process* process : processes) {
    waits[count++] = process->started.hProcess;
    if (process->reader->Event() != nullptr) waits[count++] = process->reader->Event();
  }
  // Set for good once it is set: watched only until then.
  if (interrupt_event != nullptr && InterruptSignal() == 0) waits[count++] = interrupt_event;
  WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(timeout_ms));
  for (Process* process : processes) {
    const HANDLE event = process->reader->Event();
    if (event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0) process->reader->Completed();
  }
}

// Its job when it has one.
void Kill(Process& process) {
  if (process.job == nullptr || !TerminateJobObject(process.job, 1)) TerminateProcess(process.started.hProcess, 1);
}

bool Reap(Process& process, int64_t deadline_ms, Exit* exit) {
  const DWORD wait = static_cast<DWORD>(std::max<int64_t>(0, deadline_ms - NowMs()));
  if (WaitForSingleObject(process.started.hProcess, wait) != WAIT_OBJECT_0) return false;
  DWORD status = 1;
  GetExitCodeProcess(process.started.hProcess, &status);
  exit->status = static_cast<int>(status);
  exit->as_interrupted = status == STATUS_CONTROL_C_EXIT;
  return true;
}

bool KillLeft(Process&, int64_t) { return true; }

void Forget(Process&) {}

// What the child started went with it: the pipe has no writer left, and
// what is still in it is read to its end.
void ReadRest(Process& process) {
  const int64_t drained_by = NowMs() + 1000;
  OutputReader& reader = *process.reader;
  while (reader.Event() != nullptr && NowMs() < drained_by &&
         WaitForSingleObject(reader.Event(), static_cast<DWORD>(drained_by - NowMs())) == WAIT_OBJECT_0) {
    reader.Completed();
  }
}

}  // namespace child_system

namespace {

// The meaning of the statuses Windows gives a process that crashed.
constexpr struct {
  unsigned status;
  const char* meaning;
} kCrashes[] = {
    {0xC0000005u, "access violation"},
    {0xC00000FDu, "stack overflow"},
    {0xC0000409u, "stack buffer overrun"},
    {0xC000001Du, "illegal instruction"},
    {0xC0000094u, "integer division by zero"},
    {0xC0000017u, "out of memory"},
    {0xC0000135u, "a DLL it needs was not found"},
    {0xC000013Au, "ended by Ctrl-C"},
    {0x80000003u, "breakpoint"},
};

}  // namespace

std::string StatusText(int status) {
  const auto code = static_cast<unsigned>(status);
  if (code < 0x80000000u) return std::to_string(status);
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%08X", code);
  for (const auto& row : kCrashes) {
    if (row.status == code) return std::string(hex) + " (" + row.meaning + ")";
  }
  return hex;
}

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&interrupt_signal, event == CTRL_CLOSE_EVENT ? 1 : 2);
  SetEvent(interrupt_event);
  // Closing the console ends the process when this returns: the main thread
  // cleans up and ends it first.
  if (event == CTRL_CLOSE_EVENT) Sleep(10000);
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  if (interrupt_event == nullptr) interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptSignal() { return static_cast<int>(InterlockedCompareExchange(&interrupt_signal, 0, 0)); }

// The console's events, as this layer numbers them.
std::string SignalName(int signal) {
  if (signal == 2) return "Ctrl-C";
  if (signal == 1) return "the console's closing";
  return "signal " + std::to_string(signal);
}

}  // namespace tool_os
