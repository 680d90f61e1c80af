// The programs the tools run, as children that never outlive their run and
// are never waited on for ever, one at a time or several side by side, each
// in a job slot of its own, within the limits it is given; the texts of
// their statuses; and the interrupts of this program, which must be told
// from the signals its children send it.
#ifndef TERVALO_TOOLS_OS_CHILD_H_
#define TERVALO_TOOLS_OS_CHILD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tool_os {

// The limit past which a run was stopped (ChildOutcome::End::kOverLimit).
enum class Limit {
  kNone,
  kCpuTime,  // the CPU time of its processes together
  kMemory,   // the peak resident memory of its processes together
  kOutput,   // the bytes of its standard output
};

struct ChildOutcome {
  enum class End {
    kNotStarted,   // `error` says why
    kExited,       // `status` is its exit status
    kSignalled,    // `status` is the signal that ended it
    kTimedOut,     // it ran past its wall time and was stopped
    kOverLimit,    // it went past `limit`, and was stopped (or ended past it)
    kInterrupted,  // the user interrupted this program, and the child was stopped
    kSentASignal,  // it, or a process it started, sent this program the
                   // interrupt `status`, and was stopped: no user's interrupt
    kLost,         // its job slot's supervisor (POSIX) ended before its end was
                   // known, by the signal `status` (0: it exited); what it
                   // started may still run
  };
  End end = End::kNotStarted;
  int status = 0;
  Limit limit = Limit::kNone;
  std::string error;
  std::string output;  // its standard output when collected: see ChildLimits
  // It did not end within a few seconds of being killed, and was left.
  bool left_running = false;
  // Processes it started were still running when it ended, and were
  // killed with it.
  bool left_processes = false;
  // What its processes used together, all it started: CPU time (user and
  // system), the time from its start to its end, and the peak of resident
  // memory (on Windows the job's peak of committed memory). On Linux a
  // process that exits unwaited for with SIGCHLD ignored takes its CPU time
  // with it.
  int64_t cpu_time_us = 0;
  int64_t wall_time_us = 0;
  int64_t peak_memory_bytes = 0;
};

// Collected output keeps its first kOutputLimit bytes when no limit is set
// on it; what follows is read and dropped.
constexpr size_t kOutputLimit = 65536;

// The most children that run at once: as many as one wait of Windows
// watches beside the interrupt (64 objects).
constexpr int kMostChildren = 63;

// A run's limits; 0 is none, but for the wall time, which every run has.
struct ChildLimits {
  int64_t wall_ms = 0;
  // Watched while it runs, a few milliseconds apart once it comes near
  // (whole-second limits of the system stand behind, a second later).
  int64_t cpu_ms = 0;
  // Peak resident memory, watched every few milliseconds, and checked
  // again against the peak at its end.
  int64_t memory_bytes = 0;
  // The address space of each of its processes, held by the system (POSIX
  // RLIMIT_AS; on Windows the committed memory of each process): an
  // allocation past it fails.
  int64_t address_space_bytes = 0;
  // The bytes of its standard output: collected, the first this many are
  // kept and one more stops it; into a file, the file's size is watched.
  int64_t output_bytes = 0;
  // The size of each file its processes write (POSIX RLIMIT_FSIZE, with
  // SIGXFSZ at its default): one that writes past it is stopped, kOutput.
  // Windows holds no such limit: there the size of the command's
  // `watched_file` is looked at every few milliseconds instead, and a run
  // that made it larger is stopped so.
  int64_t file_bytes = 0;
};

// What a child runs and how: `words`, the program (an absolute path) and its
// arguments, in `directory`, with this user's environment; standard input a
// regular file or empty, standard output collected in the outcome or into
// a new file (never made through a link, never over a file), standard
// error this program's or discarded.
struct ChildCommand {
  std::vector<std::string> words;
  std::string directory;
  std::string input_file;   // empty: an empty input
  std::string output_file;  // empty: collected
  bool discard_errors = false;
  // A file in `directory` that its processes are to write, held to
  // limits.file_bytes where the system holds no size of a file (Windows).
  std::string watched_file;
  // Held to the hardware threads of one physical core, that of its job slot
  // (the slot's number among DefaultJobSlots()), which no other child that
  // asks for one shares meanwhile; past that many cores it does not start.
  bool own_core = false;
  ChildLimits limits;
};

