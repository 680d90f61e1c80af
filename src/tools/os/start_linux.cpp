// The start of a tool on Linux, before the C library's own. Under a limit
// on the address space (ulimit -v) that lets the kernel load the program
// but leaves too little beside it, the C library's start cannot allocate
// what it needs: the static C library then ends the program by SIGSEGV
// (its error has no one to report to yet), or with status 127. The tools
// are linked with -Wl,--wrap=__libc_start_main, so that this check runs
// first: where the room for that start and the first allocations of the
// C++ run-time is not there, the tool says so and ends with status 1.
//
// Nothing of the C library may run yet: its thread pointer is not set in a
// static program, so errno, the stack protector and every call of the C
// library are out of reach. The check makes the system calls itself.
#include <asm/unistd.h>
#include <sys/mman.h>

#include <cstddef>

#ifndef TERVALO_TOOL_NAME
#define TERVALO_TOOL_NAME "tervalo"
#endif

namespace {

// Room the start takes before main: the C library's thread block and its
// first heap (a page and 128 KiB of padding), the C++ run-time's reserve
// for exceptions, the buffers of the standard streams; with room to spare,
// so that an allocation main makes later fails as any other does, with a
// message.
constexpr size_t kStartRoom = 256 * 1024;

#if defined(__x86_64__)
#define TERVALO_RAW_SYSCALLS 1
__attribute__((no_stack_protector)) long RawSyscall(long number, long a, long b, long c, long d, long e, long f) {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
#define TERVALO_RAW_SYSCALLS 1
__attribute__((no_stack_protector)) long RawSyscall(long number, long a, long b, long c, long d, long e, long f) {
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  register long x8 asm("x8") = number;
  asm volatile("svc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5), "r"(x8) : "memory");
  return x0;
}
#elif defined(__riscv) && __riscv_xlen == 64
#define TERVALO_RAW_SYSCALLS 1
__attribute__((no_stack_protector)) long RawSyscall(long number, long a, long b, long c, long d, long e, long f) {
  register long a0 asm("a0") = a;
  register long a1 asm("a1") = b;
  register long a2 asm("a2") = c;
  register long a3 asm("a3") = d;
  register long a4 asm("a4") = e;
  register long a5 asm("a5") = f;
  register long a7 asm("a7") = number;
  asm volatile("ecall" : "+r"(a0) : "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(a5), "r"(a7) : "memory");
  return a0;
}
#endif

#ifdef TERVALO_RAW_SYSCALLS
// Whether the address space takes kStartRoom more: a mapping of that size,
// which takes no memory, made and given back.
__attribute__((no_stack_protector)) bool RoomToStart() {
  const long at = RawSyscall(__NR_mmap, 0, kStartRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at < 0 && at > -4096) return false;
  RawSyscall(__NR_munmap, at, kStartRoom, 0, 0, 0, 0);
  return true;
}
#endif

}  // namespace

extern "C" {

int __real___libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(), void (*fini)(),
                             void (*rtld_fini)(), void* stack_end);

__attribute__((no_stack_protector, no_sanitize("address", "undefined"))) int __wrap___libc_start_main(
    int (*main)(int, char**, char**), int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
    void* stack_end) {
#ifdef TERVALO_RAW_SYSCALLS
  if (!RoomToStart()) {
    static const char kMessage[] =
        TERVALO_TOOL_NAME ": too little address space to start; a higher limit (ulimit -v) lets it run\n";
    RawSyscall(__NR_write, 2, reinterpret_cast<long>(kMessage), sizeof(kMessage) - 1, 0, 0, 0);
    RawSyscall(__NR_exit_group, 1, 0, 0, 0, 0, 0);
  }
#endif
  return __real___libc_start_main(main, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"
