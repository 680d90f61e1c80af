// The tools' own operating-system layer on POSIX (Linux).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tool_os/tool_os.h"

extern char** environ;

namespace tool_os {
namespace {

// The type a signal handler may write while the main program reads it.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Follows the shell's convention: an exit status stands as it is, and death by a signal becomes
// 128 plus its number, so SIGKILL (9) gives 137.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

class PosixFolderLock : public FolderLock {
 public:
  PosixFolderLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // Removed before the lock goes: a process that opened the old file finds
  // it gone when it checks, and tries again.
  ~PosixFolderLock() override {
    unlink(path_.c_str());
    // Closing the descriptor gives up the flock taken through it.
    close(fd_);
  }

 private:
  std::string path_;
  int fd_;
};

std::optional<std::string> ReadFrom(int fd, size_t limit, std::string* error) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    // Keeps bytes within limit: with a limit of 5000, a full first read of 4096 leaves 904 to ask
    // for.
    const size_t want = std::min(sizeof(buffer), limit - bytes.size());
    // EINTR matches no branch below, so a read that a signal cut short is tried again.
    const ssize_t n = read(fd, buffer, want);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error) {
  if (path == "-") return ReadFrom(0, limit, error);
  // O_NONBLOCK: a FIFO opens at once, writer or not; reads then wait for
  // a writer that is there, and end at once when there is none.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> bytes;
  // F_SETFL with 0 clears the O_NONBLOCK that only the opening needed. Each refusal leaves bytes
  // without a value and still reaches the close below.
  if (fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    *error = "it is a directory";
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    *error = std::strerror(errno);
  } else {
    bytes = ReadFrom(fd, limit, error);
  }
  close(fd);
  return bytes;
}

// Reads the child's output to its end and only then reaps it: waiting first could hang, with the
// child blocked on a full pipe that nobody empties.
ChildOutcome RunChild(const std::string& program, const std::string& argument,
                      const std::string& directory) {
  ChildOutcome outcome;
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the copy that dup2 makes on descriptor 1
  // lacks the flag and stays open there.
  if (pipe2(out, O_CLOEXEC) != 0) {
    outcome.error = Reason("cannot make a pipe", errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own: the terminal's Ctrl-C reaches only us.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  // The argument vector takes pointers to non-const characters, so the const strings are copied.
  std::string program_word = program;
  std::string argument_word = argument;
  char* argv[] = {program_word.data(), argument_word.data(), nullptr};
  pid_t child = 0;
  // The error number is the return value, not errno.
  const int error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copy of the write end has to go before the loop below, which would otherwise wait for an
  // end of file that cannot come.
  close(out[1]);
  if (error != 0) {
    close(out[0]);
    outcome.error = Reason("cannot run " + program, error);
    return outcome;
  }
  outcome.started = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n > 0) {
      outcome.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  // A caught signal can cut the wait short; the child must still be reaped for its status.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = StatusOf(status);
  return outcome;
}

std::string ProgramFolder() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  // readlink writes no terminating null, so the length has to come from n.
  std::string whole(path.data(), static_cast<size_t>(n));
  const size_t slash = whole.rfind('/');
  return slash == std::string::npos ? "" : whole.substr(0, slash);
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string folders = path;
  size_t start = 0;
  // With <=, an empty last entry still counts: for "/bin:" start reaches 5, the size, and that
  // entry is taken as the current folder.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end == start ? "." : folders.substr(start, end - start);
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ExecutableName(const std::string& name) { return name; }

// The flock belongs to the opened file and not to its name, so after taking it the loop checks
// that the name still leads to that file. Null comes with *in_use set when the lock is held
// elsewhere, and with *error set for other failures.
std::unique_ptr<FolderLock> LockFolder(const std::string& folder, bool* in_use,
                                       std::string* error) {
  const std::string path = folder + "/.tervalo-prepare.lock";
  *in_use = false;
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = Reason("cannot make the lock " + path, errno);
      return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved before close, which may change errno.
      const int reason = errno;
      close(fd);
      if (reason == EWOULDBLOCK) {
        *in_use = true;
      } else {
        *error = Reason("cannot lock " + path, reason);
      }
      return nullptr;
    }
    // The holder before us may have removed the file we opened.
    struct stat held {};
    struct stat named {};
    // Device and inode together identify a file. If they differ or the name is gone, our lock is
    // on a file that the next process will not open, so the loop starts again.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      return std::make_unique<PosixFolderLock>(path, fd);
    }
    close(fd);
  }
}

std::string MakeScratchFolder(const std::string& parent, std::string* error) {
  std::string pattern = parent + "/.tervalo-prepare-XXXXXX";
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = Reason("cannot make a scratch folder in " + parent, errno);
    return "";
  }
  return pattern;
}

Placement PlaceFile(const std::string& from, const std::string& to, bool replace,
                    std::string* error) {
  int result = 0;
  if (replace) {
    result = rename(from.c_str(), to.c_str());
  } else {
    // The check for an existing file and the move are one step, so a file that turns up at the
    // last moment is kept.
    result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: a link never replaces either.
      result = link(from.c_str(), to.c_str());
      // The file has both names after the link; removing the old one completes the move.
      if (result == 0) unlink(from.c_str());
    }
  }
  if (result == 0) return Placement::kPlaced;
  // Taken before Reason builds its strings, which could change errno.
  const int reason = errno;
  *error = Reason("cannot place " + to, reason);
  if (reason == EEXIST) return Placement::kExists;
  if (reason == ENOSPC || reason == EDQUOT) return Placement::kNoSpace;
  return Placement::kFailed;
}

void CatchInterrupts() {
  // sa_flags stays 0, without SA_RESTART, so a signal can end a blocking read or waitpid with
  // EINTR; the loops above expect that.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted != 0; }

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

}  // namespace tool_os
