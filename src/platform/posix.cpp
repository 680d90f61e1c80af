// The platform layer on POSIX (Linux).
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/platform.h"

extern "C" uintptr_t tervalo_stack_top;
uintptr_t tervalo_stack_top = 0;

namespace platform {
namespace {

thread_local uint32_t last_error = 0;

// errno values as the Windows error numbers that the channel maps.
//
//   EACCES, EPERM, EISDIR         5  ERROR_ACCESS_DENIED: no right to create
//                                    or write, a read-only file, a
//                                    directory of that name
//   EWOULDBLOCK (from the lock)  32  ERROR_SHARING_VIOLATION: another
//   ETXTBSY                          process holds the file
//   ENOENT, ENOTDIR               3  ERROR_PATH_NOT_FOUND: a directory of the
//   ENAMETOOLONG, ELOOP              name is missing or not a directory, or
//                                    the name cannot be resolved
//   EMFILE, ENFILE                4  ERROR_TOO_MANY_OPEN_FILES
//   EBADF                         6  ERROR_INVALID_HANDLE
//   ENOMEM                        8  ERROR_NOT_ENOUGH_MEMORY
//   EROFS                        19  ERROR_WRITE_PROTECT: a read-only medium
//   ENODEV                       21  ERROR_NOT_READY: no device behind it
//   EIO                          31  ERROR_GEN_FAILURE: the device failed
//   EEXIST                       80  ERROR_FILE_EXISTS
//   EINVAL                       87  ERROR_INVALID_PARAMETER
//   ENOSPC, EDQUOT, EFBIG       112  ERROR_DISK_FULL: no room for the bytes
//   EBUSY                       170  ERROR_BUSY
//   ENXIO                         5  ERROR_ACCESS_DENIED: a FIFO with no
//                                    reader, a socket, a device not there
//   EPIPE                       232  ERROR_NO_DATA: the reader has gone
//   anything else                31  ERROR_GEN_FAILURE
uint32_t WindowsError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENXIO:
      return kErrorAccessDenied;
    case EWOULDBLOCK:
    case ETXTBSY:
      return kErrorSharingViolation;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return 8;
    case EROFS:
      return kErrorWriteProtect;
    case ENODEV:
      return 21;
    case EEXIST:
      return 80;
    case EINVAL:
      return 87;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskFull;
    case EBUSY:
      return 170;
    case EPIPE:
      return 232;
    default:
      return 31;
  }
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

void ResetFloatingPoint() {
  const uint32_t control = 0x1F80;
  asm volatile("fninit\n\tldmxcsr %0" : : "m"(control));
}

// Run-time error numbers of the processor faults, and whether the floating
// point unit is reset first:
//
//   SIGSEGV near the stack pointer  202  stack overflow            no reset
//   SIGSEGV otherwise               216  access violation
//   SIGBUS                          214  bus error or misalignment
//   SIGILL, privileged opcode or    218  privileged instruction    no reset
//           register
//   SIGILL otherwise                216  illegal instruction
//   SIGFPE  integer divide by zero  200  division by zero
//           float divide by zero    200
//           integer overflow        215  arithmetic overflow       no reset
//           float overflow          205  floating point overflow
//           float underflow         206  floating point underflow
//           subscript out of range  201  range check               no reset
//           anything else           207  invalid floating point operation
int FaultNumber(int signal, const siginfo_t* info, uintptr_t sp, bool* reset) {
  *reset = true;
  switch (signal) {
    case SIGSEGV: {
      const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
      const uintptr_t reach = 64 * 1024;
      if (at + reach >= sp && at < sp + reach) {
        *reset = false;
        return 202;
      }
      return 216;
    }
    case SIGBUS:
      return 214;
    case SIGILL:
      if (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) {
        *reset = false;
        return 218;
      }
      return 216;
    default:
      switch (info->si_code) {
        case FPE_INTDIV:
        case FPE_FLTDIV:
          return 200;
        case FPE_INTOVF:
          *reset = false;
          return 215;
        case FPE_FLTOVF:
          return 205;
        case FPE_FLTUND:
          return 206;
        case FPE_FLTSUB:
          *reset = false;
          return 201;
        default:
          return 207;
      }
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const FaultHandler handler = fault_handler;
  if (handler == nullptr) {
    // The mapping was removed: let the default action end the process.
    ::signal(signal, SIG_DFL);
    return;
  }
  const auto* uc = static_cast<ucontext_t*>(context);
  const auto ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  const auto sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  const auto bp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
  bool reset = false;
  const int number = FaultNumber(signal, info, sp, &reset);
  if (reset) ResetFloatingPoint();
  fault_stack_pointer = sp;
  handler(number, ip, bp);
}

int ImageOffsetOfFirst(dl_phdr_info* info, size_t, void* data) {
  *static_cast<uintptr_t*>(data) = info->dlpi_addr;
  return 1;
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

bool WriteFile(Handle handle, const void* bytes, uint32_t count,
               uint32_t* written) {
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

CommandLine ReadCommandLine(int argc, char** argv) {
  return CommandLine{nullptr, argc, argv};
}

void ProgramFilePath(char* path, size_t size, const char* argv0) {
  if (size == 0) return;
  const size_t length = argv0 == nullptr ? 0 : strnlen(argv0, size - 1);
  memcpy(path, argv0, length);
  path[length] = '\0';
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
  const auto* words = reinterpret_cast<const uintptr_t*>(frame);
  link->caller_frame = words[0];
  link->return_address = words[1];
  return true;
}

uintptr_t FaultStackPointer() { return fault_stack_pointer; }

uintptr_t ImageLoadOffset() {
  uintptr_t offset = 0;
  dl_iterate_phdr(ImageOffsetOfFirst, &offset);
  return offset;
}

}  // namespace platform

// EnterRun: the routine is called with rbp cleared, so its saved frame link
// is null; the stack pointer before the call is the top of the run's stack.
asm(R"(
    .text
    .globl _ZN8platform8EnterRunEPFvvE
    .type _ZN8platform8EnterRunEPFvvE, @function
_ZN8platform8EnterRunEPFvvE:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, tervalo_stack_top(%rip)
    xorl %ebp, %ebp
    call *%rdi
    popq %rbp
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
    .size _ZN8platform8EnterRunEPFvvE, .-_ZN8platform8EnterRunEPFvvE
)");
