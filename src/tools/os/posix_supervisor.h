// The supervisor of a job slot on Linux, for child_posix.cpp alone: a
// process forked from this program, before it has threads, that runs the
// slot's children one at a time as the subreaper of all they start, so that
// a process a child leaves, in whatever group or session, becomes the
// supervisor's child when its parent ends, and is found and killed at the
// end of the run.
//
// The supervisor and this program speak over a socket pair of their own
// that carries whole messages (SOCK_SEQPACKET):
//  1. This program sends a Request: kRun, with the run's folder and words
//     after the header, and the run's folder (when it could be opened),
//     its standard input (when it has a file) and output as descriptors;
//     or kStop, for the run under way.
//  2. A supervisor runs one child at a time. A kStop while it runs none was
//     for a run that has ended already, and is ignored.
//  3. For each kRun it sends one Answer, and only once the child and every
//     process below the supervisor have been killed and reaped, or
//     kSweepMs have passed and the processes stuck in the kernel are left
//     (left_running): nothing the run started can change its files after
//     the Answer. The Answer names the processes it reaped, so that a
//     signal whose sender was reaped before this program could ask whose
//     it was is still known for the run's.
//  4. While the child runs, the supervisor watches its CPU time, memory and
//     output file against the Request's limits, and stops it past one; its
//     wall time is this program's to watch (kStop).
//  5. At the end of the socket, or when this program has ended (the death
//     signal, PR_SET_PDEATHSIG), the supervisor kills and reaps everything
//     below it, and ends. It blocks every other signal: what a signal means
//     is this program's to say.
#ifndef TERVALO_TOOLS_OS_POSIX_SUPERVISOR_H_
#define TERVALO_TOOLS_OS_POSIX_SUPERVISOR_H_

#include <sched.h>
#include <sys/types.h>

#include <cstdint>

namespace tool_os::supervisor {

enum Kind : int32_t { kRun = 1, kStop = 2 };

// Flags of a kRun.
enum : int32_t {
  kHasInput = 1,       // its first descriptor is its standard input
  kOutputIsFile = 2,   // its standard output is a file, whose size is watched
  kDiscardErrors = 4,  // its standard error is the null device
  kOwnCore = 8,        // it is held to `cpus`
  kHasFolder = 16,     // its first descriptor is its folder, entered with fchdir
};

struct Request {
  int32_t kind = kRun;
  int32_t flags = 0;
  // The folder, then each word, each ending with a NUL, follow the header.
  int32_t text_bytes = 0;
  int32_t word_count = 0;
  int64_t cpu_ms = 0;
  int64_t memory_bytes = 0;
  int64_t address_space_bytes = 0;
  int64_t output_bytes = 0;
  int64_t file_bytes = 0;
  cpu_set_t cpus;
};

// The most bytes of folder and words a Request carries.
constexpr int32_t kMostTextBytes = 65536;

// How long the sweep at the end of a run waits for what it killed, less
// than this program waits for the Answer.
constexpr int64_t kSweepMs = 4000;

// The most processes an Answer names; beyond, the first are named.
constexpr int kMostNamed = 64;

struct Answer {
  int32_t start_error = 0;  // errno of a child that did not start, or 0
  int32_t wait_status = 0;  // as waitpid gives it
  int32_t limit = 0;        // the tool_os::Limit past which it was stopped
  int32_t left_running = 0;
  int32_t left_processes = 0;  // processes that ran on past its end, killed then
  int32_t ended_itself = 0;    // it ended before it was stopped
  int64_t cpu_us = 0;
  int64_t peak_memory_bytes = 0;
  int64_t wall_us = 0;
  int32_t reaped_count = 0;
  int32_t reaped[kMostNamed] = {};
};

// Forks a supervisor that answers on the other end of `*socket_fd`, a
// socket of this program's, close-on-exec; its process number, or -1 with
// errno.
pid_t StartSupervisor(int* socket_fd);

}  // namespace tool_os::supervisor

#endif  // TERVALO_TOOLS_OS_POSIX_SUPERVISOR_H_
