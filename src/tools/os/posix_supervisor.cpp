// The supervisor of a job slot on Linux: its start, its loop of runs, the
// start of a run's child, the watch of its limits and the sweep at its end.
#include "tools/os/posix_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "tools/os/child.h"
#include "tools/os/child_system.h"
#include "tools/os/posix_processes.h"

extern char** environ;

namespace tool_os::supervisor {
namespace {

// Sent to the supervisor when this program ends (PR_SET_PDEATHSIG); from
// anyone else it changes nothing, as this program is still its parent.
constexpr int kDeathSignal = SIGTERM;

volatile sig_atomic_t death_signalled = 0;

void OnDeath(int) { death_signalled = 1; }
// Only so that SIGCHLD interrupts a wait.
void OnChildEnd(int) {}

int64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t RusageUs(const rusage& used) {
  return (static_cast<int64_t>(used.ru_utime.tv_sec) + used.ru_stime.tv_sec) * 1000000 + used.ru_utime.tv_usec +
         used.ru_stime.tv_usec;
}

// The supervisor's own state, set once at its start.
struct Supervisor {
  int socket = 3;
  pid_t tool = 0;
  pid_t self = 0;
  int null_fd = -1;
  int cpus = 1;
  sigset_t waiting;  // its mask while it waits: SIGCHLD and the death signal let through
};

// What a run has used, from what was reaped of it so far and the looks at
// what still runs.
struct Account {
  int64_t reaped_cpu_us = 0;
  // At the last look: no less than that is what it used, whoever reaps
  // what it started (a process reparented past the supervisor, where it
  // is no subreaper, takes its time with it).
  int64_t looked_cpu_us = 0;
  int64_t peak_memory_bytes = 0;
  int wait_status = 0;       // the child's own, once reaped
  int killed_left = 0;       // processes besides the child that were killed at its end
  Answer* answer = nullptr;  // where what is reaped is named
};

bool ToolGone(const Supervisor& supervisor) { return death_signalled != 0 && getppid() != supervisor.tool; }

void Keep(pid_t pid, const rusage& used, Account* account) {
  if (account->answer != nullptr && account->answer->reaped_count < kMostNamed) {
    account->answer->reaped[account->answer->reaped_count++] = pid;
  }
  account->reaped_cpu_us += RusageUs(used);
  account->peak_memory_bytes = std::max<int64_t>(account->peak_memory_bytes, int64_t{used.ru_maxrss} * 1024);
}

// Waits for a signal that is let through, or until `deadline_us`.
void Pause(const Supervisor& supervisor, int64_t deadline_us) {
  const int64_t left = std::max<int64_t>(0, deadline_us - NowUs());
  const timespec timeout{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
  ppoll(nullptr, 0, &timeout, &supervisor.waiting);
}

// Reaps `pid`, killed, by `deadline_us`: false when it is still there.
bool ReapBy(const Supervisor& supervisor, pid_t pid, pid_t child, int64_t deadline_us, Account* account) {
  for (;;) {
    int status = 0;
    rusage used{};
    const pid_t reaped = wait4(pid, &status, WNOHANG, &used);
    if (reaped == pid) {
      Keep(pid, used, account);
      if (pid == child) account->wait_status = status;
      if (pid != child && child > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++account->killed_left;
      return true;
    }
    if (reaped < 0 && errno != EINTR) return true;
    if (NowUs() >= deadline_us) return false;
    Pause(supervisor, deadline_us);
  }
}

// Kills and reaps every process below the supervisor, round by round, as
// the children of the killed become its own: false when some are still
// there after kSweepMs.
bool Sweep(const Supervisor& supervisor, pid_t child, Account* account) {
  if (child > 0) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
  }
  const int64_t deadline_us = NowUs() + kSweepMs * 1000;
  for (std::vector<pid_t> left = ChildrenOf(supervisor.self, true); !left.empty();
       left = ChildrenOf(supervisor.self, true)) {
    for (const pid_t pid : left) kill(pid, SIGKILL);
    for (const pid_t pid : left) {
      if (!ReapBy(supervisor, pid, child, deadline_us, account)) return false;
    }
  }
  return true;
}

[[noreturn]] void End(const Supervisor& supervisor) {
  Account ignored;
  Sweep(supervisor, 0, &ignored);
  _exit(0);
}

// Reaps what ended below the supervisor but the child itself, which stays
// until the sweep, so that no other process takes the number of its group
// before the group is killed; true once the child has ended.
bool ReapOrphans(pid_t child, Account* account) {
  for (;;) {
    siginfo_t ended{};
    if (waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0) return false;
    if (ended.si_pid == child) return true;
    int status = 0;
    rusage used{};
    if (wait4(ended.si_pid, &status, WNOHANG, &used) == ended.si_pid) Keep(ended.si_pid, used, account);
  }
}

// What the processes below the supervisor use now.
child_system::Usage Measure(const Supervisor& supervisor, int output_fd, Account* account) {
  static const int64_t tick_us = 1000000 / std::max(1L, sysconf(_SC_CLK_TCK));
  static const int64_t page_bytes = sysconf(_SC_PAGESIZE);
  child_system::Usage usage;
  int64_t ticks = 0;
  int64_t pages = 0;
  std::vector<pid_t> below = ChildrenOf(supervisor.self, true);
  while (!below.empty()) {
    const pid_t pid = below.back();
    below.pop_back();
    ProcessStat stat;
    if (!ReadProcessStat(pid, &stat)) continue;
    ticks += stat.cpu_ticks;
    pages += stat.resident_pages;
    if (stat.zombie) continue;
    for (const pid_t child : ChildrenOf(pid, stat.threads == 1)) below.push_back(child);
  }
  usage.cpu_us = account->reaped_cpu_us + ticks * tick_us;
  account->looked_cpu_us = std::max(account->looked_cpu_us, usage.cpu_us);
  usage.memory_bytes = pages * page_bytes;
  account->peak_memory_bytes = std::max(account->peak_memory_bytes, usage.memory_bytes);
  struct stat output {};
  if (output_fd >= 0 && fstat(output_fd, &output) == 0) usage.output_bytes = output.st_size;
  return usage;
}

// What the child of a run is started with, made before vfork: the child
// shares the supervisor's memory until it runs its program, and may only
// make system calls.
struct Plan {
  char* const* argv;
  const char* directory;
  int folder;  // the directory's descriptor, or -1: entered by its path
  int input;
  int output;
  int errors;  // -1: the supervisor's own
  int error_pipe;
  const Request* request;
};

[[noreturn]] void BecomeChild(const Plan& plan) {
  const Request& request = *plan.request;
  sigset_t none;
  sigemptyset(&none);
  // A process group of its own: the terminal's Ctrl-C reaches only this
  // program, and the group is what is stopped.
  if (setpgid(0, 0) == 0 && dup2(plan.input, 0) == 0 && dup2(plan.output, 1) == 1 &&
      (plan.errors < 0 || dup2(plan.errors, 2) == 2) &&
      (plan.folder >= 0 ? fchdir(plan.folder) : chdir(plan.directory)) == 0 &&
      ((request.flags & kOwnCore) == 0 || sched_setaffinity(0, sizeof(request.cpus), &request.cpus) == 0)) {
    // The system's limits stand behind the watch: CPU time a second past
    // its limit, and the address space when asked.
    if (request.cpu_ms > 0) {
      const rlim_t seconds = static_cast<rlim_t>((request.cpu_ms + 999) / 1000 + 1);
      const rlimit cpu{seconds, seconds + 1};
      setrlimit(RLIMIT_CPU, &cpu);
    }
    if (request.file_bytes > 0) {
      const rlimit size{static_cast<rlim_t>(request.file_bytes), static_cast<rlim_t>(request.file_bytes)};
      setrlimit(RLIMIT_FSIZE, &size);
    }
    const rlimit space{static_cast<rlim_t>(request.address_space_bytes),
                       static_cast<rlim_t>(request.address_space_bytes)};
    if (request.address_space_bytes <= 0 || setrlimit(RLIMIT_AS, &space) == 0) {
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(plan.argv[0], plan.argv, environ);
    }
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t n = write(plan.error_pipe, &error, sizeof(error));
  _exit(127);
}

// Starts the child of `plan`; its number, or -1 with `*error`.
pid_t Spawn(Plan plan, int* error) {
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  plan.error_pipe = error_pipe[1];
  const pid_t pid = vfork();
  if (pid == 0) BecomeChild(plan);
  *error = pid < 0 ? errno : 0;
  close(error_pipe[1]);
  // Empty once the child runs its program: the pipe closes on exec.
  if (pid > 0 && read(error_pipe[0], error, sizeof(*error)) != sizeof(*error)) *error = 0;
  close(error_pipe[0]);
  if (pid > 0 && *error != 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    return -1;
  }
  return pid;
}

// Waits while the child of a run runs, watching its limits, until it ends,
// passes a limit, or this program stops it or ends; the limit passed, or
// kNone.
Limit Watch(const Supervisor& supervisor, const Request& request, pid_t child, int output_fd, Account* account,
            int64_t* ended_us) {
  ChildLimits limits;
  limits.cpu_ms = request.cpu_ms;
  limits.memory_bytes = request.memory_bytes;
  limits.output_bytes = (request.flags & kOutputIsFile) != 0 ? request.output_bytes : 0;
  const int64_t first_ms = child_system::NextWatchMs(limits, {}, supervisor.cpus);
  int64_t next_look_us = first_ms < 0 ? -1 : NowUs() + first_ms * 1000;
  for (;;) {
    if (ReapOrphans(child, account)) {
      *ended_us = NowUs();
      return Limit::kNone;
    }
    if (ToolGone(supervisor)) End(supervisor);
    if (next_look_us >= 0 && NowUs() >= next_look_us) {
      const child_system::Usage usage = Measure(supervisor, output_fd, account);
      if (const Limit passed = child_system::LimitPassed(limits, usage); passed != Limit::kNone) return passed;
      next_look_us = NowUs() + child_system::NextWatchMs(limits, usage, supervisor.cpus) * 1000;
    }
    pollfd order{supervisor.socket, POLLIN, 0};
    const int64_t left_us = std::max<int64_t>(0, next_look_us - NowUs());
    const timespec timeout{static_cast<time_t>(left_us / 1000000), static_cast<long>(left_us % 1000000 * 1000)};
    if (ppoll(&order, 1, next_look_us >= 0 ? &timeout : nullptr, &supervisor.waiting) <= 0) continue;
    Request stop;
    const ssize_t n = recv(supervisor.socket, &stop, sizeof(stop), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) End(supervisor);
    if (n > 0 && stop.kind == kStop) return Limit::kNone;
  }
}

// The words of a Request's text after its folder, for execve.
std::vector<char*> Words(char* text, const Request& request, const char** directory) {
  std::vector<char*> words;
  if (request.text_bytes > 0) text[request.text_bytes - 1] = '\0';
  char* at = text;
  const char* end = text + request.text_bytes;
  *directory = at;
  while (at < end && *at != '\0') ++at;
  for (++at; at < end && static_cast<int32_t>(words.size()) < request.word_count; ++at) {
    words.push_back(at);
    while (at < end && *at != '\0') ++at;
  }
  words.push_back(nullptr);
  return words;
}

Answer Run(const Supervisor& supervisor, const Request& request, char* text, const int* fds, int fd_count) {
  Answer answer;
  const char* directory = nullptr;
  const std::vector<char*> words = Words(text, request, &directory);
  const bool has_folder = (request.flags & kHasFolder) != 0;
  const bool has_input = (request.flags & kHasInput) != 0;
  const int first = has_folder ? 1 : 0;
  const int output_fd = fds[first + (has_input ? 1 : 0)];
  Plan plan{words.data(),
            directory,
            has_folder ? fds[0] : -1,
            has_input ? fds[first] : supervisor.null_fd,
            output_fd,
            (request.flags & kDiscardErrors) != 0 ? supervisor.null_fd : -1,
            -1,
            &request};
  const int64_t started_us = NowUs();
  const pid_t child =
      words.size() > 1 && fd_count == first + (has_input ? 2 : 1) ? Spawn(plan, &answer.start_error) : -1;
  if (child < 0 && answer.start_error == 0) answer.start_error = EINVAL;
  if (has_folder) close(fds[0]);
  if (has_input) close(fds[first]);
  const bool watched = (request.flags & kOutputIsFile) != 0;
  if (!watched || child < 0) close(output_fd);
  if (child < 0) return answer;
  Account account;
  account.answer = &answer;
  int64_t ended_us = 0;
  answer.limit = static_cast<int32_t>(Watch(supervisor, request, child, watched ? output_fd : -1, &account, &ended_us));
  answer.wall_us = (ended_us > 0 ? ended_us : NowUs()) - started_us;
  answer.ended_itself = ended_us > 0 ? 1 : 0;
  answer.left_running = Sweep(supervisor, child, &account) ? 0 : 1;
  // What the run wrote there, all of it now.
  if (watched && answer.limit == 0) {
    struct stat output {};
    if (request.output_bytes > 0 && fstat(output_fd, &output) == 0 && output.st_size > request.output_bytes) {
      answer.limit = static_cast<int32_t>(Limit::kOutput);
    }
  }
  if (watched) close(output_fd);
  answer.wait_status = account.wait_status;
  answer.left_processes = account.killed_left;
  answer.cpu_us = std::max(account.reaped_cpu_us, account.looked_cpu_us);
  answer.peak_memory_bytes = account.peak_memory_bytes;
  return answer;
}

// Receives the next Request, waiting for it; ends the supervisor at the
// end of the socket or of this program.
ssize_t Receive(const Supervisor& supervisor, char* buffer, size_t size, int* fds, int* fd_count) {
  for (;;) {
    if (ToolGone(supervisor)) End(supervisor);
    pollfd order{supervisor.socket, POLLIN, 0};
    if (ppoll(&order, 1, nullptr, &supervisor.waiting) <= 0) continue;
    iovec bytes{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(supervisor.socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) End(supervisor);
    *fd_count = 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      const int count = static_cast<int>((part->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      for (int i = 0; i < count && *fd_count < 3; ++i) {
        std::copy_n(CMSG_DATA(part) + i * sizeof(int), sizeof(int), reinterpret_cast<char*>(&fds[(*fd_count)++]));
      }
    }
    return n;
  }
}

// The supervisor's start in the forked process: every signal at its default
// and blocked but the two it waits for, the subreaper of what it starts,
// ended with this program, holding no descriptor of this program's but the
// standard ones and its socket.
Supervisor SetUp(int socket, pid_t tool) {
  Supervisor supervisor;
  supervisor.tool = tool;
  supervisor.self = getpid();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = signal == SIGCHLD ? OnChildEnd : signal == kDeathSignal ? OnDeath : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  sigfillset(&supervisor.waiting);
  sigdelset(&supervisor.waiting, SIGCHLD);
  sigdelset(&supervisor.waiting, kDeathSignal);
  prctl(PR_SET_PDEATHSIG, kDeathSignal);
  if (getppid() != tool) _exit(0);  // it ended before the death signal was asked for
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (socket != supervisor.socket) {
    dup3(socket, supervisor.socket, O_CLOEXEC);
    close(socket);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  if (close_range(supervisor.socket + 1, ~0U, 0) != 0) {
    for (int fd = supervisor.socket + 1; fd < 65536; ++fd) close(fd);
  }
  supervisor.null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) supervisor.cpus = std::max(1, CPU_COUNT(&cpus));
  return supervisor;
}

[[noreturn]] void Supervise(int socket, pid_t tool) {
  const Supervisor supervisor = SetUp(socket, tool);
  static char buffer[sizeof(Request) + kMostTextBytes];
  for (;;) {
    int fds[3] = {-1, -1, -1};
    int fd_count = 0;
    const ssize_t n = Receive(supervisor, buffer, sizeof(buffer), fds, &fd_count);
    Request request;
    std::copy_n(buffer, std::min(sizeof(request), static_cast<size_t>(n)), reinterpret_cast<char*>(&request));
    if (static_cast<size_t>(n) < sizeof(request) || request.kind != kRun ||
        request.text_bytes != n - static_cast<ssize_t>(sizeof(request))) {
      for (int i = 0; i < fd_count; ++i) close(fds[i]);
      continue;  // a kStop for a run that has ended
    }
    const Answer answer = Run(supervisor, request, buffer + sizeof(request), fds, fd_count);
    send(supervisor.socket, &answer, sizeof(answer), MSG_NOSIGNAL);
  }
}

}  // namespace

pid_t StartSupervisor(int* socket_fd) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  // Blocked from the fork on: no handler of this program's runs in the
  // supervisor.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t tool = getpid();
  const pid_t pid = fork();
  if (pid == 0) Supervise(ends[1], tool);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    errno = error;
    return -1;
  }
  *socket_fd = ends[0];
  return pid;
}

}  // namespace tool_os::supervisor
