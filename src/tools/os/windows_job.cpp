// A child's job and the pipe of its output on Windows.
#include "tools/os/windows_job.h"

#include <algorithm>

#include "tools/os/file.h"
#include "tools/os/windows_text.h"

namespace tool_os {

// An anonymous pipe takes no overlapped reads, so this is a named one with a single instance. The
// caller owns both ends on success; on failure neither is left open.
bool MakeOutputPipe(HANDLE* read_end, HANDLE* write_end, std::string* error) {
  static LONG serial = 0;
  // Process id, serial and suffix keep the names apart; should one exist all the same,
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes the creation fail.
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

OutputReader::OutputReader(HANDLE pipe, std::string* output, int64_t limit)
    : pipe_(pipe), output_(output), limit_(limit > 0 ? static_cast<size_t>(limit) : kOutputLimit) {
  request_.reader = this;
  Start();
}

OutputReader::~OutputReader() {
  // Until the routine has run, the system may still write to buffer_ and request_, so both must
  // outlive the read. The sleep has to be alertable, on the thread that started the read, for the
  // routine to run.
  if (pending_) CancelIoEx(pipe_, &request_.overlapped);
  while (pending_) SleepEx(1000, TRUE);
}

void OutputReader::Start() {
  request_.overlapped = OVERLAPPED{};
  // When ReadFileEx fails, as at the end of the pipe, no routine is queued, so pending_ turns
  // false here and nothing waits for one.
  pending_ = ReadFileEx(pipe_, buffer_, sizeof(buffer_), &request_.overlapped, Done) != FALSE;
}

VOID CALLBACK OutputReader::Done(DWORD error, DWORD n, LPOVERLAPPED overlapped) {
  OutputReader* reader = reinterpret_cast<Request*>(overlapped)->reader;
  reader->pending_ = false;
  if (error != ERROR_SUCCESS) return;  // the end of the pipe, or a read called off
  reader->seen_ += n;
  // What `*output` already holds counts towards the limit, and the min keeps the unsigned
  // difference from wrapping. With a limit of 20000 and 16384 bytes kept, a read of 16384 adds
  // 3616 and later ones add nothing; reading goes on, so that the child does not block on a full
  // pipe.
  const size_t room = reader->limit_ - std::min(reader->limit_, reader->output_->size());
  reader->output_->append(reader->buffer_, std::min<size_t>(n, room));
  reader->Start();
}

std::vector<ULONG_PTR> CoresOfThisProgram() {
  DWORD_PTR allowed = 0;
  DWORD_PTR system = 0;
  std::vector<ULONG_PTR> cores;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system)) return cores;
  DWORD bytes = 0;
  GetLogicalProcessorInformation(nullptr, &bytes);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> all(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
  if (!GetLogicalProcessorInformation(all.data(), &bytes)) return cores;
  all.resize(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  for (const auto& entry : all) {
    if (entry.Relationship == RelationProcessorCore && (entry.ProcessorMask & allowed) != 0) {
      // Only the permitted part of a core is kept: with `allowed` binary 0111, cores 0011 and 1100
      // give 0011 and 0100.
      cores.push_back(entry.ProcessorMask & allowed);
    }
  }
  return cores;
}

void HoldThisProgramInAJob() {
  static bool held = false;
  if (held) return;
  // Set before the attempt, so that a failure is not tried again.
  held = true;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // Never closed: it goes with this program.
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
  }
}

// The system's limits stand behind the watch of CPU time and memory; the
// address space of each process is held when asked.
HANDLE MakeJob(const ChildCommand& command, ULONG_PTR core) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  JOBOBJECT_BASIC_LIMIT_INFORMATION& basic = limits.BasicLimitInformation;
  basic.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // The kill on close is set alone first and must succeed; if the fuller set below is refused, the
  // job still has this.
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    CloseHandle(job);
    return nullptr;
  }
  const ChildLimits& asked = command.limits;
  if (asked.cpu_ms > 0) {
    basic.LimitFlags |= JOB_OBJECT_LIMIT_JOB_TIME;
    // In units of 100 ns, with a second added: 2000 ms gives 3000 * 10000 = 30000000.
    basic.PerJobUserTimeLimit.QuadPart = (asked.cpu_ms + 1000) * 10000;
  }
  if (asked.memory_bytes > 0) {
    basic.LimitFlags |= JOB_OBJECT_LIMIT_JOB_MEMORY;
    limits.JobMemoryLimit = static_cast<SIZE_T>(asked.memory_bytes + asked.memory_bytes / 4);
  }
  if (asked.address_space_bytes > 0) {
    basic.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(asked.address_space_bytes);
  }
  if (core != 0) {
    basic.LimitFlags |= JOB_OBJECT_LIMIT_AFFINITY;
    basic.Affinity = core;
  }
  // Where the system takes none of them (Wine), the watch holds the limits.
  if (basic.LimitFlags != JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) {
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  return job;
}

}  // namespace tool_os
