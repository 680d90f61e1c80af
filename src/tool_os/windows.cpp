// The tools' own operating-system layer on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "tool_os/tool_os.h"

namespace tool_os {
namespace {

// The system runs the handler on a thread of its own, so this is read and written through
// Interlocked calls.
volatile LONG interrupt_signal = 0;
HANDLE interrupt_event = nullptr;  // set at an interrupt, never reset

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // FALSE hands other events to the next handler.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The number is stored before the event is set, so a thread woken by the event finds it.
  InterlockedExchange(&interrupt_signal, event == CTRL_CLOSE_EVENT ? 1 : 2);
  SetEvent(interrupt_event);
  // Closing the console ends the process when this returns: the main thread
  // cleans up and ends it first.
  if (event == CTRL_CLOSE_EVENT) Sleep(10000);
  return TRUE;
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
  // Covers a code the system has no text for: n is then 0 and the message empty.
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

class WindowsNewFile : public NewFile {
 public:
  WindowsNewFile(std::string path, HANDLE handle) : NewFile(std::move(path)), handle_(handle) {}
  ~WindowsNewFile() override { CloseHandle(handle_); }

  bool Write(std::string_view bytes, std::string* error) override {
    while (!bytes.empty()) {
      // WriteFile may take fewer bytes than offered, and the rest goes into the next round.
      // Success with n at 0 counts as a failure, or the loop could run without end.
      DWORD n = 0;
      if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) {
        *error = Reason("cannot write " + Path(), GetLastError());
        return false;
      }
      bytes.remove_prefix(n);
    }
    return true;
  }

 private:
  HANDLE handle_;
};

// Returns the bare error code, not a text, so that CreateUniqueFile can tell a taken name from a
// real failure. CREATE_NEW refuses a name that exists, and the share mode lets others read the
// file while it is being written.
std::unique_ptr<NewFile> Create(const std::string& path, DWORD* reason) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = GetLastError();
    return nullptr;
  }
  return std::make_unique<WindowsNewFile>(path, handle);
}

// A suffix is only unlikely to be taken; callers rely on the creating call to refuse a name that
// exists. The generator is static, so later calls continue its sequence instead of seeding it
// again.
std::string UniqueSuffix() {
  static std::mt19937 names(std::random_device{}() ^ GetCurrentProcessId());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  // sizeof counts the terminating null; without it, 36 characters remain to choose from.
  for (int i = 0; i < 8; ++i) suffix += kLetters[names() % (sizeof(kLetters) - 1)];
  return suffix;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads from `handle` up to `limit` bytes; false with `*error` on failure.
bool ReadHandle(HANDLE handle, size_t limit, std::string* bytes, std::string* error) {
  char buffer[4096];
  while (bytes->size() < limit) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof(buffer), limit - bytes->size()));
    if (!ReadFile(handle, buffer, want, &n, nullptr)) {
      const DWORD reason = GetLastError();
      // A pipe whose writer has gone has simply ended.
      if (reason == ERROR_BROKEN_PIPE || reason == ERROR_PIPE_NOT_CONNECTED) return true;
      *error = Message(reason);
      return false;
    }
    // A successful read of no bytes marks the end of the input.
    if (n == 0) return true;
    bytes->append(buffer, n);
  }
  return true;
}