// A program that runs as a child of this one, from one thread. It runs in
// a process group of its own, so that the terminal's interrupts reach only
// this program. It has its wall time; after an interrupt of this program
// (CatchInterrupts) at most one more second, so that a file in progress is
// finished; after an interrupt that it or a process it started sent, no
// more time at all. At its end it is killed, itself and its group, and so
// is every process it started that is still there, in any group or
// session, before its outcome is given (on Linux each job slot has a
// supervisor, their subreaper, that kills them; on Windows its job holds
// them); children side by side never stop each other's processes. The wait
// for a killed child is bounded too.
class Child {
 public:
  // Starts it; one that cannot start (one past kMostChildren, a file that
  // cannot be opened) has ended at once, kNotStarted with its `error`; one
  // whose program the system cannot run ends so at its first wait.
  explicit Child(const ChildCommand& command);
  // `program` with the one argument `argument`, output collected, standard
  // error ours, limited to `timeout_ms` of wall time alone.
  Child(const std::string& program, const std::string& argument, const std::string& directory, int timeout_ms);
  // One still running is killed and reaped as at the end of its time.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() const;
  // How it ended, once it is no longer running.
  const ChildOutcome& Outcome() const;

  struct State;  // child.cpp's own

 private:
  friend Child* WaitForAny(std::span<Child* const> children);
  std::unique_ptr<State> state_;
};

// Waits until one of `children` that runs comes to its end (it ends, its
// time is up, it goes past a limit, or it sent an interrupt), collecting the
// output of each meanwhile; returns that one, ended. Null when none of them
// runs.
Child* WaitForAny(std::span<Child* const> children);

// Runs one child, as Child does, and waits for its end.
ChildOutcome RunChild(const ChildCommand& command);
ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms);

// The job slots this program has by default: one for each physical core it
// may use (its affinity mask), never one for each of a core's hardware
// threads; at least 1, at most kMostChildren.
int DefaultJobSlots();

// Makes ready the first `count` job slots (at most kMostChildren), which a
// tool that runs children side by side calls at its start, before it has a
// thread: on Linux each slot's supervisor is a process forked from this
// one. A child that finds no slot ready makes one itself, which is sound
// only while this program has a single thread. On Linux the thread that
// makes a slot must live as long as the slot (the main thread): its end
// ends the supervisor.
void PrepareJobSlots(int count);

// An exit status as the system shows it: on Windows a status of a crash as
// its hexadecimal code (0xC0000005), with its meaning where it is known.
std::string StatusText(int status);

// From here on an interrupt (on POSIX each signal that ends a process by
// default but a fault and SIGIO: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU,
// SIGUSR1, the real-time signals and the rest; on Windows Ctrl-C,
// Ctrl-Break and closing the console) is noted instead of ending the
// process, but one that was ignored when this program started (nohup, a
// background job of a script), which stays ignored. The signal noted (2 for
// SIGINT, 15 for SIGTERM, 1 for SIGHUP or the closed console, and so on),
// or 0. On POSIX a signal is a user's when the kernel sent it (a terminal,
// a hang-up, a limit) or when its sender, as the kernel names it (kill,
// tgkill), is no process a child started; one that a running child or a
// process it started sent is not noted: it ends that child's run
// (kSentASignal). A signal whose sender the kernel does not vouch for
// (sigqueue, which names any sender, or a signal of I/O), and one whose
// sender has ended and been reaped by the time it is looked at while a
// child runs, is no one's, and changes nothing. A stop of job control
// (SIGTSTP, SIGTTIN, SIGTTOU) that a child sends is ignored; a user's
// stops this program until it is continued.
void CatchInterrupts();
int InterruptSignal();

// "SIGTERM" for 15, as the system names its signals.
std::string SignalName(int signal);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_CHILD_H_
