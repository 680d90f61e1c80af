// What child.cpp asks of the system to run its children: small primitives,
// defined in this order in child_posix.cpp and child_windows.cpp. The wall
// time of a run, its grace after an interrupt, the order of kill and reap
// and the classification of its ending are child.cpp's, the same on both
// systems, and so is the policy of the limits that each system watches in
// its own way (LimitPassed, NextWatchMs).
#ifndef TERVALO_TOOLS_OS_CHILD_SYSTEM_H_
#define TERVALO_TOOLS_OS_CHILD_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tools/os/child.h"

namespace tool_os::child_system {

// Milliseconds of a clock that only goes forward (child.cpp's).
int64_t NowMs();

// What a run has used so far, its processes together.
struct Usage {
  int64_t cpu_us = 0;
  int64_t memory_bytes = 0;
  int64_t output_bytes = 0;
  int64_t file_bytes = 0;  // the size of the command's watched file, where it is watched
};

// child.cpp's: the limit of `limits` (but the wall time) that `usage` is
// past, or kNone; CPU time first, then memory, then output.
Limit LimitPassed(const ChildLimits& limits, const Usage& usage);

// child.cpp's: in how many milliseconds the use of a run under `limits` is
// to be looked at next, having used `usage`, when its processes together
// may use `cpus` CPUs at once: a few milliseconds with a limit on memory or
// on an output file, and with one on CPU time as soon as its time left
// could be spent by then; -1 when nothing needs watching.
int64_t NextWatchMs(const ChildLimits& limits, const Usage& usage, int cpus);

// A child as the system holds it, each system's own.
struct Process;

// Closes what `process` holds; by then it was reaped, or left running.
struct Release {
  void operator()(Process* process) const;
};
using ProcessPtr = std::unique_ptr<Process, Release>;

// Starts `command` in a process group of its own (on Windows, a job of its
// own too, from its creation) in job slot `slot`, with its limits but the
// wall time; its collected output kept in `*output`. Null, with `*error`,
// when it cannot start.
ProcessPtr Start(const ChildCommand& command, int slot, std::string* output, std::string* error);

// Whether it has come to its end: ended by itself, or stopped past a limit
// of the system's watch. On Linux its supervisor has then killed and reaped
// every process it started; on Windows it is not reaped yet, so that no
// other process can take its number before its job is killed.
bool Ended(Process& process);

// The interrupt that it or a process it started sent this program, or 0;
// always 0 on Windows, where no one sends one.
int SentSignal(const Process& process);

// Waits until one of `processes` may have ended or written, or this program
// is interrupted, for at most `timeout_ms`; keeps what each wrote meanwhile,
// and watches their limits (stopping one past a limit).
void WaitForEvents(std::span<Process* const> processes, int64_t timeout_ms);

// Kills it and all it started (on Linux through its supervisor, on Windows
// its job).
void Kill(Process& process);

// How a reaped child ended.
struct Exit {
  bool lost = false;            // its supervisor ended first, by the signal
                                // `status` (0: it exited): nothing else is known
  std::string error;            // it never started: why
  bool signalled = false;       // ended by the signal `status` (POSIX)
  int status = 0;               // else its exit status
  bool as_interrupted = false;  // as a user's interrupt ends a program: by
                                // any signal on POSIX, with the status of
                                // Ctrl-C on Windows
  Limit limit = Limit::kNone;   // the limit past which it was stopped
  Usage used;                   // memory_bytes: the peak
  bool left_processes = false;  // processes it started ran on past its end, and were killed
  bool ended_itself = false;    // known to have ended before it was stopped (POSIX)
  int64_t wall_us = 0;
};

// Reaps it, killed, waiting until `deadline_ms` at most: false when it is
// still there (a process stuck in the kernel ends only when the kernel lets
// it).
bool Reap(Process& process, int64_t deadline_ms, Exit* exit);

// Makes sure, by `deadline_ms`, that nothing it started is still there:
// false when some is. On Linux its supervisor swept them before it
// answered; on Windows its job held them, and the job is waited on until
// it holds none.
bool KillLeft(Process& process, int64_t deadline_ms);

// From here on no signal is taken for its; SentSignal keeps what it was.
// Its job slot is free again.
void Forget(Process& process);

// Keeps what is left in its output once nothing writes it any more (on
// Windows waiting a second at most for what is on its way).
void ReadRest(Process& process);

}  // namespace tool_os::child_system

#endif  // TERVALO_TOOLS_OS_CHILD_SYSTEM_H_