// The pipe that carries a child's standard output: an overlapped read end,
// so that the wait for the child can watch it too.
bool MakeOutputPipe(HANDLE* read_end, HANDLE* write_end, std::string* error) {
  static LONG serial = 0;
  // An anonymous pipe has no overlapped mode, hence a named one. Process id and serial keep the
  // names of this program's pipes apart, and FILE_FLAG_FIRST_PIPE_INSTANCE makes the creation fail
  // if a pipe of that name already exists.
  const std::string name = "\\\\.\\pipe\\tervalo-prepare-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(InterlockedIncrement(&serial)) + "-" + UniqueSuffix();
  *read_end = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (*read_end == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make a pipe", GetLastError());
    return false;
  }
  // Only the write end is inheritable. The read end was made without these attributes and stays
  // out of the child.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  *write_end = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  // The first read starts here, so the pipe and the string must outlive this object, and the
  // object must stay in place: the system writes into its buffer_ and overlapped_.
  OutputReader(HANDLE pipe, std::string* output)
      : pipe_(pipe), output_(output), event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_;
    Start();
  }
  ~OutputReader() {
    // A pending read still points into this object. It is cancelled, and the call with TRUE waits
    // until the system has let go of the memory.
    if (pending_) {
      CancelIo(pipe_);
      DWORD n = 0;
      GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
    }
    CloseHandle(event_);
  }
  // The event to wait on while a read is pending, else null.
  HANDLE Event() const { return pending_ ? event_ : nullptr; }
  bool Open() const { return open_; }
  // A pending read has completed: keeps its bytes and starts the next.
  void Completed() {
    DWORD n = 0;
    pending_ = false;
    // FALSE means no waiting, so Completed must be called only after Event was signalled. A
    // failure here, such as the last writer closing the pipe, ends the reading.
    if (!GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
      open_ = false;
      return;
    }
    Keep(n);
    Start();
  }

 private:
  // Reads that finish at once are kept and followed by another. On return either a read is pending
  // or the pipe is closed for good, which is why a null Event means that no more output will come.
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
    // Bytes past kOutputLimit are dropped, but reading goes on so that the child does not block on
    // a full pipe. With 65000 bytes held and 4096 read, 536 are kept. The inner min keeps the
    // unsigned subtraction from wrapping.
    output_->append(buffer_, std::min<size_t>(n, kOutputLimit - std::min(kOutputLimit, output_->size())));
  }

  HANDLE pipe_;
  std::string* output_;
  HANDLE event_;
  OVERLAPPED overlapped_{};
  char buffer_[4096];
  // While true, the system may write to buffer_ and overlapped_.
  bool pending_ = false;
  // Once false it stays false.
  bool open_ = true;
};

// Stops the child and all it started: its job when it has one.
void Stop(HANDLE job, HANDLE process) {
  // Without a job, or when the job cannot be ended, only the child itself is stopped. The exit
  // code given is 1.
  if (job == nullptr || !TerminateJobObject(job, 1)) TerminateProcess(process, 1);
}

}  // namespace

bool WindowsNames() { return true; }

FileRead ReadRegularFile(const std::string& path, size_t limit) {
  // The outcome starts as kFailed and keeps that value when ReadHandle fails below.
  FileRead read_file;
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened at all, so that it is reported
  // as kNotRegular and not as a failure to open. The full share mode lets other programs go on
  // writing, renaming or deleting the file.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    // A busy pipe shows that the name belongs to a pipe, so it is not a regular file.
    read_file.outcome = reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND
                            ? ReadOutcome::kMissing
                            : reason == ERROR_PIPE_BUSY ? ReadOutcome::kNotRegular : ReadOutcome::kFailed;
    read_file.reason = Message(reason);
    return read_file;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // Asked of the handle and not of the path, so what is checked is what is then read.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    read_file.outcome = ReadOutcome::kNotRegular;
  } else if (ReadHandle(handle, limit + 1, &read_file.bytes, &read_file.reason)) {
    // One byte beyond the limit was asked for: with a limit of 100, getting 101 proves the file
    // too big, and the resize cuts the result back to 100.
    read_file.outcome = read_file.bytes.size() > limit ? ReadOutcome::kTooBig : ReadOutcome::kRead;
    read_file.bytes.resize(std::min(read_file.bytes.size(), limit));
  }
  CloseHandle(handle);
  return read_file;
}

std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error) {
  HANDLE handle = path == "-" ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileA(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Read before IsFolder makes system calls that could change it. Opening a folder without
    // backup semantics fails with a plain access error, which the text below replaces with a
    // clearer one.
    const DWORD reason = GetLastError();
    *error = IsFolder(path) ? "it is a directory" : Message(reason);
    return std::nullopt;
  }
  std::string bytes;
  const bool read = ReadHandle(handle, limit, &bytes, error);
  // The standard input handle belongs to the process and stays open.
  if (path != "-") CloseHandle(handle);
  if (!read) return std::nullopt;
  return bytes;
}

std::unique_ptr<NewFile> CreateNewFile(const std::string& path, std::string* error) {
  DWORD reason = 0;
  std::unique_ptr<NewFile> file = Create(path, &reason);
  if (!file) *error = Reason("cannot make " + path, reason);
  return file;
}

std::unique_ptr<NewFile> CreateUniqueFile(const std::string& prefix, std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = prefix + UniqueSuffix();
    DWORD reason = 0;
    std::unique_ptr<NewFile> file = Create(path, &reason);
    if (file) return file;
    // Another name helps only when this one was taken; any other cause would most likely meet the
    // next name too.
    if (reason != ERROR_FILE_EXISTS && reason != ERROR_ALREADY_EXISTS) {
      *error = Reason("cannot make " + path, reason);
      return nullptr;
    }
  }
  *error = "cannot make a file named " + prefix + "...: every name tried is taken";
  return nullptr;
}

