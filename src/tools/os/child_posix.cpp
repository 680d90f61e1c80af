// Children and interrupts on POSIX (Linux): the primitives of child_system.h
// and the signals that interrupt this program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tools/os/child.h"
#include "tools/os/child_system.h"
#include "tools/os/posix_processes.h"

extern char** environ;

namespace tool_os {
namespace {

volatile sig_atomic_t interrupt_signal = 0;

// The children that run now, for the handlers to tell their signals from a
// user's: each one's number (0 for a free slot), and the interrupt that it,
// a process of its group or one it started sent this program.
struct RunningChild {
  volatile sig_atomic_t pid;
  volatile sig_atomic_t signal;
};
RunningChild running[kMostChildren];

// The signals that interrupt this program as a user's Ctrl-C does: each
// ends the batch after the current run, with 128 + its number. They are
// all those whose default ends a process and that may be caught, and the
// real-time ones (SIGRTMIN to SIGRTMAX, not constants, added where they
// are used), but the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS): after one of those, going on is not sound.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU, SIGUSR1,  SIGUSR2,
                               SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,  SIGIO,   SIGSTKFLT};

// The signals of job control that stop a process: a user's stop this
// program as they would by default; a child's are ignored, as no one would
// ever continue it.
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The signals that interrupt this program, and those that stop it.
sigset_t CaughtSignals() {
  sigset_t caught;
  sigemptyset(&caught);
  for (const int signal : kInterrupts) sigaddset(&caught, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&caught, signal);
  for (const int signal : kStops) sigaddset(&caught, signal);
  return caught;
}

// Wakes a wait for a child: a byte for each interrupt and each child's end.
int wake_fds[2] = {-1, -1};

void Wake() {
  if (wake_fds[1] < 0) return;
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(wake_fds[1], &byte, 1);
  errno = saved;
}

void InstallHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnChildEnd(int) { Wake(); }

// The processes that were this program's children when it began (a shell
// that ran it with exec leaves its jobs to it): the user's, never taken
// for what a child left. Written once, before any handler reads it.
std::vector<pid_t> inherited_children;

bool Inherited(pid_t pid) {
  return std::find(inherited_children.begin(), inherited_children.end(), pid) != inherited_children.end();
}

// The wake pipe and the handler for a child's end, made once; and this
// program made the subreaper of its descendants, so that a process a
// child leaves, in whatever group or session, becomes its child when its
// parent ends, and can be found and killed.
void PrepareWaits() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // With children of its own at its start (a shell that ran it with exec
  // hands it its jobs), what those leave would be handed to this program
  // too, and taken for a child's: it is then no subreaper, and what a child
  // leaves in a session of its own goes to init, as without one.
  inherited_children = ChildrenOfThisProgram();
  if (inherited_children.empty()) prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_fds[0] = wake_fds[1] = -1;
    return;
  }
  InstallHandler(SIGCHLD, OnChildEnd, SA_RESTART | SA_NOCLDSTOP);
}

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

int Spawn(const std::string& program, const std::string& argument, const std::string& directory, int output_fd,
          pid_t* child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own: the terminal's Ctrl-C reaches only us, and
  // the group is what is stopped. The signals this program catches or
  // ignores are the system's defaults again in the child.
  sigset_t defaults = CaughtSignals();
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGCHLD}) sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::string program_word = program;
  std::string argument_word = argument;
  char* argv[] = {program_word.data(), argument_word.data(), nullptr};
  const int error = posix_spawn(child, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// A slot of `running` that no child holds, or -1.
int FreeSlot() {
  for (int slot = 0; slot < kMostChildren; ++slot) {
    if (running[slot].pid == 0) return slot;
  }
  return -1;
}

}  // namespace

