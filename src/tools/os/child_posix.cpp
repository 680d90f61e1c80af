// Children on POSIX (Linux): the primitives of child_system.h over the
// supervisors of the job slots (posix_supervisor.h); the signals that
// interrupt this program are posix_signals.cpp's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/os/child.h"
#include "tools/os/child_system.h"
#include "tools/os/posix_at.h"
#include "tools/os/posix_processes.h"
#include "tools/os/posix_signals.h"
#include "tools/os/posix_supervisor.h"

namespace tool_os {
namespace {

using posix_signals::slots;

// Each slot's socket to its supervisor, or -1.
std::array<int, kMostChildren> slot_sockets = [] {
  std::array<int, kMostChildren> sockets;
  sockets.fill(-1);
  return sockets;
}();

// Supervisors given up on: reaped once they have ended.
std::vector<pid_t> abandoned;

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool MakeSlot(int slot, std::string* error) {
  // What a run starts is its supervisor's to end; should a run end its
  // supervisor, what it started comes to this program instead of init, to
  // be ended (KillOrphans).
  static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)reaper;
  std::erase_if(abandoned, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
  posix_signals::PrepareWaits();
  int socket = -1;
  const pid_t pid = supervisor::StartSupervisor(&socket);
  if (pid < 0) {
    *error = Reason("cannot make the supervisor of a job slot", errno);
    return false;
  }
  slot_sockets[slot] = socket;
  slots[slot].supervisor = pid;
  return true;
}

// Every process below `top` but the ended ones, killed round by round; then
// `top` itself. For a supervisor that no longer answers.
void KillTree(pid_t top) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (bool found = true; found && std::chrono::steady_clock::now() < until;) {
    found = false;
    std::vector<pid_t> below = ChildrenOf(top, false);
    while (!below.empty()) {
      const pid_t pid = below.back();
      below.pop_back();
      ProcessStat stat;
      if (!ReadProcessStat(pid, &stat) || stat.zombie) continue;
      found = true;
      kill(pid, SIGKILL);
      for (const pid_t child : ChildrenOf(pid, false)) below.push_back(child);
    }
    if (found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(top, SIGKILL);
}

// Kills, each with all below it, and reaps the children of this program that
// are no supervisors: what a run started, left to this program when the
// run ended its supervisor.
void KillOrphans() {
  for (const pid_t pid : ChildrenOf(getpid(), false)) {
    const bool supervisor =
        std::find(abandoned.begin(), abandoned.end(), pid) != abandoned.end() ||
        std::any_of(std::begin(slots), std::end(slots), [pid](const auto& s) { return s.supervisor == pid; });
    if (supervisor) continue;
    KillTree(pid);
    for (int tries = 0; tries < 1000 && waitpid(pid, nullptr, WNOHANG) == 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Gives up the supervisor of `slot`, which ends: left to end by itself once
// what it could not kill has ended, or killed, with all below it, when it
// no longer answers.
void Abandon(int slot, bool answering) {
  const pid_t pid = slots[slot].supervisor;
  slots[slot].supervisor = 0;
  if (!answering && pid > 0) KillTree(pid);
  close(slot_sockets[slot]);
  slot_sockets[slot] = -1;
  if (pid > 0) abandoned.push_back(pid);
}

// The folder, then each word, each ending with a NUL.
std::string RequestText(const ChildCommand& command) {
  std::string text = command.directory;
  text += '\0';
  for (const std::string& word : command.words) {
    text += word;
    text += '\0';
  }
  return text;
}

bool SendRequest(int slot, const supervisor::Request& request, const std::string& text, const int* fds, int fd_count) {
  iovec parts[2] = {{const_cast<supervisor::Request*>(&request), sizeof(request)},
                    {const_cast<char*>(text.data()), text.size()}};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  message.msg_control = control;
  message.msg_controllen = CMSG_SPACE(fd_count * sizeof(int));
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(fd_count * sizeof(int));
  std::memcpy(CMSG_DATA(rights), fds, fd_count * sizeof(int));
  return sendmsg(slot_sockets[slot], &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(request) + text.size());
}

// The run's standard input, a regular file opened without waiting (a FIFO
// never blocks the open), or -1 with `*error`.
int OpenInput(const std::string& path, std::string* error) {
  const AtPath at = At(path);
  const int fd = openat(at.fd, at.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = fd < 0 ? Reason("cannot open " + path, errno) : "cannot read " + path + ": it is not a regular file";
    if (fd >= 0) close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The folder `path`, opened to be entered, or -1.
int OpenRunFolder(const std::string& path) {
  const AtPath at = At(path);
  return openat(at.fd, at.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The run's standard output: a new file, never made through a link, or a
// pipe whose read end is `*read_end`; -1 with `*error`.
int OpenOutput(const ChildCommand& command, int* read_end, std::string* error) {
  if (!command.output_file.empty()) {
    const AtPath at = At(command.output_file);
    const int fd = openat(at.fd, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) *error = Reason("cannot make " + command.output_file, errno);
    return fd;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = Reason("cannot make a pipe for " + command.words[0], errno);
    return -1;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  *read_end = out[0];
  return out[1];
}

supervisor::Request RunRequest(const ChildCommand& command, int slot, const std::string& text, std::string* error) {
  supervisor::Request request;
  request.text_bytes = static_cast<int32_t>(text.size());
  request.word_count = static_cast<int32_t>(command.words.size());
  request.cpu_ms = command.limits.cpu_ms;
  request.memory_bytes = command.limits.memory_bytes;
  request.address_space_bytes = command.limits.address_space_bytes;
  request.output_bytes = command.limits.output_bytes;
  request.file_bytes = command.limits.file_bytes;
  request.flags = (command.input_file.empty() ? 0 : supervisor::kHasInput) |
                  (command.output_file.empty() ? 0 : supervisor::kOutputIsFile) |
                  (command.discard_errors ? supervisor::kDiscardErrors : 0) |
                  (command.own_core ? supervisor::kOwnCore : 0) |
                  (command.directory.empty() ? 0 : supervisor::kHasFolder);
  CPU_ZERO(&request.cpus);
  if (command.own_core) {
    static const std::vector<cpu_set_t> cores = CoresOfThisProgram();
    if (static_cast<size_t>(slot) < cores.size()) {
      request.cpus = cores[slot];
    } else {
      *error = "cannot run " + command.words[0] + " on a core of its own: " + std::to_string(cores.size()) +
               " physical cores are this program's, and as many run already";
    }
  }
  if (text.size() > static_cast<size_t>(supervisor::kMostTextBytes)) {
    *error = "cannot run " + command.words[0] + ": its words and folder pass " +
             std::to_string(supervisor::kMostTextBytes) + " bytes";
  }
  return request;
}

}  // namespace

namespace child_system {

struct Process {
  int slot = -1;
  std::string program;
  int output_fd = -1;  // the pipe's end, non-blocking, when its output is collected
  bool reading = false;
  std::string* output = nullptr;
  int64_t output_limit = 0;  // of bytes collected: see ChildLimits
  int64_t output_seen = 0;
  bool past_output = false;
  bool file_limited = false;  // the size of the files it writes is held
  bool stop_sent = false;
  bool answered = false;
  bool lost = false;   // its supervisor ended, or no longer answered
  bool ended = false;  // its supervisor ended (by the signal `ended_by`, 0: exited)
  int ended_by = 0;
  supervisor::Answer answer;
  int sent = 0;  // the interrupt it sent, once it is forgotten
  bool forgotten = false;
};

void Release::operator()(Process* process) const {
  if (process->output_fd >= 0) close(process->output_fd);
  delete process;
}

ProcessPtr Start(const ChildCommand& command, int slot, std::string* output, std::string* error) {
  const std::string text = RequestText(command);
  supervisor::Request request = RunRequest(command, slot, text, error);
  if (!error->empty()) return nullptr;
  int fds[3] = {-1, -1, -1};
  int fd_count = 0;
  // The child enters its folder from a descriptor, so that a folder above
  // it moved meanwhile leads it nowhere else; one that cannot be opened is
  // entered by its path, which says why.
  if ((request.flags & supervisor::kHasFolder) != 0 && (fds[fd_count++] = OpenRunFolder(command.directory)) < 0) {
    request.flags &= ~supervisor::kHasFolder;
    fd_count = 0;
  }
  if (!command.input_file.empty() && (fds[fd_count++] = OpenInput(command.input_file, error)) < 0) {
    for (int i = 0; i + 1 < fd_count; ++i) close(fds[i]);
    return nullptr;
  }
  ProcessPtr process(new Process);
  process->slot = slot;
  process->program = command.words[0];
  process->output = output;
  process->output_limit = command.output_file.empty() ? command.limits.output_bytes : 0;
  process->file_limited = command.limits.file_bytes > 0;
  if ((fds[fd_count++] = OpenOutput(command, &process->output_fd, error)) < 0) {
    for (int i = 0; i + 1 < fd_count; ++i) close(fds[i]);
    return nullptr;
  }
  process->reading = process->output_fd >= 0;
  // Busy before the child can exist, so that the handlers know its signals.
  slots[slot].signal = 0;
  slots[slot].busy = 1;
  bool sent = slots[slot].supervisor != 0 && SendRequest(slot, request, text, fds, fd_count);
  if (!sent) {
    // A supervisor that has ended is made again.
    if (slots[slot].supervisor != 0) Abandon(slot, false);
    sent = MakeSlot(slot, error) && SendRequest(slot, request, text, fds, fd_count);
    if (!sent && error->empty()) *error = Reason("cannot run " + command.words[0], errno);
  }
  for (int i = 0; i < fd_count; ++i) close(fds[i]);
  if (!sent) {
    slots[slot].busy = 0;
    return nullptr;
  }
  return process;
}

namespace {

// Takes the supervisor's Answer when it has come, or its end.
bool TakeAnswer(Process& process) {
  if (process.answered || process.lost) return true;
  const ssize_t n = recv(slot_sockets[process.slot], &process.answer, sizeof(process.answer), MSG_DONTWAIT);
  if (n == static_cast<ssize_t>(sizeof(process.answer))) {
    process.answered = true;
    const supervisor::Answer& answer = process.answer;
    bool others_running = false;
    for (int slot = 0; slot < kMostChildren; ++slot) others_running |= slot != process.slot && slots[slot].busy != 0;
    posix_signals::MatchGoneSenders(process.slot, {answer.reaped, static_cast<size_t>(answer.reaped_count)},
                                    others_running);
  } else if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
    // Its supervisor ended (a run may kill it): how, once it is reaped.
    // Reaped, it is not killed again, since its number may be another's.
    process.lost = true;
    process.ended = true;
    int status = 0;
    const pid_t pid = slots[process.slot].supervisor;
    bool reaped = false;
    for (int tries = 0; pid > 0 && !reaped && tries < 100; ++tries) {
      reaped = waitpid(pid, &status, WNOHANG) == pid;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (reaped && WIFSIGNALED(status)) process.ended_by = WTERMSIG(status);
    Abandon(process.slot, reaped);
    if (reaped) KillOrphans();
  }
  return process.answered || process.lost;
}

}  // namespace

bool Ended(Process& process) { return TakeAnswer(process); }

int SentSignal(const Process& process) { return process.forgotten ? process.sent : slots[process.slot].signal; }

namespace {

// Reads what the child wrote so far, keeping the bytes its limit lets it
// keep; false once the pipe has ended. A byte past its limit stops it.
bool ReadOutput(Process& process) {
  char buffer[16384];
  const size_t keep = process.output_limit > 0 ? static_cast<size_t>(process.output_limit) : kOutputLimit;
  for (;;) {
    const ssize_t n = read(process.output_fd, buffer, sizeof(buffer));
    if (n > 0) {
      process.output_seen += n;
      const size_t room = keep - std::min(keep, process.output->size());
      process.output->append(buffer, std::min(static_cast<size_t>(n), room));
      if (process.output_limit > 0 && process.output_seen > process.output_limit && !process.past_output) {
        process.past_output = true;
        Kill(process);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

void WaitForEvents(std::span<Process* const> processes, int64_t timeout_ms) {
  std::array<pollfd, 2 * kMostChildren + 1> waits{};
  const int wake = posix_signals::WakeFd();
  waits[0] = {wake, POLLIN, 0};
  size_t count = 1;
  for (const Process* process : processes) {
    if (!process->answered && !process->lost) waits[count++] = {slot_sockets[process->slot], POLLIN, 0};
    if (process->reading) waits[count++] = {process->output_fd, POLLIN, 0};
  }
  // Without a wake pipe, an interrupt is noticed within 10 ms.
  poll(waits.data(), count, static_cast<int>(wake < 0 ? std::min<int64_t>(timeout_ms, 10) : timeout_ms));
  posix_signals::DrainWakes();
  for (Process* process : processes) {
    if (process->reading) process->reading = ReadOutput(*process);
  }
}

void Kill(Process& process) {
  if (process.answered || process.lost || process.stop_sent) return;
  process.stop_sent = true;
  supervisor::Request stop;
  stop.kind = supervisor::kStop;
  send(slot_sockets[process.slot], &stop, sizeof(stop), MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool Reap(Process& process, int64_t deadline_ms, Exit* exit) {
  while (!TakeAnswer(process)) {
    const int64_t left = deadline_ms - NowMs();
    if (left <= 0) {
      process.lost = true;
      Abandon(process.slot, false);
      break;
    }
    pollfd answer{slot_sockets[process.slot], POLLIN, 0};
    poll(&answer, 1, static_cast<int>(left));
  }
  if (process.lost) {
    exit->lost = process.ended;
    exit->status = process.ended_by;
    return false;
  }
  const supervisor::Answer& answer = process.answer;
  if (answer.start_error != 0) {
    exit->error = Reason("cannot run " + process.program, answer.start_error);
    return true;
  }
  exit->signalled = !WIFEXITED(answer.wait_status);
  exit->status = WIFEXITED(answer.wait_status) ? WEXITSTATUS(answer.wait_status) : WTERMSIG(answer.wait_status);
  exit->as_interrupted = exit->signalled;
  exit->limit = process.past_output ? Limit::kOutput : static_cast<Limit>(answer.limit);
  // The system stops a process that writes a file past its size limit.
  if (exit->limit == Limit::kNone && exit->signalled && exit->status == SIGXFSZ && process.file_limited) {
    exit->limit = Limit::kOutput;
  }
  exit->used = {answer.cpu_us, answer.peak_memory_bytes, process.output_seen};
  exit->wall_us = answer.wall_us;
  exit->left_processes = answer.left_processes > 0;
  exit->ended_itself = answer.ended_itself != 0;
  return true;
}

bool KillLeft(Process& process, int64_t) {
  if (process.lost) return false;
  if (process.answer.left_running == 0) return true;
  Abandon(process.slot, true);
  return false;
}

void Forget(Process& process) {
  if (process.forgotten) return;
  slots[process.slot].busy = 0;
  process.sent = slots[process.slot].signal;
  process.forgotten = true;
}

void ReadRest(Process& process) {
  if (process.reading) process.reading = ReadOutput(process);
}

}  // namespace child_system

int DefaultJobSlots() { return std::clamp(static_cast<int>(CoresOfThisProgram().size()), 1, kMostChildren); }

void PrepareJobSlots(int count) {
  std::string error;
  for (int slot = 0; slot < std::min(count, kMostChildren); ++slot) {
    if (slots[slot].supervisor == 0) MakeSlot(slot, &error);
  }
}

std::string StatusText(int status) { return std::to_string(status); }

}  // namespace tool_os