// Starts the child suspended, puts it in a job and resumes it, then waits for its exit, an
// interrupt and its output together until the deadline. Afterwards the job is stopped and the rest
// of the output collected. outcome.end keeps kNotStarted until the loop stops the child, and the
// last part relies on that to recognise a child that ended by itself.
ChildOutcome RunChild(const std::string& program, const std::string& argument,
                      const std::string& directory, int timeout_ms) {
  ChildOutcome outcome;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!MakeOutputPipe(&read_end, &write_end, &outcome.error)) return outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // NUL gives an end of file at the first read. The handle must be inheritable to serve as the
  // child's standard input.
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // The quotes keep a program path with spaces in one piece.
  std::string line = "\"" + program + "\" " + argument;
  // A process group of its own: the console's Ctrl-C reaches only us. Put
  // in a job before it runs, so that what it starts is stopped with it.
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr,
                                      directory.c_str(), &startup, &process);
  // Read at once, because the CloseHandle calls below could change it.
  const DWORD start_error = GetLastError();
  // While our copy of the write end is open the pipe cannot end, even after the child has gone.
  CloseHandle(write_end);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(read_end);
    outcome.error = Reason("cannot run " + program, start_error);
    return outcome;
  }
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle to the job ends what is in it, so the child does not outlive this
    // program even if this program is killed.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    if (!AssignProcessToJobObject(job, process.hProcess)) {
      CloseHandle(job);
      job = nullptr;
    }
  }
  ResumeThread(process.hThread);
  {
    // The inner block destroys the reader before read_end is closed, since its destructor may
    // still have to cancel a read on that pipe.
    OutputReader reader(read_end, &outcome.output);
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    bool grace = false;
    for (;;) {
      // Exchanging 0 for 0 changes nothing; it is an atomic read.
      if (InterlockedCompareExchange(&interrupt_signal, 0, 0) != 0 && !grace) {
        grace = true;
        // An interrupt can only shorten the wait: with 5000 ms left it becomes 1000, with 300 left
        // it stays 300.
        deadline = std::min(deadline, GetTickCount64() + 1000);
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        Stop(job, process.hProcess);
        // Termination is not immediate, and the process handle is signalled once the child has
        // really ended.
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.end = grace ? ChildOutcome::End::kInterrupted : ChildOutcome::End::kTimedOut;
        break;
      }
      // The process comes first because the lowest signalled index is the one reported, so an exit
      // wins over output that is ready at the same time.
      HANDLE waits[3] = {process.hProcess};
      DWORD count = 1;
      // The event is never reset. Left in the list after the interrupt was noted, it would wake
      // every wait at once and the loop would spin.
      if (interrupt_event != nullptr && !grace) waits[count++] = interrupt_event;
      if (reader.Event() != nullptr) waits[count++] = reader.Event();
      const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(deadline - now));
      if (woken == WAIT_OBJECT_0) break;
      // The reader's place is 1 or 2 depending on whether the interrupt event is in the list, so
      // handles are compared. A wake by the interrupt or by the timeout matches nothing here and
      // is dealt with at the top of the next round.
      if (woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count && waits[woken - WAIT_OBJECT_0] == reader.Event()) {
        reader.Completed();
      }
    }
    // What the child started goes with it; then the pipe has no writer
    // left, and what is still in it is read to its end.
    Stop(job, process.hProcess);
    // Limited to a second, because a process outside the job could still hold the write end and
    // keep the pipe from ending.
    const ULONGLONG drained_by = GetTickCount64() + 1000;
    while (reader.Event() != nullptr && GetTickCount64() < drained_by &&
           WaitForSingleObject(reader.Event(), static_cast<DWORD>(drained_by - GetTickCount64())) == WAIT_OBJECT_0) {
      reader.Completed();
    }
  }
  CloseHandle(read_end);
  // Stands if the exit code cannot be read.
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);
  // The loop was left because the process ended by itself. After an interrupt, a child that died
  // of Ctrl-C counts as interrupted; one that finished with another status counts as exited. Only
  // this branch sets status, so a stopped child leaves it at 0.
  if (outcome.end == ChildOutcome::End::kNotStarted) {
    const bool interrupted = InterlockedCompareExchange(&interrupt_signal, 0, 0) != 0;
    outcome.end = interrupted && status == STATUS_CONTROL_C_EXIT ? ChildOutcome::End::kInterrupted
                                                                  : ChildOutcome::End::kExited;
    outcome.status = static_cast<int>(status);
  }
  return outcome;
}

