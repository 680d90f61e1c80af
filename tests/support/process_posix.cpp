/*
 * Starts programs as child processes with fork and exec and gathers their output and exit status;
 * helpers for tracing, mount namespaces and an unprivileged user build shell commands on top. The
 * constructor of StartedProgram sets up the descriptors before the fork, and Wait collects the
 * output and closes them. Wait is to be called at most once; the destructor calls it if nobody
 * did.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/process.h"

namespace {

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

int TemporaryFile() {
  char name[] = "/tmp/tervalo-output-XXXXXX";
  const int fd = mkstemp(name);
  // The file lives on while a descriptor is open, so its name does not stay behind in /tmp however
  // the test ends.
  unlink(name);
  return fd;
}

// A program built for the CPU of the tests, where that is not this
// machine's: the scripts that stand for the tools there start the
// emulator themselves.
bool NeedsEmulator(const std::string& program) {
  if (Emulator().empty()) return false;
  char magic[4] = {};
  std::ifstream(program, std::ios::binary).read(magic, sizeof(magic));
  return std::string(magic, sizeof(magic)) ==
         "\x7f"
         "ELF";
}

}  // namespace

struct StartedProgram::State {
  pid_t child = -1;
  int out_fd = -1;
  int err_fd = -1;
  int pipe_read = -1;
  bool waited = false;
};

StartedProgram::StartedProgram(const Launch& run) : state_(new State) {
  state_->err_fd = TemporaryFile();
  int pipe_fds[2] = {-1, -1};
  if (run.output == OutputKind::kPipe) {
    if (pipe(pipe_fds) != 0) std::abort();
    state_->pipe_read = pipe_fds[0];
  } else if (run.output == OutputKind::kClosedPipe) {
    if (pipe(pipe_fds) != 0) std::abort();
    // Closed before the fork, so the pipe never has a reader while the child writes.
    close(pipe_fds[0]);
    pipe_fds[0] = -1;
  } else {
    state_->out_fd = TemporaryFile();
  }

  // Without binfmt_misc the kernel cannot start a program of another CPU:
  // the emulator starts it.
  std::vector<std::string> words{run.program};
  if (NeedsEmulator(run.program)) words.insert(words.begin(), Emulator());
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  // argv points into `words`, which must not change from here until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  state_->child = fork();
  if (state_->child == 0) {
    // 126 tells of a directory that cannot be entered, 127 of a failed execv. _exit skips the exit
    // handlers and stdio buffers copied from the parent.
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(run.output == OutputKind::kFile ? state_->out_fd : pipe_fds[1], 1);
    dup2(state_->err_fd, 2);
    // A child that kept the read end would be a reader of its own pipe, and its writes would not
    // fail once the parent's end is gone.
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    for (const auto& [name, value] : run.environment) setenv(name.c_str(), value.c_str(), 1);
    execv(words[0].c_str(), argv.data());
    _exit(127);
  }
  // The parent's copy of the write end must go, or ReadAll in Wait would never see end of file.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
}

StartedProgram::~StartedProgram() {
  if (!state_->waited) Wait();
  delete state_;
}

void StartedProgram::Interrupt() { Signal(SIGINT); }

void StartedProgram::Signal(int signal) { kill(state_->child, signal); }

unsigned long StartedProgram::Pid() const { return static_cast<unsigned long>(state_->child); }

Outcome StartedProgram::Wait() {
  Outcome outcome;
  // The pipe is emptied before waitpid: a child that fills it blocks until someone reads, and so
  // would never end.
  if (state_->pipe_read >= 0) {
    outcome.out = ReadAll(state_->pipe_read);
    close(state_->pipe_read);
  }
  int status = 0;
  waitpid(state_->child, &status, 0);
  state_->waited = true;
  // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (state_->out_fd >= 0) {
    // The child shares this file offset and leaves it after its last byte, so without the seek
    // nothing would be read.
    lseek(state_->out_fd, 0, SEEK_SET);
    outcome.out = ReadAll(state_->out_fd);
    close(state_->out_fd);
  }
  lseek(state_->err_fd, 0, SEEK_SET);
  outcome.err = ReadAll(state_->err_fd);
  close(state_->err_fd);
  return outcome;
}

Outcome RunProgram(const Launch& run) { return StartedProgram(run).Wait(); }

const std::string& Emulator() {
  static const std::string emulator = TERVALO_TEST_EMULATOR;
  return emulator;
}

std::string ShellCommand(const std::string& program) {
  return NeedsEmulator(program) ? "'" + Emulator() + "' '" + program + "'" : "'" + program + "'";
}

std::string TracedCommand(const std::string& program, const std::string& log) {
  if (Emulator().empty()) return "strace -qq -e signal=none -s 400 -o '" + log + "' '" + program + "'";
  return "'" + Emulator() + "' -strace -D '" + log + "' '" + program + "'";
}

int RunShell(const std::string& directory, const std::string& script) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string WhyNoKillAtAChosenMoment() {
  if (!Emulator().empty()) {
    return "behind the emulator, the system calls strace sees are the emulator's, in another order";
  }
  if (std::system("strace -o /dev/null -e inject=getpid:signal=KILL true 2>/dev/null") != 0) {
    return "strace cannot trace here (no strace, or ptrace is not allowed)";
  }
  return "";
}

std::string InMountNamespace(const std::string& command) {
  return (geteuid() == 0 ? "unshare -m " : "unshare -Urm ") + command;
}

std::string MountNamespaceProblem() {
  if (RunShell("/", InMountNamespace("true") + " 2>/dev/null") == 0) return "";
  return "cannot make a mount namespace here: needs root, or user namespaces that this user may make";
}

namespace {

// As root, the tests run as nobody where they need a user whom permissions
// bind.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

}  // namespace

std::string AsBoundUser() {
  // Root's supplementary groups are dropped too, as they could still open files to the new user.
  return geteuid() == 0 ? std::string(kSetpriv) + " --reuid=65534 --regid=65534 --clear-groups -- " : "";
}

std::string BoundUserProblem(const std::vector<std::string>& programs) {
  if (geteuid() == 0 && access(kSetpriv, X_OK) != 0) {
    return "root passes every permission check, and there is no setpriv to run as nobody";
  }
  for (const std::string& program : programs) {
    // With sh -c, the word after the script becomes $0 and the program $1. The test runs as the
    // bound user, since root's own access would say nothing about that user's.
    if (RunShell("/", AsBoundUser() + "sh -c 'test -r \"$1\" && test -x \"$1\"' sh '" + program + "'") != 0) {
      return std::string(geteuid() == 0 ? "user nobody (65534)" : "this user") + " cannot read and run " + program +
             ": a folder on its way is closed to that user";
    }
  }
  return "";
}

std::string CommandLineWord(const std::string& text) { return text; }

std::string NativePath(const std::string& path) { return path; }

HeldFile::HeldFile(const std::string& path) : handle_(open(path.c_str(), O_WRONLY)) {
  // Without O_CREAT the file must already exist; flock waits until any other holder lets go.
  if (handle_ < 0 || flock(static_cast<int>(handle_), LOCK_EX) != 0) std::abort();
}

// flock ties the lock to the open file, so no separate unlock call is needed.
HeldFile::~HeldFile() { close(static_cast<int>(handle_)); }