namespace child_system {

struct Process {
  pid_t pid = 0;
  int slot = -1;       // in `running`, until it is forgotten
  int output_fd = -1;  // the pipe's end, non-blocking
  bool reading = true;
  std::string* output = nullptr;
  int sent = 0;  // the interrupt it sent, once it is forgotten
};

void Release::operator()(Process* process) const {
  close(process->output_fd);
  delete process;
}

ProcessPtr Start(const std::string& program, const std::string& argument, const std::string& directory,
                 std::string* output, std::string* error) {
  PrepareWaits();
  const int slot = FreeSlot();
  if (slot < 0) {
    *error = "cannot run " + program + ": too many programs run at once";
    return nullptr;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = Reason("cannot make a pipe for " + program, errno);
    return nullptr;
  }
  // An interrupt or stop the child sends at once is held until the handler
  // can tell the child's from a user's.
  const sigset_t caught = CaughtSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &caught, &before);
  pid_t pid = 0;
  const int spawned = Spawn(program, argument, directory, out[1], &pid);
  close(out[1]);
  if (spawned == 0) {
    running[slot].signal = 0;
    running[slot].pid = pid;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (spawned != 0) {
    close(out[0]);
    *error = Reason("cannot run " + program, spawned);
    return nullptr;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  return ProcessPtr(new Process{pid, slot, out[0], true, output, 0});
}

bool Ended(Process& process) {
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(process.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == process.pid;
}

int SentSignal(const Process& process) { return process.slot >= 0 ? running[process.slot].signal : process.sent; }

namespace {

void DrainWakes() {
  char bytes[64];
  while (wake_fds[0] >= 0 && read(wake_fds[0], bytes, sizeof(bytes)) > 0) {
  }
}

// Reads what the child wrote so far, keeping the first kOutputLimit bytes;
// false once the pipe has ended.
bool ReadOutput(int fd, std::string* output) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      output->append(buffer, std::min(static_cast<size_t>(n), kOutputLimit - std::min(kOutputLimit, output->size())));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

void WaitForEvents(std::span<Process* const> processes, int64_t timeout_ms) {
  std::array<pollfd, kMostChildren + 1> waits{};
  waits[0] = {wake_fds[0], POLLIN, 0};
  size_t count = 1;
  for (const Process* process : processes) waits[count++] = {process->reading ? process->output_fd : -1, POLLIN, 0};
  // Without a wake pipe, a child's end is noticed within 10 ms.
  poll(waits.data(), count, static_cast<int>(wake_fds[0] < 0 ? std::min<int64_t>(timeout_ms, 10) : timeout_ms));
  DrainWakes();
  for (Process* process : processes) {
    if (process->reading) process->reading = ReadOutput(process->output_fd, process->output);
  }
}

void Kill(Process& process) {
  kill(-process.pid, SIGKILL);
  kill(process.pid, SIGKILL);
}

namespace {

// Reaps `pid`, killed, waiting at most until `deadline_ms`: false when it
// is still there.
bool ReapPid(pid_t pid, int* status, int64_t deadline_ms) {
  for (;;) {
    const pid_t reaped = waitpid(pid, status, WNOHANG);
    if (reaped == pid) return true;
    if (reaped < 0 && errno != EINTR) return true;  // gone, reaped by no one we know
    const int64_t left = deadline_ms - NowMs();
    if (left <= 0) return false;
    // The wake pipe has a byte once SIGCHLD has come.
    pollfd wake{wake_fds[0], POLLIN, 0};
    poll(&wake, 1, static_cast<int>(wake_fds[0] < 0 ? std::min<int64_t>(left, 10) : left));
    DrainWakes();
  }
}

// This program's children now, but those it had at its start.
std::vector<pid_t> Children() {
  std::vector<pid_t> children = ChildrenOfThisProgram();
  std::erase_if(children, Inherited);
  return children;
}

}  // namespace

bool Reap(Process& process, int64_t deadline_ms, Exit* exit) {
  int status = 0;
  if (!ReapPid(process.pid, &status, deadline_ms)) return false;
  exit->signalled = !WIFEXITED(status);
  exit->status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
  exit->as_interrupted = exit->signalled;
  return true;
}

bool KillLeft(Process& process, int64_t deadline_ms) {
  for (int slot = 0; slot < kMostChildren; ++slot) {
    if (slot != process.slot && running[slot].pid != 0) return true;  // whose they are cannot be told yet
  }
  // Every child of this program's but those it began with: what the
  // children left, in their groups or out of them, which became this
  // program's when their parents ended. Round by round, as the children of
  // the killed become this program's in turn.
  for (std::vector<pid_t> left = Children(); !left.empty(); left = Children()) {
    for (const pid_t pid : left) kill(pid, SIGKILL);
    int status = 0;
    for (const pid_t pid : left) {
      if (!ReapPid(pid, &status, deadline_ms)) return false;
    }
  }
  return true;
}

void Forget(Process& process) {
  if (process.slot < 0) return;
  running[process.slot].pid = 0;
  process.sent = running[process.slot].signal;
  process.slot = -1;
}

void ReadRest(Process& process) {
  if (process.reading) process.reading = ReadOutput(process.output_fd, process.output);
}

}  // namespace child_system

std::string StatusText(int status) { return std::to_string(status); }

namespace {

// How far up from a signal's sender its parents are followed to find a
// child: a chain of processes deeper than this is not followed.
constexpr int kAncestryDepth = 256;

constexpr int kNoChild = -1;
// A process that a child left, handed to this program: whose, cannot be told.
constexpr int kSomeChild = -2;

int SlotOf(pid_t pid) {
  for (int slot = 0; pid > 0 && slot < kMostChildren; ++slot) {
    if (running[slot].pid == pid) return slot;
  }
  return kNoChild;
}

// The slot of the running child whose signal `info` tells of: sent by it,
// a process of its group, or one that descends from it wherever it went (a
// child of this program's that it had not at its start descends from a
// child: this program is the subreaper of what they leave). Asked in the
// handler, while the sender is still there to be asked.
int SendingChild(const siginfo_t* info) {
  // Sent by a process (kill, sigqueue), not by the kernel or a terminal.
  const pid_t sender = info != nullptr && info->si_code <= 0 ? info->si_pid : 0;
  if (sender <= 0 || std::all_of(std::begin(running), std::end(running), [](auto& c) { return c.pid == 0; })) {
    return kNoChild;
  }
  if (const int slot = SlotOf(sender); slot != kNoChild) return slot;
  if (const int slot = SlotOf(getpgid(sender)); slot != kNoChild) return slot;
  const pid_t self = getpid();
  pid_t at = sender;
  for (int depth = 0; depth < kAncestryDepth && at > 1; ++depth) {
    const pid_t parent = ParentOf(at);
    if (const int slot = SlotOf(parent); slot != kNoChild) return slot;
    if (parent == self) return Inherited(at) ? kNoChild : kSomeChild;
    at = parent;
  }
  return kNoChild;
}

void OnInterrupt(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  const int sender = SendingChild(info);
  if (sender == kNoChild) interrupt_signal = signal;
  for (int slot = 0; slot < kMostChildren; ++slot) {
    if (slot == sender || (sender == kSomeChild && running[slot].pid != 0)) running[slot].signal = signal;
  }
  errno = saved;
  Wake();
}

// A user's stop stops this program at once, as the default would; SIGSTOP
// is raised, as it cannot be caught, so no stop from a child can come in
// between. A child's is ignored.
void OnStop(int, siginfo_t* info, void*) {
  const int saved = errno;
  if (SendingChild(info) == kNoChild) raise(SIGSTOP);
  errno = saved;
}

void InstallInfoHandler(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchInterrupts() {
  PrepareWaits();
  // Without SA_RESTART: a write that blocks (a full pipe on standard error)
  // gives way to the interrupt.
  for (const int signal : kInterrupts) InstallInfoHandler(signal, OnInterrupt, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) InstallInfoHandler(signal, OnInterrupt, 0);
  // A stop and its continuing give an interrupted call no error to see.
  for (const int signal : kStops) InstallInfoHandler(signal, OnStop, SA_RESTART);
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
