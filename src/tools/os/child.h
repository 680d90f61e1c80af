// The programs the tools run, as children that never outlive their run and
// are never waited on for ever, one at a time or several side by side; the
// texts of their statuses; and the interrupts of this program, which must
// be told from the signals its children send it.
#ifndef TERVALO_TOOLS_OS_CHILD_H_
#define TERVALO_TOOLS_OS_CHILD_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tool_os {

struct ChildOutcome {
  enum class End {
    kNotStarted,   // `error` says why
    kExited,       // `status` is its exit status
    kSignalled,    // `status` is the signal that ended it
    kTimedOut,     // it ran past its time and was stopped
    kInterrupted,  // the user interrupted this program, and the child was stopped
    kSentASignal,  // it, a process of its group or one it started, sent
                   // this program the interrupt `status`, and was stopped:
                   // no user's interrupt
  };
  End end = End::kNotStarted;
  int status = 0;
  std::string error;
  std::string output;  // its standard output, the first kOutputLimit bytes
  // It did not end within a few seconds of being killed, and was left.
  bool left_running = false;
};

constexpr size_t kOutputLimit = 65536;

// The most children that run at once: as many as one wait of Windows
// watches, with the output of each and the interrupt (64 objects).
constexpr int kMostChildren = 31;

// A program that runs as a child of this one, from one thread: `program`
// (an absolute path) with the one argument `argument` in `directory`, in a
// process group of its own, so that the terminal's interrupts reach only
// this program, with standard input empty, standard output collected and
// standard error ours. It has `timeout_ms`; after an interrupt of this
// program (CatchInterrupts) at most one more second, so that a file in
// progress is finished; after an interrupt that it, its group or a process
// it started sent, no more time at all. At its end it is killed, itself and
// its group, and so is whatever of its group outlives it, and on POSIX every
// process it started that is still there, in any group or session (this
// program is their subreaper), before its outcome is given; while other
// children run, those cannot be told from theirs, and are killed once the
// last of them ends. The wait for a killed child is bounded too.
class Child {
 public:
  // Starts it; one that cannot start (or one past kMostChildren) has
  // ended at once, kNotStarted with its `error`.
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
// time is up, or it sent an interrupt), collecting the output of each
// meanwhile; returns that one, ended. Null when none of them runs.
Child* WaitForAny(std::span<Child* const> children);

// Runs one child, as Child does, and waits for its end.
ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms);

// An exit status as the system shows it: on Windows a status of a crash as
// its hexadecimal code (0xC0000005), with its meaning where it is known.
std::string StatusText(int status);

// From here on an interrupt (on POSIX each signal that ends a process by
// default but a fault: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1,
// the real-time signals and the rest; on Windows Ctrl-C, Ctrl-Break and
// closing the console) is noted instead of ending the process. The signal
// noted (2 for SIGINT, 15 for SIGTERM, 1 for SIGHUP or the closed console,
// and so on), or 0. One that a running child, its group or a process it
// started sent is not noted here: it ends that child's run (kSentASignal);
// one from a process a child left, which this program was handed, ends the
// run of each child that runs. A stop of job control (SIGTSTP, SIGTTIN,
// SIGTTOU) that they send is ignored; a user's stops this program until it
// is continued.
void CatchInterrupts();
int InterruptSignal();

// "SIGTERM" for 15, as the system names its signals.
std::string SignalName(int signal);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_CHILD_H_