// What another user leaves in a folder of this user's is a question for
// the folder's access rights, which Windows keeps per file.
bool OwnedByThisUser(const std::string&) { return true; }

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  // A result as large as the buffer means that the path was cut short.
  if (n == 0 || n >= sizeof(path)) return "";
  std::string whole(path, n);
  const size_t slash = whole.find_last_of("\\/");
  return slash == std::string::npos ? "" : whole.substr(0, slash);
}

std::string FindOnPath(const std::string& name, const std::string&) {
  // This program never changes its current folder, from which the search
  // takes a relative entry of PATH.
  char path[MAX_PATH];
  const DWORD n = SearchPathA(nullptr, name.c_str(), nullptr, sizeof(path), path, nullptr);
  // For a path that does not fit, the call returns the size it needs, so a large n means that path
  // holds nothing usable.
  if (n == 0 || n >= sizeof(path)) return "";
  char full[MAX_PATH];
  const DWORD m = GetFullPathNameA(path, sizeof(full), full, nullptr);
  // If the full path cannot be had, the one found by the search serves.
  return m == 0 || m >= sizeof(full) ? std::string(path, n) : std::string(full, m);
}

std::string ExecutableName(const std::string& name) { return name + ".exe"; }

std::string ProgramProblem(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Message(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  return "";
}

// Each round tries to make the lock file. When that fails, the error and the file's attributes
// tell the cases apart: a real failure, a lock just released, something that is no regular file, a
// leftover, a lock in use, or a file still being deleted. Releases and leftovers lead to another
// round, at most 100 in all.
std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name,
                                       bool* in_use, bool* stale, std::string* error) {
  const std::string path = folder + "\\" + name;
  *in_use = false;
  *stale = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made new, shared with no one, gone with its last handle: a file at the
    // name is a lock held now, or something else, which is not taken.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return std::make_unique<WindowsFolderLock>(handle);
    // Read before GetFileAttributesA, which sets the last error itself.
    const DWORD reason = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Access denied is let through because a file whose deletion is under way can answer with it.
    if (attributes == INVALID_FILE_ATTRIBUTES && reason != ERROR_FILE_EXISTS && reason != ERROR_ALREADY_EXISTS &&
        reason != ERROR_ACCESS_DENIED) {
      *error = Reason("cannot take the lock " + path, reason);
      return nullptr;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // released a moment ago
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      *error = "cannot take the lock " + path + ": it is not a regular file";
      return nullptr;
    }
    // A file there that no one holds is one a run left behind: open it to
    // be deleted, and make the lock again.
    HANDLE left = CreateFileA(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Opening without sharing succeeds only when no one else has the file open, so no run holds
    // this lock. Closing the handle deletes the file, and the next round competes for the name
    // like any other process.
    if (left != INVALID_HANDLE_VALUE) {
      CloseHandle(left);
      *stale = true;
      continue;
    }
    const DWORD held = GetLastError();
    // Another handle is open, which is how a live lock shows itself.
    if (held == ERROR_SHARING_VIOLATION) {
      *in_use = true;
      return nullptr;
    }
    if (held != ERROR_ACCESS_DENIED && held != ERROR_FILE_NOT_FOUND) {
      *error = Reason("cannot take the lock " + path, held);
      return nullptr;
    }
    Sleep(10);  // being deleted by the holder before us
  }
  *error = "cannot take the lock " + path + ": it keeps changing";
  return nullptr;
}

std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = parent + "\\" + prefix + UniqueSuffix();
    // The call fails when the name exists, so success means that the folder is new.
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
  // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into a
  // copy that others could see half done.
  if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return Placement::kPlaced;
  }
  const DWORD reason = GetLastError();
  *error = Reason("cannot place " + to, reason);
  if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) return Placement::kExists;
  if (reason == ERROR_DISK_FULL || reason == ERROR_HANDLE_DISK_FULL) return Placement::kNoSpace;
  return Placement::kFailed;
}

// Windows has no signal for a closed pipe or a file-size limit: such a
// write fails as a write already.
void IgnoreBrokenWrites() {}

void CatchInterrupts() {
  // Made before the handler is registered, because OnConsoleEvent sets it. A second call keeps the
  // first event, which a wait may already be using.
  if (interrupt_event == nullptr) interrupt_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptSignal() { return static_cast<int>(InterlockedCompareExchange(&interrupt_signal, 0, 0)); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // The call succeeds only for a console handle, so output sent to a file or a pipe gives false.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace tool_os
