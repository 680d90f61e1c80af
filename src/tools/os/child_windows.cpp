// Children and interrupts on Windows: the primitives of child_system.h, each
// child in a job of its own from its creation, whose accounting the watch
// of its limits reads, and the console's events that interrupt this
// program.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/os/child.h"
#include "tools/os/child_system.h"
#include "tools/os/windows_job.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

volatile LONG interrupt_signal = 0;
HANDLE interrupt_event = nullptr;  // set at an interrupt, never reset

// `word` as the C run-time splits a command line: as it is when it has no
// blank or quote, else in quotes, a quote and the backslashes before one
// escaped.
std::wstring QuotedWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The handles a child is given: inheritable, closed once it has them.
struct Handles {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE errors = INVALID_HANDLE_VALUE;  // invalid: this program's own
  HANDLE read_end = nullptr;             // of collected output
  HANDLE output_file = nullptr;          // this program's own, to watch its size
  ~Handles() {
    for (HANDLE handle : {input, output, errors}) {
      if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
    }
  }
};

HANDLE OpenNull(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

bool OpenHandles(const ChildCommand& command, Handles* handles, std::string* error) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  if (command.input_file.empty()) {
    handles->input = OpenNull(GENERIC_READ);
  } else if (IsFolder(command.input_file)) {
    *error = "cannot read " + command.input_file + ": it is not a regular file";
    return false;
  } else {
    handles->input = CreateFileW(Native(command.input_file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handles->input == INVALID_HANDLE_VALUE) {
      *error = Reason("cannot open " + command.input_file, GetLastError());
      return false;
    }
    if (GetFileType(handles->input) != FILE_TYPE_DISK) {
      *error = "cannot read " + command.input_file + ": it is not a regular file";
      return false;
    }
  }
  if (command.discard_errors) handles->errors = OpenNull(GENERIC_WRITE);
  if (command.output_file.empty()) return MakeOutputPipe(&handles->read_end, &handles->output, error);
  // CREATE_NEW: never over a file, nor through a link, which is one.
  handles->output = CreateFileW(Native(command.output_file).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handles->output == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make " + command.output_file, GetLastError());
    return false;
  }
  DuplicateHandle(GetCurrentProcess(), handles->output, GetCurrentProcess(), &handles->output_file, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return true;
}

int64_t Microseconds(const LARGE_INTEGER& hundreds_of_ns) { return hundreds_of_ns.QuadPart / 10; }

}  // namespace

namespace child_system {

struct Process {
  PROCESS_INFORMATION started{};
  HANDLE job = nullptr;
  HANDLE read_end = nullptr;
  HANDLE output_file = nullptr;
  std::wstring watched_file;  // whose size is held to watched.file_bytes
  std::optional<OutputReader> reader;
  ChildLimits watched;          // the limits this program looks at now and then
  int64_t collected_limit = 0;  // of bytes collected, which the reader counts
  int cpus = 1;
  int64_t next_look_ms = -1;
  Limit passed = Limit::kNone;
  bool left_processes = false;  // its job still held processes when it ended
};

void Release::operator()(Process* process) const {
  process->reader.reset();
  for (HANDLE handle :
       {process->read_end, process->output_file, process->started.hThread, process->started.hProcess, process->job}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  delete process;
}

namespace {

// This program's standard error as a handle of its own that a child may
// inherit, or NUL when it has none.
HANDLE InheritableErrors() {
  const HANDLE ours = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (ours != nullptr && ours != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  return OpenNull(GENERIC_WRITE);
}

// Creates the child of `command` in `job` from its very start: a kill of
// this program at any moment leaves no process outside the job. It inherits
// its three standard handles and no other: not the output files and pipes
// of the children beside it, which it could write to or hold open.
bool Create(const ChildCommand& command, HANDLE job, Handles& handles, PROCESS_INFORMATION* started, DWORD* failure,
            std::string* error) {
  if (handles.errors == INVALID_HANDLE_VALUE) handles.errors = InheritableErrors();
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  HANDLE jobs[] = {job};
  HANDLE inherited[] = {handles.input, handles.output, handles.errors};
  if (!InitializeProcThreadAttributeList(attributes, 2, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs, sizeof(jobs), nullptr, nullptr) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                 nullptr, nullptr)) {
    *error = Reason("cannot run " + command.words[0] + " in a job of its own (Windows 10 or later)", GetLastError());
    return false;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input;
  startup.StartupInfo.hStdOutput = handles.output;
  startup.StartupInfo.hStdError = handles.errors;
  startup.lpAttributeList = attributes;
  const std::wstring application = Native(command.words[0]);
  std::wstring line = L"\"" + FullPath(Wide(command.words[0])) + L"\"";
  for (size_t i = 1; i < command.words.size(); ++i) line += L" " + QuotedWord(Wide(command.words[i]));
  // The child's current folder is held to MAX_PATH, which the batch checks
  // before it makes anything: given as it is.
  const std::wstring folder = FullPath(Wide(command.directory));
  // A process group of its own: the console's Ctrl-C reaches only us.
  const BOOL created = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.c_str(),
                                      &startup.StartupInfo, started);
  const DWORD create_error = created ? ERROR_SUCCESS : GetLastError();
  DeleteProcThreadAttributeList(attributes);
  *failure = created ? 0 : create_error;
  if (!created) *error = Reason("cannot run " + command.words[0], create_error);
  return created != FALSE;
}

}  // namespace

ProcessPtr Start(const ChildCommand& command, int slot, std::string* output, std::string* error) {
  HoldThisProgramInAJob();
  ULONG_PTR core = 0;
  if (command.own_core) {
    static const std::vector<ULONG_PTR> cores = CoresOfThisProgram();
    if (static_cast<size_t>(slot) >= cores.size()) {
      *error = "cannot run " + command.words[0] + " on a core of its own: " + std::to_string(cores.size()) +
               " physical cores are this program's, and as many run already";
      return nullptr;
    }
    core = cores[slot];
  }
  Handles handles;
  if (!OpenHandles(command, &handles, error)) return nullptr;
  ProcessPtr process(new Process);
  process->read_end = handles.read_end;
  process->output_file = handles.output_file;
  // Under Wine CreateProcessW fails now and then with ERROR_INTERNAL_ERROR
  // while other children end around it: a failure of the system's, not of
  // the program's. What the failed start left in its job is ended, and the
  // program is started again in a new job after a pause, five times at most.
  for (int attempt = 1;; ++attempt) {
    process->job = MakeJob(command, core);
    if (process->job == nullptr) {
      *error = Reason("cannot make a job for " + command.words[0], GetLastError());
      return nullptr;
    }
    DWORD failure = 0;
    if (Create(command, process->job, handles, &process->started, &failure, error)) break;
    if (failure != ERROR_INTERNAL_ERROR || attempt == 5) return nullptr;
    TerminateJobObject(process->job, 1);
    CloseHandle(process->job);
    process->job = nullptr;
    error->clear();
    Sleep(10 * attempt);
  }
  process->watched = command.limits;
  if (command.output_file.empty()) {
    process->watched.output_bytes = 0;
    process->collected_limit = command.limits.output_bytes;
  }
  if (command.watched_file.empty()) {
    process->watched.file_bytes = 0;
  } else {
    process->watched_file = Native(command.directory + "\\" + command.watched_file);
  }
  DWORD_PTR allowed = 0;
  DWORD_PTR system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system);
  int cpus = 0;
  for (DWORD_PTR mask = core != 0 ? core : allowed; mask != 0; mask &= mask - 1) ++cpus;
  process->cpus = std::max(1, cpus);
  const int64_t first = NextWatchMs(process->watched, {}, process->cpus);
  process->next_look_ms = first < 0 ? -1 : NowMs() + first;
  process->reader.emplace(process->read_end, output, command.output_file.empty() ? command.limits.output_bytes : 0);
  return process;
}

bool Ended(Process& process) { return WaitForSingleObject(process.started.hProcess, 0) == WAIT_OBJECT_0; }

int SentSignal(const Process&) { return 0; }

namespace {

// What the job's processes have used so far, ended ones too.
Usage UsageOf(const Process& process) {
  Usage usage;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION times{};
  if (QueryInformationJobObject(process.job, JobObjectBasicAccountingInformation, &times, sizeof(times), nullptr)) {
    usage.cpu_us = Microseconds(times.TotalUserTime) + Microseconds(times.TotalKernelTime);
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION memory{};
  if (QueryInformationJobObject(process.job, JobObjectExtendedLimitInformation, &memory, sizeof(memory), nullptr)) {
    usage.memory_bytes = static_cast<int64_t>(memory.PeakJobMemoryUsed);
  }
  LARGE_INTEGER size{};
  if (process.output_file != nullptr && GetFileSizeEx(process.output_file, &size)) {
    usage.output_bytes = size.QuadPart;
  } else if (process.reader) {
    usage.output_bytes = process.reader->Seen();
  }
  WIN32_FILE_ATTRIBUTE_DATA file{};
  if (!process.watched_file.empty() &&
      GetFileAttributesExW(process.watched_file.c_str(), GetFileExInfoStandard, &file)) {
    usage.file_bytes = static_cast<int64_t>((static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow);
  }
  return usage;
}

// Stops it past a limit: the bytes its reader has seen at once, the rest
// when they are due to be looked at.
void Watch(Process& process) {
  if (process.passed != Limit::kNone) return;
  if (process.collected_limit > 0 && process.reader->Seen() > process.collected_limit) {
    process.passed = Limit::kOutput;
    Kill(process);
    return;
  }
  if (process.next_look_ms < 0 || NowMs() < process.next_look_ms) return;
  const Usage usage = UsageOf(process);
  process.passed = LimitPassed(process.watched, usage);
  if (process.passed != Limit::kNone) {
    Kill(process);
    return;
  }
  process.next_look_ms = NowMs() + NextWatchMs(process.watched, usage, process.cpus);
}

}  // namespace

void WaitForEvents(std::span<Process* const> processes, int64_t timeout_ms) {
  HANDLE waits[MAXIMUM_WAIT_OBJECTS] = {};
  DWORD count = 0;
  for (const Process* process : processes) {
    waits[count++] = process->started.hProcess;
    if (process->next_look_ms >= 0)
      timeout_ms = std::min(timeout_ms, std::max<int64_t>(0, process->next_look_ms - NowMs()));
  }
  // Set for good once it is set: watched only until then.
  if (interrupt_event != nullptr && InterruptSignal() == 0) waits[count++] = interrupt_event;
  // Alertable: the readers' routines run meanwhile.
  WaitForMultipleObjectsEx(count, waits, FALSE, static_cast<DWORD>(timeout_ms), TRUE);
  for (Process* process : processes) Watch(*process);
}

// Its job, all it started.
void Kill(Process& process) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION times{};
  if (!process.left_processes && WaitForSingleObject(process.started.hProcess, 0) == WAIT_OBJECT_0 &&
      QueryInformationJobObject(process.job, JobObjectBasicAccountingInformation, &times, sizeof(times), nullptr)) {
    process.left_processes = times.ActiveProcesses > 0;
  }
  if (!TerminateJobObject(process.job, 1)) TerminateProcess(process.started.hProcess, 1);
}

bool Reap(Process& process, int64_t deadline_ms, Exit* exit) {
  const DWORD wait = static_cast<DWORD>(std::max<int64_t>(0, deadline_ms - NowMs()));
  if (WaitForSingleObject(process.started.hProcess, wait) != WAIT_OBJECT_0) return false;
  DWORD status = 1;
  GetExitCodeProcess(process.started.hProcess, &status);
  exit->status = static_cast<int>(status);
  exit->as_interrupted = status == STATUS_CONTROL_C_EXIT;
  exit->used = UsageOf(process);
  exit->limit = process.passed;
  exit->left_processes = process.left_processes;
  FILETIME created{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(process.started.hProcess, &created, &ended, &kernel, &user)) {
    const auto ticks = [](const FILETIME& time) {
      return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    exit->wall_us = (ticks(ended) - ticks(created)) / 10;
  }
  return true;
}

// The job is waited on until none of its processes is left.
bool KillLeft(Process& process, int64_t deadline_ms) {
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION times{};
    if (!QueryInformationJobObject(process.job, JobObjectBasicAccountingInformation, &times, sizeof(times), nullptr) ||
        times.ActiveProcesses == 0) {
      return true;
    }
    if (NowMs() >= deadline_ms) return false;
    Sleep(1);
  }
}

void Forget(Process&) {}

// What the child started went with it: the pipe has no writer left, and
// what is still in it is read to its end.
void ReadRest(Process& process) {
  const int64_t drained_by = NowMs() + 1000;
  while (process.reader && process.reader->Open() && NowMs() < drained_by) {
    SleepEx(static_cast<DWORD>(drained_by - NowMs()), TRUE);
  }
}

}  // namespace child_system

int DefaultJobSlots() { return std::clamp(static_cast<int>(CoresOfThisProgram().size()), 1, kMostChildren); }

// A job of each child's own holds what it starts: no slot needs making.
void PrepareJobSlots(int) {}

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

// A Ctrl-C that this program was started to ignore (SetConsoleCtrlHandler
// with no routine, inherited, as a process of a group of its own has it)
// reaches no routine: the system keeps it ignored.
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
