// The platform layer on POSIX (Linux). What differs by CPU is in cpu/.
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "generator/platform/cpu.h"
#include "generator/platform/frame.h"
#include "generator/platform/platform.h"
#include "generator/platform/run_time_errors.h"

extern "C" uintptr_t tervalo_stack_top;
uintptr_t tervalo_stack_top = 0;

namespace platform {
namespace {

namespace rte = run_time_error;

TERVALO_THREAD_LOCAL uint32_t last_error = 0;

struct ErrnoRow {
  int error;
  uint32_t windows_error;
};

// errno values as the Windows errors whose codes say the same; any other is
// a general failure of the device.
constexpr ErrnoRow kErrnoTable[] = {
    // No right to create or write, a read-only file, a directory of that
    // name; a FIFO with no reader, a socket or a device that is not there.
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {ENXIO, kErrorAccessDenied},
    // Another process holds the file (EWOULDBLOCK comes from the lock).
    {EWOULDBLOCK, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    // A directory of the name is missing or is not one, or the name cannot
    // be resolved.
    {ENOENT, kErrorPathNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ENAMETOOLONG, kErrorPathNotFound},
    {ELOOP, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EROFS, kErrorWriteProtect},
    {ENODEV, kErrorNotReady},
    {EIO, kErrorGenFailure},
    {EEXIST, kErrorFileExists},
    {EINVAL, kErrorInvalidParameter},
    // No room for the bytes: a full disk, a quota, a file-size limit.
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {EFBIG, kErrorDiskFull},
    {EBUSY, kErrorBusy},
    // The reader has gone.
    {EPIPE, kErrorNoData},
};

uint32_t WindowsError(int error) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.error == error) return row.windows_error;
  }
  return kErrorGenFailure;
}

bool Fail(int error) {
  last_error = WindowsError(error);
  return false;
}

Handle RefuseOpen(int error) {
  Fail(error);
  return kInvalidHandle;
}

// Closes a descriptor that the open cannot finish with.
Handle Abandon(int fd, int error) {
  close(fd);
  return RefuseOpen(error);
}

// The type of a handle does not change while it is open, so the standard
// handles and the last created file are asked once.
struct KnownType {
  int fd = -1;
  FileType type = FileType::kUnknown;
};
KnownType known_types[4];

FileType TypeOfMode(mode_t mode) {
  if (S_ISCHR(mode)) return FileType::kChar;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileType::kPipe;
  return FileType::kDisk;
}

FileType AskFileType(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FileType::kUnknown;
  return TypeOfMode(st.st_mode);
}

void Remember(int slot, int fd, FileType type) {
  known_types[slot].fd = fd;
  known_types[slot].type = type;
}

// Moves a new descriptor off 0, 1 and 2, which a caller may have closed:
// the file must never take the place of a standard stream.
int AboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD, 3);
  // EINVAL: the open-file limit leaves no number above 2.
  const int error = errno == EINVAL ? EMFILE : errno;
  close(fd);
  errno = error;
  return moved;
}

FaultHandler fault_handler = nullptr;
uintptr_t fault_stack_pointer = 0;
alignas(64) unsigned char alternate_stack[64 * 1024];
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// A code that stands for every code of its signal.
constexpr int kAnyCode = -1;

struct FaultRow {
  int signal;
  int code;
  int number;
  bool reset;  // reset the floating point unit first
};

// The run-time error numbers of the processor faults, the first row that
// fits. A SIGSEGV near the stack pointer is a stack overflow (202, no reset)
// and is told apart before the table.
constexpr FaultRow kFaultTable[] = {
    {SIGSEGV, kAnyCode, rte::kAccessViolation, true},
    {SIGBUS, kAnyCode, rte::kBusError, true},
    {SIGILL, ILL_PRVOPC, rte::kPrivilegedInstruction, false},
    {SIGILL, ILL_PRVREG, rte::kPrivilegedInstruction, false},
    {SIGILL, kAnyCode, rte::kAccessViolation, true},
    {SIGFPE, FPE_INTDIV, rte::kDivisionByZero, true},
    {SIGFPE, FPE_FLTDIV, rte::kDivisionByZero, true},
    {SIGFPE, FPE_INTOVF, rte::kArithmeticOverflow, false},
    {SIGFPE, FPE_FLTOVF, rte::kFloatOverflow, true},
    {SIGFPE, FPE_FLTUND, rte::kFloatUnderflow, true},
    {SIGFPE, FPE_FLTSUB, rte::kRangeCheck, false},
    {SIGFPE, kAnyCode, rte::kInvalidFloatOperation, true},
};

// How far from the stack pointer a SIGSEGV counts as a stack overflow.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

