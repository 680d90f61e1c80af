// What child.cpp asks of the system to run its children: small primitives,
// defined in this order in child_posix.cpp and child_windows.cpp. The
// deadline of a run, its grace after an interrupt, the order of kill and
// reap and the classification of its ending are child.cpp's, the same on
// both systems.
#ifndef TERVALO_TOOLS_OS_CHILD_SYSTEM_H_
#define TERVALO_TOOLS_OS_CHILD_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tool_os::child_system {

// Milliseconds of a clock that only goes forward (child.cpp's).
int64_t NowMs();

// A child as the system holds it, each system's own.
struct Process;

// Closes what `process` holds; by then it was reaped, or left running.
struct Release {
  void operator()(Process* process) const;
};
using ProcessPtr = std::unique_ptr<Process, Release>;

// Starts `program` with `argument` in `directory`, in a process group of its
// own (on Windows, a job of its own too), its standard input empty, its
// standard output a pipe whose first kOutputLimit bytes are kept in
// `*output`, and its standard error ours. Null, with `*error`, when it
// cannot start.
ProcessPtr Start(const std::string& program, const std::string& argument, const std::string& directory,
                 std::string* output, std::string* error);

// Whether it has ended. It is not reaped yet, so that no other process can
// take the number of its group before the group is killed.
bool Ended(Process& process);

// The interrupt that it, its group or a process it started sent this
// program, or 0; always 0 on Windows, where no one sends one.
int SentSignal(const Process& process);

// Waits until one of `processes` may have ended or written, or this program
// is interrupted, for at most `timeout_ms`; keeps what each wrote meanwhile.
void WaitForEvents(std::span<Process* const> processes, int64_t timeout_ms);

// Kills it and its group (on Windows, its job: all it started).
void Kill(Process& process);

// How a reaped child ended.
struct Exit {
  bool signalled = false;       // ended by the signal `status` (POSIX)
  int status = 0;               // else its exit status
  bool as_interrupted = false;  // as a user's interrupt ends a program: by
                                // any signal on POSIX, with the status of
                                // Ctrl-C on Windows
};

// Reaps it, killed, waiting until `deadline_ms` at most: false when it is
// still there (a process stuck in the kernel ends only when the kernel lets
// it).
bool Reap(Process& process, int64_t deadline_ms, Exit* exit);

// Kills and reaps, by `deadline_ms`, what it started that is still there
// out of its group: false when some is still there. On POSIX those became
// this program's children (it is their subreaper), and whose they were
// cannot be told: they are killed once no other child runs. On Windows its
// job held them, and they went with it.
bool KillLeft(Process& process, int64_t deadline_ms);

// From here on no signal is taken for its; SentSignal keeps what it was.
void Forget(Process& process);

// Keeps what is left in its output once nothing writes it any more (on
// Windows waiting a second at most for what is on its way).
void ReadRest(Process& process);

}  // namespace tool_os::child_system

#endif  // TERVALO_TOOLS_OS_CHILD_SYSTEM_H_
