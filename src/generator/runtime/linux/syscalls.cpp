// The system calls the platform layer makes, under the C library's names and
// with its conventions, so that the same platform source serves the program
// with and without a C library.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "generator/runtime/linux/system_call.h"

namespace {

int error_number = 0;

}  // namespace

namespace runtime {

// The C library's convention for a system call's result: -1, with the error
// in errno. The kernel gives -4095 to -1 for an error.
inline long Result(long raw) {
  if (raw < 0 && raw > -4096) {
    errno = static_cast<int>(-raw);
    return -1;
  }
  return raw;
}

}  // namespace runtime

namespace {

// The kernel's own record of a signal action, which differs from the C
// library's.
struct KernelAction {
  void* handler;
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

constexpr unsigned long kRestorer = 0x04000000;  // SA_RESTORER
constexpr long kMaskSize = 8;                    // the kernel's sigset_t

// CPUs that came to Linux later have no `open`: `openat` from the current
// directory does the same.
long OpenCall(long path, long flags, long mode) {
#if defined(__NR_open)
  return runtime::Syscall(__NR_open, path, flags, mode);
#else
  return runtime::Syscall(__NR_openat, AT_FDCWD, path, flags, mode);
#endif
}

}  // namespace

// Where a handler that returns goes: the kernel's sigreturn, in the entry
// of the CPU.
extern "C" void tervalo_restore_signal();

extern "C" {

int* __errno_location() { return &error_number; }

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  return static_cast<int>(runtime::Result(OpenCall(reinterpret_cast<long>(path), flags, static_cast<long>(mode))));
}

int fcntl(int fd, int command, ...) {
  va_list rest;
  va_start(rest, command);
  const long argument = va_arg(rest, long);
  va_end(rest);
  return static_cast<int>(runtime::Result(runtime::Syscall(__NR_fcntl, fd, command, argument)));
}

int flock(int fd, int operation) {
  return static_cast<int>(runtime::Result(runtime::Syscall(__NR_flock, fd, operation)));
}

int fstat(int fd, struct stat* status) {
  return static_cast<int>(runtime::Result(runtime::Syscall(__NR_fstat, fd, reinterpret_cast<long>(status))));
}

int ftruncate(int fd, off_t length) {
  return static_cast<int>(runtime::Result(runtime::Syscall(__NR_ftruncate, fd, length)));
}

ssize_t write(int fd, const void* bytes, size_t count) {
  return runtime::Result(runtime::Syscall(__NR_write, fd, reinterpret_cast<long>(bytes), static_cast<long>(count)));
}

int close(int fd) { return static_cast<int>(runtime::Result(runtime::Syscall(__NR_close, fd))); }

int clock_gettime(clockid_t clock, struct timespec* time) {
  return static_cast<int>(runtime::Result(runtime::Syscall(__NR_clock_gettime, clock, reinterpret_cast<long>(time))));
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  const long result = runtime::Syscall(__NR_mmap, reinterpret_cast<long>(address), static_cast<long>(length),
                                       protection, flags, fd, offset);
  return runtime::Result(result) == -1 ? MAP_FAILED : reinterpret_cast<void*>(result);
}

int munmap(void* address, size_t length) {
  return static_cast<int>(
      runtime::Result(runtime::Syscall(__NR_munmap, reinterpret_cast<long>(address), static_cast<long>(length))));
}

int sigemptyset(sigset_t* set) {
  for (unsigned long& word : set->__val) word = 0;
  return 0;
}

int sigaddset(sigset_t* set, int signal) {
  set->__val[(signal - 1) / 64] |= 1ul << ((signal - 1) % 64);
  return 0;
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  return static_cast<int>(runtime::Result(
      runtime::Syscall(__NR_rt_sigprocmask, how, reinterpret_cast<long>(set), reinterpret_cast<long>(old), kMaskSize)));
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  KernelAction kernel{};
  if (action != nullptr) {
    kernel.handler = reinterpret_cast<void*>(action->sa_handler);
    kernel.flags = static_cast<unsigned long>(action->sa_flags) | kRestorer;
    kernel.restorer = tervalo_restore_signal;
    kernel.mask = action->sa_mask.__val[0];
  }
  KernelAction before{};
  const long result = runtime::Result(runtime::Syscall(__NR_rt_sigaction, signal,
                                                       action == nullptr ? 0 : reinterpret_cast<long>(&kernel),
                                                       reinterpret_cast<long>(&before), kMaskSize));
  if (result == 0 && old != nullptr) {
    old->sa_handler = reinterpret_cast<__sighandler_t>(before.handler);
    old->sa_flags = static_cast<int>(before.flags);
    sigemptyset(&old->sa_mask);
    old->sa_mask.__val[0] = before.mask;
  }
  return static_cast<int>(result);
}

__sighandler_t signal(int signal, __sighandler_t handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  struct sigaction old {};
  if (sigaction(signal, &action, &old) != 0) return SIG_ERR;
  return old.sa_handler;
}

int sigaltstack(const stack_t* stack, stack_t* old) {
  return static_cast<int>(
      runtime::Result(runtime::Syscall(__NR_sigaltstack, reinterpret_cast<long>(stack), reinterpret_cast<long>(old))));
}

void _exit(int status) {
  for (;;) runtime::Syscall(__NR_exit_group, status);
}

}  // extern "C"
