// The signals that interrupt this program on POSIX, told from those its
// children send it and from those no one can vouch for.
#include "tools/os/posix_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "tools/os/posix_processes.h"

namespace tool_os {
namespace posix_signals {

SlotWatch slots[kMostChildren];

namespace {

// A sender that was gone when a handler asked whose its signal was, while a
// child ran; 0 for a free entry.
struct GoneSender {
  std::atomic<int> pid{0};
  std::atomic<int> signal{0};
};
GoneSender gone[16];

int wake_fds[2] = {-1, -1};

void Wake() {
  if (wake_fds[1] < 0) return;
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(wake_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void MatchGoneSenders(int slot, std::span<const int32_t> reaped, bool others_running) {
  for (GoneSender& entry : gone) {
    const int pid = entry.pid.load();
    if (pid == 0) continue;
    if (std::find(reaped.begin(), reaped.end(), pid) != reaped.end()) {
      slots[slot].signal = entry.signal.load();
      entry.pid = 0;
    } else if (!others_running) {
      entry.pid = 0;
    }
  }
}

void PrepareWaits() {
  if (wake_fds[0] >= 0) return;
  if (pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) wake_fds[0] = wake_fds[1] = -1;
}

int WakeFd() { return wake_fds[0]; }

void DrainWakes() {
  char bytes[64];
  while (wake_fds[0] >= 0 && read(wake_fds[0], bytes, sizeof(bytes)) > 0) {
  }
}

}  // namespace posix_signals

namespace {

using posix_signals::slots;

volatile sig_atomic_t interrupt_signal = 0;

// The signals that interrupt this program as a user's Ctrl-C does: each
// ends the batch after the current run, with 128 + its number. They are
// all those whose default ends a process and that may be caught, and the
// real-time ones (SIGRTMIN to SIGRTMAX, not constants, added where they
// are used), but the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS), after which going on is not sound, and SIGIO, which
// the kernel sends for a file's owner, whom any program may name.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGXCPU, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT};

// The signals of job control that stop a process: a user's stop this
// program as they would by default; a child's are ignored, as no one would
// ever continue it.
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// How far up from a signal's sender its parents are followed to find a job
// slot's supervisor, and how many times the way is followed again.
constexpr int kAncestryDepth = 256;
constexpr int kWalks = 8;

// Whose a signal is, beside the job slots' numbers: the user's, no one's,
// or not to be told before a supervisor says what it reaped.
constexpr int kUsers = -1;
constexpr int kNoOnes = -2;
constexpr int kGone = -3;

bool AnySlotBusy() {
  for (const auto& slot : slots) {
    if (slot.busy != 0) return true;
  }
  return false;
}

int SupervisedBy(pid_t pid) {
  for (int slot = 0; pid > 0 && slot < kMostChildren; ++slot) {
    if (slots[slot].supervisor == pid) return slot;
  }
  return -1;
}

// Whose the signal of `sender` is: the slot of the supervisor it descends
// from, asked in the handler while the sender is still there to be asked.
// A process that a child started descends from its slot's supervisor
// wherever it went (the supervisor is their subreaper); one that reaches
// this program without one is the user's (the jobs of a shell that ran it
// with exec, or a process of none of its own).
int SlotOfSender(pid_t sender) {
  // With no child running, every process a child started has been killed.
  if (!AnySlotBusy()) return kUsers;
  const pid_t self = getpid();
  // A process on the way up may end and be reaped as it is asked: the
  // sender has a new parent by then, and the way is followed again.
  for (int walk = 0; walk < kWalks; ++walk) {
    pid_t at = sender;
    for (int depth = 0; depth < kAncestryDepth; ++depth) {
      if (at == self || at == 1) return kUsers;
      if (const int slot = SupervisedBy(at); slot >= 0) return slots[slot].busy != 0 ? slot : kNoOnes;
      const pid_t parent = ParentOf(at);
      // The sender gone, and reaped, while a child runs: the child's when
      // its supervisor reaped it.
      if (parent <= 0 && at == sender) return kGone;
      if (parent <= 0) break;
      at = parent;
    }
  }
  return kNoOnes;
}

// Whose the signal of `info` is. The sender that a signal names is the
// kernel's own word only for kill and tgkill; sigqueue names any sender
// it likes, and a signal of I/O (a code of POLL_IN and the like) goes to a
// file's owner, whom its opener names. The kernel's own signals (a
// terminal's Ctrl-C, a hang-up, a limit on CPU time) are the user's.
int Whose(const siginfo_t* info) {
  if (info == nullptr || info->si_code == SI_KERNEL) return kUsers;
  if (info->si_code == SI_USER || info->si_code == SI_TKILL) return SlotOfSender(info->si_pid);
  return kNoOnes;
}

// In a handler: `signal` came from `pid`, gone, while a child ran. Beyond
// the entries, it is no one's.
void NoteGone(pid_t pid, int signal) {
  for (posix_signals::GoneSender& entry : posix_signals::gone) {
    int free = 0;
    if (entry.pid.compare_exchange_strong(free, pid)) {
      entry.signal = signal;
      return;
    }
  }
}

void OnInterrupt(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  const int whose = Whose(info);
  if (whose == kUsers) interrupt_signal = signal;
  if (whose >= 0) slots[whose].signal = signal;
  if (whose == kGone) NoteGone(info->si_pid, signal);
  errno = saved;
  posix_signals::Wake();
}

// A user's stop stops this program at once, as the default would; SIGSTOP
// is raised, as it cannot be caught, so no stop from a child can come in
// between. A child's is ignored.
void OnStop(int, siginfo_t* info, void*) {
  const int saved = errno;
  if (Whose(info) == kUsers) raise(SIGSTOP);
  errno = saved;
}

// Installs `handler` for `signal`, unless it was ignored when this program
// started: as shells and nohup mean it, it stays ignored.
void Catch(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction before {};
  if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchInterrupts() {
  posix_signals::PrepareWaits();
  // Without SA_RESTART: a write that blocks (a full pipe on standard error)
  // gives way to the interrupt.
  for (const int signal : kInterrupts) Catch(signal, OnInterrupt, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Catch(signal, OnInterrupt, 0);
  // A stop and its continuing give an interrupted call no error to see.
  for (const int signal : kStops) Catch(signal, OnStop, SA_RESTART);
  // It would end this program by default; it means nothing here.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGIO, &ignore, nullptr);
}

int InterruptSignal() { return interrupt_signal; }

namespace {

// The names of the signals this program speaks of; SIGPOLL is SIGIO.
constexpr struct {
  int signal;
  const char* name;
} kSignalNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGXCPU, "SIGXCPU"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGPWR, "SIGPWR"},   {SIGIO, "SIGIO"},
    {SIGSTKFLT, "SIGSTKFLT"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},
};

}  // namespace

std::string SignalName(int signal) {
  for (const auto& row : kSignalNames) {
    if (row.signal == signal) return row.name;
  }
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  if (signal > SIGRTMIN && signal < SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return "signal " + std::to_string(signal);
}

}  // namespace tool_os