FaultRow RowForFault(int signal, const siginfo_t* info, uintptr_t sp) {
  if (signal == SIGSEGV) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (at + kStackOverflowReach >= sp && at < sp + kStackOverflowReach) {
      return FaultRow{signal, info->si_code, rte::kStackOverflow, false};
    }
  }
  for (const FaultRow& row : kFaultTable) {
    if (row.signal == signal && (row.code == kAnyCode || row.code == info->si_code)) return row;
  }
  return FaultRow{signal, info->si_code, rte::kInvalidFloatOperation, true};
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const FaultHandler handler = fault_handler;
  if (handler == nullptr) {
    // The mapping was removed: let the default action end the process.
    ::signal(signal, SIG_DFL);
    return;
  }
  const cpu::FaultRegisters at = cpu::ReadFaultRegisters(context);
  const FaultRow row = RowForFault(signal, info, at.stack);
  if (row.reset) cpu::ResetFloatingPoint();
  fault_stack_pointer = at.stack;
  handler(row.number, at.instruction, at.frame);
}

}  // namespace

Handle StandardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return 0;
    case StandardStream::kOutput:
      return 1;
    default:
      return 2;
  }
}

Handle CreateFileForWriting(const char* name) {
  char path[256];
  size_t length = strnlen(name, sizeof(path) - 1);
  for (size_t i = 0; i < length; ++i) path[i] = name[i] == '\\' ? '/' : name[i];
  path[length] = '\0';

  // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of
  // waiting for one. Not truncated until the lock is held: a run that finds
  // the file in use leaves the other run's bytes alone.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return RefuseOpen(errno);
  fd = AboveStandardStreams(fd);
  if (fd < 0) return RefuseOpen(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return Abandon(fd, EWOULDBLOCK);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return Abandon(fd, errno);
  if (S_ISREG(st.st_mode)) {
    // A new file is already empty: most runs need no truncation.
    if (st.st_size > 0 && ftruncate(fd, 0) != 0) return Abandon(fd, errno);
  } else if (fcntl(fd, F_SETFL, O_WRONLY) != 0) {
    // Writes to a FIFO, a device or a socket wait for the reader as usual.
    return Abandon(fd, errno);
  }
  Remember(3, fd, TypeOfMode(st.st_mode));
  return fd;
}

bool WriteFile(Handle handle, const void* bytes, uint32_t count, uint32_t* written) {
  const auto* next = static_cast<const char*>(bytes);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(static_cast<int>(handle), next + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && done == 0) {
      *written = 0;
      return Fail(errno);
    } else {
      break;  // some bytes went out: the short count tells the rest
    }
  }
  *written = done;
  return true;
}

void CloseHandle(Handle handle) {
  for (KnownType& known : known_types) {
    if (known.fd == handle) known.fd = -1;
  }
  close(static_cast<int>(handle));
}

FileType GetFileType(Handle handle) {
  if (handle < 0 || handle > INT32_MAX) return FileType::kUnknown;
  const int fd = static_cast<int>(handle);
  for (const KnownType& known : known_types) {
    if (known.fd == fd) return known.type;
  }
  const FileType type = AskFileType(fd);
  if (fd <= 2) Remember(fd, fd, type);
  return type;
}

uint32_t LastError() { return last_error; }

bool ConsoleOutputCodePage(Handle, uint32_t*) { return false; }

CommandLine ReadCommandLine(int argc, char** argv) { return CommandLine{nullptr, argc, argv}; }

// The words come split, entry 0 with them: the path is never asked for.
void ProgramFilePath(char* path, size_t size) {
  if (size > 0) path[0] = '\0';
}

void ExitProcess(int status) { _exit(status); }

void InstallFaultMapping(FaultHandler handler) {
  fault_handler = handler;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof(alternate_stack);
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFaultSignals) sigaction(signal, &action, nullptr);

  // A reader that went away, or a file-size limit, makes the write fail as on
  // Windows (EPIPE, EFBIG) instead of killing the process before it can say
  // so. Blocked rather than ignored: one call for both.
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGPIPE);
  sigaddset(&quiet, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &quiet, nullptr);
}

void RemoveFaultMapping() { fault_handler = nullptr; }

uintptr_t StackTop() { return tervalo_stack_top; }

void NoteStackTop(uintptr_t top) { tervalo_stack_top = top; }

bool ReadFrameLink(uintptr_t frame, FrameLink* link) {
  const auto* words = reinterpret_cast<const uintptr_t*>(frame + kFrameLinkOffset);
  link->caller_frame = words[0];
  link->return_address = words[1];
  return true;
}

uintptr_t FaultStackPointer() { return fault_stack_pointer; }

// The linker puts the program's ELF header at the start of its first
// loaded segment: where it lies now, less where it was linked to lie.
extern "C" const Elf64_Ehdr __ehdr_start __attribute__((visibility("hidden")));

uintptr_t ImageLoadOffset() {
  const auto* header = &__ehdr_start;
  const auto* segments = reinterpret_cast<const Elf64_Phdr*>(reinterpret_cast<const char*>(header) + header->e_phoff);
  for (int i = 0; i < header->e_phnum; ++i) {
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
      return reinterpret_cast<uintptr_t>(header) - segments[i].p_vaddr;
    }
  }
  return 0;
}

}  // namespace platform
