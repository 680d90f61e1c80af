// The tools' own operating-system layer on POSIX (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/os/tool_os.h"

extern char** environ;

namespace tool_os {
namespace {

volatile sig_atomic_t interrupt_signal = 0;

// The signals that interrupt this program as a user's Ctrl-C does: each
// ends the batch after the current run, with 128 + its number. They are
// all those whose default ends a process and that may be caught, and the
// real-time ones (SIGRTMIN to SIGRTMAX, not constants, added where they
// are used), but the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS): after one of those, going on is not sound.
constexpr int kInterrupts[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU, SIGUSR1,  SIGUSR2,
                               SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,  SIGIO,   SIGSTKFLT};

// The signals of job control that stop a process: a user's stop this
// program as they would by default; the generator's are ignored, as no one
// would ever continue it.
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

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

// The generator that runs now, and an interrupt that it, or a process of
// its group, sent this program: no user's, and so the run's failure.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t child_signal = 0;

// The processes that were this program's children when it began (a shell
// that ran it with exec leaves its jobs to it): the user's, never taken
// for what a generator left. Written once, before any handler reads it.
std::vector<pid_t> inherited_children;

// A child that does not end within this long of SIGKILL is left running.
constexpr int64_t kReapMs = 5000;

// How far up from a signal's sender its parents are followed to find the
// generator: a chain of processes deeper than this is not followed.
constexpr int kAncestryDepth = 256;

// Wakes a wait for a child: a byte for each interrupt and each child's end.
int wake_fds[2] = {-1, -1};

void Wake() {
  if (wake_fds[1] < 0) return;
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(wake_fds[1], &byte, 1);
  errno = saved;
}

// The parent of `pid`, from the fourth field of /proc/PID/stat, or 0. Made
// of bare system calls, it is safe in a signal handler.
pid_t ParentOf(pid_t pid) {
  char path[32] = "/proc/";
  char digits[16];
  int count = 0;
  for (pid_t rest = pid; rest > 0 && count < 15; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  size_t at = 6;
  while (count > 0) path[at++] = digits[--count];
  for (const char* tail = "/stat"; *tail != '\0';) path[at++] = *tail++;
  path[at] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // "PID (NAME) STATE PPID ...", where NAME, at most 16 bytes, may hold
  // anything: the fields go on after its last ')'.
  char stat[256];
  const ssize_t n = read(fd, stat, sizeof(stat));
  close(fd);
  ssize_t field = n;
  while (field > 0 && stat[field - 1] != ')') --field;
  if (field <= 0 || field + 3 >= n) return 0;
  pid_t parent = 0;
  for (field += 3; field < n && stat[field] >= '0' && stat[field] <= '9'; ++field) {
    parent = parent * 10 + (stat[field] - '0');
  }
  return parent;
}

bool Inherited(pid_t pid) {
  return std::find(inherited_children.begin(), inherited_children.end(), pid) != inherited_children.end();
}

// Whether the signal `info` tells of was sent by the running generator, a
// process of its group, or one that descends from it wherever it went (a
// child of this program's that it had not at its start descends from a
// generator: this program is the subreaper of what they leave). Asked in
// the handler, while the sender is still there to be asked.
bool SentByTheGenerator(const siginfo_t* info) {
  const pid_t child = running_child;
  // Sent by a process (kill, sigqueue), not by the kernel or a terminal.
  const pid_t sender = info != nullptr && info->si_code <= 0 ? info->si_pid : 0;
  if (child <= 0 || sender <= 0) return false;
  if (sender == child || getpgid(sender) == child) return true;
  const pid_t self = getpid();
  pid_t at = sender;
  for (int depth = 0; depth < kAncestryDepth && at > 1; ++depth) {
    const pid_t parent = ParentOf(at);
    if (parent == child) return true;
    if (parent == self) return !Inherited(at);
    at = parent;
  }
  return false;
}

void OnInterrupt(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  if (SentByTheGenerator(info)) {
    child_signal = signal;
  } else {
    interrupt_signal = signal;
  }
  errno = saved;
  Wake();
}

// A user's stop stops this program at once, as the default would; SIGSTOP
// is raised, as it cannot be caught, so no stop from the generator can
// come in between. The generator's is ignored.
void OnStop(int, siginfo_t* info, void*) {
  const int saved = errno;
  if (!SentByTheGenerator(info)) raise(SIGSTOP);
  errno = saved;
}

void OnChildEnd(int) { Wake(); }

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void InstallHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void InstallInfoHandler(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// The signals that interrupt this program, and those that stop it.
sigset_t CaughtSignals() {
  sigset_t caught;
  sigemptyset(&caught);
  for (const int signal : kInterrupts) sigaddset(&caught, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&caught, signal);
  for (const int signal : kStops) sigaddset(&caught, signal);
  return caught;
}

// The processes that are this program's children now, but those it had at
// its start: from each thread's list of children, or, on a system without
// those lists, from every process's parent.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  const std::vector<std::string> tasks = FolderNames("/proc/self/task");
  bool listed = !tasks.empty();
  for (const std::string& task : tasks) {
    const FileRead list = ReadRegularFile("/proc/self/task/" + task + "/children", 1 << 20);
    if (list.outcome != ReadOutcome::kRead) {
      listed = false;
      break;
    }
    for (const char* at = list.bytes.c_str(); *at != '\0';) {
      char* end = nullptr;
      const long pid = std::strtol(at, &end, 10);
      if (end == at) break;
      children.push_back(static_cast<pid_t>(pid));
      at = end;
    }
  }
  if (!listed) {
    children.clear();
    for (const std::string& name : FolderNames("/proc")) {
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (ParentOf(pid) == getpid()) children.push_back(pid);
    }
  }
  std::erase_if(children, Inherited);
  return children;
}

// The wake pipe and the handler for a child's end, made once; and this
// program made the subreaper of its descendants, so that a process a
// generator leaves, in whatever group or session, becomes its child when
// its parent ends, and can be found and killed.
void PrepareWaits() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // With children of its own at its start (a shell that ran it with exec
  // hands it its jobs), what those leave would be handed to this program
  // too, and taken for a generator's: it is then no subreaper, and what a
  // generator leaves in a session of its own goes to init, as without one.
  inherited_children = Children();
  if (inherited_children.empty()) prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_fds[0] = wake_fds[1] = -1;
    return;
  }
  InstallHandler(SIGCHLD, OnChildEnd, SA_RESTART | SA_NOCLDSTOP);
}

void DrainWakes() {
  char bytes[64];
  while (wake_fds[0] >= 0 && read(wake_fds[0], bytes, sizeof(bytes)) > 0) {
  }
}

// Reaps `child`, killed, waiting at most until `deadline`: false when it
// is still there (a process stuck in the kernel ends only when the kernel
// lets it).
bool Reap(pid_t child, int* status, int64_t deadline) {
  for (;;) {
    const pid_t reaped = waitpid(child, status, WNOHANG);
    if (reaped == child) return true;
    if (reaped < 0 && errno != EINTR) return true;  // gone, reaped by no one we know
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    // The wake pipe has a byte once SIGCHLD has come.
    pollfd wake{wake_fds[0], POLLIN, 0};
    poll(&wake, 1, static_cast<int>(wake_fds[0] < 0 ? std::min<int64_t>(left, 10) : left));
    DrainWakes();
  }
}

// Kills and reaps every child of this program's but those it began with:
// what the generator left, in its group or out of it, which became this
// program's when its parent ended. Round by round, as the children of the
// killed become this program's in turn; false when some is still there at
// `deadline`.
bool KillLeftProcesses(int64_t deadline) {
  for (std::vector<pid_t> left = Children(); !left.empty(); left = Children()) {
    for (const pid_t pid : left) kill(pid, SIGKILL);
    int status = 0;
    for (const pid_t pid : left) {
      if (!Reap(pid, &status, deadline)) return false;
    }
  }
  return true;
}

class PosixFolderLock : public FolderLock {
 public:
  PosixFolderLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // Removed before the lock goes: a process that opened the old file finds
  // it gone when it checks, and tries again.
  ~PosixFolderLock() override {
    unlink(path_.c_str());
    close(fd_);
  }

 private:
  std::string path_;
  int fd_;
};

class PosixNewFile : public NewFile {
 public:
  PosixNewFile(std::string path, int fd) : NewFile(std::move(path)), fd_(fd) {}
  ~PosixNewFile() override { close(fd_); }

  bool Write(std::string_view bytes, std::string* error) override {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = Reason("cannot write " + Path(), n < 0 ? errno : ENOSPC);
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// Reads what `fd` has, up to `limit` bytes, waiting for a non-blocking
// input to have more.
std::optional<std::string> ReadFrom(int fd, size_t limit, std::string* error) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < limit) {
    const size_t want = std::min(sizeof(buffer), limit - bytes.size());
    const ssize_t n = read(fd, buffer, want);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN) {
      pollfd wait{fd, POLLIN, 0};
      poll(&wait, 1, -1);
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      return std::nullopt;
    }
  }
  return bytes;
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

// Below this depth of folders a removal goes no deeper: a folder found there
// is moved up into the tree's top folder and removed from there, so that a
// tree of any depth takes a bounded stack and a bounded number of
// descriptors.
constexpr int kRemovalDepth = 64;

// The fields of statx that a removal asks for.
constexpr unsigned kRemovalStatus = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID;

// The status of `name` in `at` (of `at` itself with AT_EMPTY_PATH), a link
// not followed; from fstatat, without the mount, where the system has no
// statx.
bool StatusOf(int at, const char* name, int flags, struct statx* st) {
  flags |= AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  if (statx(at, name, flags, kRemovalStatus, st) == 0) return true;
  struct stat old {};
  if (errno != ENOSYS || fstatat(at, name, &old, flags & (AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) != 0) return false;
  *st = {};
  st->stx_mask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;
  st->stx_mode = static_cast<uint16_t>(old.st_mode);
  st->stx_uid = old.st_uid;
  st->stx_ino = old.st_ino;
  st->stx_dev_major = major(old.st_dev);
  st->stx_dev_minor = minor(old.st_dev);
  return true;
}

bool SameEntry(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

// A bind mount of the same file system has its device: the mount's own
// number tells it apart, where the system gives it.
bool SameMount(const struct statx& a, const struct statx& b) {
  if (a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor) return false;
  return (a.stx_mask & b.stx_mask & STATX_MNT_ID) == 0 || a.stx_mnt_id == b.stx_mnt_id;
}

// One removal of a tree.
struct Removal {
  const std::string* path;  // the tree as the caller named it
  struct statx holder {};   // the folder that holds the tree: its mount is the tree's
  int top = -1;             // the tree's top folder, open while it is emptied
  bool moved = false;       // a deeper folder was moved up into the top in this pass
  unsigned moved_names = 0;
  std::string* error;
};

// An entry of the tree: `name` in its parent's folder, the top's parent
// being the folder that holds the tree.
struct Place {
  const Place* parent;
  const char* name;
};

// The path of `place` for a message, made only when one is said.
std::string Shown(const Removal& removal, const Place& place) {
  return place.parent == nullptr ? *removal.path : Shown(removal, *place.parent) + "/" + place.name;
}

bool Fail(Removal* removal, const Place& place, const std::string& why) {
  *removal->error = "cannot remove " + Shown(*removal, place) + ": " + why;
  return false;
}

constexpr const char* kMounted = "another file system is mounted there";

bool RemoveEntry(Removal* removal, int at, const Place& place, int depth);

// The names in the folder open as `fd`, "." and ".." left out, read into a
// buffer of the stack: a batch that ran out of memory still removes its
// folders. Never inlined, so that the buffer is on the stack only while
// the names are read, not in every level of a removal.
[[gnu::noinline]] bool ReadNames(int fd, std::vector<std::string>* names) {
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

// Moves the folder at `place` in `at`, as deep as a removal goes, up into
// the top folder under a name of its own: the top's next pass removes it
// from there.
bool MoveUp(Removal* removal, int at, const Place& place) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char fresh[32];
    std::snprintf(fresh, sizeof(fresh), "deeper-%u", ++removal->moved_names);
    int result = renameat2(at, place.name, removal->top, fresh, RENAME_NOREPLACE);
    // A file system without the flag: what a plain rename may replace there
    // is an empty folder of the same tree.
    if (result != 0 && errno == EINVAL) result = renameat(at, place.name, removal->top, fresh);
    if (result == 0) {
      removal->moved = true;
      return true;
    }
    if (errno == ENOENT) return true;  // removed meanwhile
    if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR) return Fail(removal, place, std::strerror(errno));
  }
  return Fail(removal, place, "no free name in " + *removal->path + " to move it up to");
}

// Empties the folder at `place` in `at`, whose status is `st`, then
// removes it; emptied again when something was put in it meanwhile, and,
// for the top, as long as folders from deeper down are moved up into it.
bool RemoveFolder(Removal* removal, int at, const Place& place, const struct statx& st, int depth) {
  for (int idle = 0; idle < 3;) {
    const int fd = openat(at, place.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(removal, place, std::strerror(errno));
    // What was opened is checked again: a mount or a swap may have come
    // between the look at the name and the open.
    struct statx opened {};
    const char* changed = !StatusOf(fd, "", AT_EMPTY_PATH, &opened) ? std::strerror(errno)
                          : !SameMount(opened, removal->holder)     ? kMounted
                          : !SameEntry(opened, st)                  ? "it changed while it was being removed"
                                                                    : nullptr;
    if (changed != nullptr) {
      close(fd);
      return Fail(removal, place, changed);
    }
    std::vector<std::string> names;
    if (!ReadNames(fd, &names)) {
      const int reason = errno;
      close(fd);
      return Fail(removal, place, std::strerror(reason));
    }
    if (depth == 0) removal->top = fd;
    bool emptied = true;
    for (const std::string& child : names) {
      if (!RemoveEntry(removal, fd, Place{&place, child.c_str()}, depth + 1)) {
        emptied = false;
        break;
      }
    }
    if (depth == 0) removal->top = -1;
    close(fd);
    if (!emptied) return false;
    if (unlinkat(at, place.name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return Fail(removal, place, std::strerror(errno));
    if (depth == 0 && removal->moved) {
      removal->moved = false;
    } else {
      ++idle;
    }
  }
  return Fail(removal, place, "something keeps putting files in it");
}

// Removes the entry at `place` in `at`, a folder with all it holds; a link
// is removed, never followed, and nothing on another mount is touched.
bool RemoveEntry(Removal* removal, int at, const Place& place, int depth) {
  struct statx st {};
  if (!StatusOf(at, place.name, 0, &st)) return errno == ENOENT || Fail(removal, place, std::strerror(errno));
  if (!SameMount(st, removal->holder)) return Fail(removal, place, kMounted);
  if (S_ISDIR(st.stx_mode)) {
    // Made readable, searchable and writable when it is this user's: the
    // generator may leave a folder it made read-only, and a folder is
    // emptied, or moved up to another folder, only so. Never through a
    // link put in its place since it was looked at.
    if (st.stx_uid == geteuid() && (st.stx_mode & S_IRWXU) != S_IRWXU) {
      fchmodat(at, place.name, (st.stx_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    return depth < kRemovalDepth ? RemoveFolder(removal, at, place, st, depth) : MoveUp(removal, at, place);
  }
  if (unlinkat(at, place.name, 0) == 0 || errno == ENOENT) return true;
  return Fail(removal, place, std::strerror(errno));
}

}  // namespace

bool WindowsNames() { return false; }

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// The streams write the bytes as they are.
void SetUpStandardStreams() {}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }
std::string PathText(const std::filesystem::path& path) { return path.string(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).string();
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ignored);
  return (resolved.empty() ? absolute.lexically_normal() : resolved).string();
}

// Linux's file systems tell names apart by their bytes; one that does not
// (vfat) folds at least the letters of ASCII.
bool IgnoresCase(const std::string&) { return false; }
std::string CaseFolded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

FileKind KindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kFile;
  return S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameFile(first, second);
}

bool MakeFolders(const std::string& path, std::vector<std::string>* made, std::string* error) {
  std::vector<std::filesystem::path> missing;
  std::error_code ignored;
  for (std::filesystem::path p = std::filesystem::path(path).lexically_normal();
       !p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, ignored)); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  std::error_code failure;
  std::filesystem::create_directories(path, failure);
  for (const std::filesystem::path& p : missing) {
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ignored))) made->push_back(p.string());
  }
  if (failure || !std::filesystem::is_directory(path, ignored)) {
    *error = "cannot make the folder " + path + (failure ? ": " + failure.message() : "");
    return false;
  }
  return true;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool RemovePath(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return KindOf(path) == FileKind::kMissing;
}

bool RemoveTree(const std::string& path, std::string* error) {
  // The tree is removed from the folder that holds it, whose mount the tree
  // must be on: a mount on the tree's top is not entered either.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  const std::string holder = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() && !trimmed.empty()) {
    *error = "cannot remove " + path + ": it is the root folder";
    return false;
  }
  Removal removal{&path, {}, -1, false, 0, error};
  const int at = open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0 || !StatusOf(at, "", AT_EMPTY_PATH, &removal.holder)) {
    const int reason = errno;
    if (at >= 0) close(at);
    if (reason == ENOENT) return true;
    *error = Reason("cannot remove " + path, reason);
    return false;
  }
  const bool removed = RemoveEntry(&removal, at, Place{nullptr, name.c_str()}, 0);
  close(at);
  return removed;
}

std::string ChildFolderProblem(const std::string&, const std::string&) { return ""; }

std::vector<std::string> FilesMatching(const std::string& operand) { return {operand}; }

std::string StatusText(int status) { return std::to_string(status); }

FileRead ReadRegularFile(const std::string& path, size_t limit) {
  FileRead read_file;
  // What is no regular file is never opened: opening a device may do
  // something (a terminal's master allocates a terminal, a tape rewinds).
  // The status of what was opened is asked again below, as it may have
  // been replaced meanwhile.
  struct stat named {};
  if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    read_file.outcome = ReadOutcome::kNotRegular;
    return read_file;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    read_file.outcome = errno == ENOENT || errno == ENOTDIR ? ReadOutcome::kMissing : ReadOutcome::kFailed;
    read_file.reason = std::strerror(errno);
    return read_file;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    read_file.reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    read_file.outcome = ReadOutcome::kNotRegular;
  } else if (auto bytes = ReadFrom(fd, limit + 1, &read_file.reason)) {
    read_file.outcome = bytes->size() > limit ? ReadOutcome::kTooBig : ReadOutcome::kRead;
    read_file.bytes = bytes->substr(0, limit);
  }
  close(fd);
  return read_file;
}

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
  if (fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    *error = "it is a directory";
  } else if (S_ISCHR(st.st_mode) && isatty(fd) == 1) {
    // Nothing ends what a terminal gives but its user: only standard input
    // is read from one.
    *error = "it is a terminal, not a file";
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    *error = std::strerror(errno);
  } else {
    bytes = ReadFrom(fd, limit, error);
  }
  close(fd);
  return bytes;
}

std::unique_ptr<NewFile> CreateNewFile(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *error = Reason("cannot make " + path, errno);
    return nullptr;
  }
  return std::make_unique<PosixNewFile>(path, fd);
}

std::string UniqueSuffix() {
  static std::mt19937 names(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[names() % (sizeof(kLetters) - 1)];
  return suffix;
}

std::unique_ptr<NewFile> OpenToAppend(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = Reason("cannot open " + path, errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    *error = "cannot open " + path + ": it is not a regular file of this user's";
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixNewFile>(path, fd);
}

std::string ReplaceProblem(const std::string& path) {
  struct stat file {};
  struct stat folder {};
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (lstat(path.c_str(), &file) != 0 || stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return "";
  const uid_t me = geteuid();
  if ((folder.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || folder.st_uid == me) return "";
  return "it belongs to another user, in a folder with the sticky bit, where only its owner may replace it";
}

ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms) {
  ChildOutcome outcome;
  PrepareWaits();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    outcome.error = Reason("cannot make a pipe for " + program, errno);
    return outcome;
  }
  // An interrupt or stop the child sends at once is held until the handler
  // can tell the child's from a user's.
  const sigset_t caught = CaughtSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &caught, &before);
  pid_t child = 0;
  const int error = Spawn(program, argument, directory, out[1], &child);
  close(out[1]);
  child_signal = 0;
  running_child = error == 0 ? child : 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) {
    close(out[0]);
    outcome.error = Reason("cannot run " + program, error);
    return outcome;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  bool reading = true;
  int64_t deadline = NowMs() + timeout_ms;
  bool grace = false;
  for (;;) {
    // Seen ended but not yet reaped: while it is a zombie its group's
    // number cannot be taken by another process, so the group can be
    // killed below.
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == child) {
      break;
    }
    if (child_signal != 0) {
      outcome.end = ChildOutcome::End::kSentASignal;
      outcome.status = child_signal;
      break;
    }
    if (interrupt_signal != 0 && !grace) {
      grace = true;
      deadline = std::min(deadline, NowMs() + 1000);
    }
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      outcome.end = grace ? ChildOutcome::End::kInterrupted : ChildOutcome::End::kTimedOut;
      break;
    }
    pollfd waits[2] = {{wake_fds[0], POLLIN, 0}, {reading ? out[0] : -1, POLLIN, 0}};
    // Without a wake pipe, a child's end is noticed within 10 ms.
    poll(waits, 2, static_cast<int>(wake_fds[0] < 0 ? std::min<int64_t>(left, 10) : left));
    DrainWakes();
    if (reading) reading = ReadOutput(out[0], &outcome.output);
  }
  // The group goes with the child: a child of the child that still holds
  // the pipe, or all of it when it ran too long; and the child itself, which
  // may have left its group; then whatever it left elsewhere, before its
  // file is read, so that nothing it started can change that file after.
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
  int status = 0;
  const int64_t reap_deadline = NowMs() + kReapMs;
  outcome.left_running = !Reap(child, &status, reap_deadline);
  if (!KillLeftProcesses(reap_deadline)) outcome.left_running = true;
  running_child = 0;
  // A signal the generator sent as it ended fails its run all the same.
  if (child_signal != 0 && outcome.end == ChildOutcome::End::kNotStarted) {
    outcome.end = ChildOutcome::End::kSentASignal;
    outcome.status = child_signal;
  }
  if (reading) ReadOutput(out[0], &outcome.output);
  close(out[0]);
  if (outcome.end == ChildOutcome::End::kNotStarted && !outcome.left_running) {
    if (WIFEXITED(status)) {
      outcome.end = ChildOutcome::End::kExited;
      outcome.status = WEXITSTATUS(status);
    } else {
      // Ended by a signal while this program was interrupted: the user's
      // interrupt, not a failure of the child.
      outcome.end = interrupt_signal != 0 ? ChildOutcome::End::kInterrupted : ChildOutcome::End::kSignalled;
      outcome.status = WTERMSIG(status);
    }
  }
  return outcome;
}

bool OwnedByThisUser(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid();
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kLinksFollowed = 40;

}  // namespace

// The path is walked as the kernel walks it: a link met on the way gives
// way to the path it holds, taken from the link's folder, and the links
// followed are counted over the whole walk, so that links that lead to
// links cost one step each, not a walk of their own each time they are met.
std::string PlantedLinkProblem(const std::string& path) {
  const uid_t me = geteuid();
  const std::filesystem::path given(path);
  std::deque<std::filesystem::path> parts(given.begin(), given.end());
  // What is walked so far holds no link: a link met is replaced by its
  // path, so that ".." goes up from where the link leads.
  std::filesystem::path walked;
  int followed = 0;
  while (!parts.empty()) {
    const std::filesystem::path part = std::move(parts.front());
    parts.pop_front();
    if (part == "/") {
      walked = "/";
      continue;
    }
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (walked.empty() || walked.filename() == "..") {
        walked /= "..";
      } else if (walked != "/") {
        walked = walked.parent_path();
      }
      continue;
    }
    const std::filesystem::path folder = walked.empty() ? "." : walked;
    const std::filesystem::path here = walked / part;
    struct stat link {};
    struct stat parent {};
    if (lstat(here.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || stat(folder.c_str(), &parent) != 0) {
      walked = here;
      continue;
    }
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != me && link.st_uid != parent.st_uid) {
      return "goes through " + here.string() + ", a link that another user made in " + folder.string() +
             ", a folder everyone may write: it is not followed";
    }
    std::error_code unread;
    const std::filesystem::path target = std::filesystem::read_symlink(here, unread);
    if (target.empty()) {
      walked = here;
      continue;
    }
    if (++followed > kLinksFollowed) {
      return "goes through more than " + std::to_string(kLinksFollowed) + " links: it is not followed";
    }
    parts.insert(parts.begin(), target.begin(), target.end());
  }
  return "";
}

std::string ProgramFolder() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  std::string whole(path.data(), static_cast<size_t>(n));
  const size_t slash = whole.rfind('/');
  return slash == std::string::npos ? "" : whole.substr(0, slash);
}

std::string FindOnPath(const std::string& name, const std::string& start_folder) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // An empty entry is the current folder; the child runs elsewhere.
    if (folder.empty() || folder[0] != '/') folder = start_folder + (folder.empty() ? "" : "/" + folder);
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && ProgramProblem(candidate).empty()) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ExecutableName(const std::string& name) { return name; }

std::string ProgramNamed(const std::string& path) { return path; }

std::string ProgramProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return "";
}

std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name, bool* in_use, bool* stale,
                                       std::string* error) {
  const std::string path = folder + "/" + name;
  *in_use = false;
  *stale = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made new each time: a file at the name is a lock held now, or one a
    // killed run left, which is removed and made again.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // released a moment ago
      *error = errno == ELOOP ? "cannot take the lock " + path + ": it is a symbolic link"
                              : Reason("cannot take the lock " + path, errno);
      return nullptr;
    }
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      *error = "cannot take the lock " + path + ": it is not a regular file";
      return nullptr;
    }
    if (held.st_uid != geteuid()) {
      close(fd);
      *error = "cannot take the lock " + path + ": it belongs to another user";
      return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      close(fd);
      if (reason == EWOULDBLOCK) {
        *in_use = true;
      } else {
        *error = Reason("cannot take the lock " + path, reason);
      }
      return nullptr;
    }
    // The holder before us may have removed the file we opened.
    struct stat named {};
    const bool current = stat(path.c_str(), &named) == 0 && SameFile(held, named);
    if (made && current) return std::make_unique<PosixFolderLock>(path, fd);
    if (current) {
      *stale = true;
      unlink(path.c_str());
    }
    close(fd);
  }
  *error = "cannot take the lock " + path + ": it keeps changing";
  return nullptr;
}

std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = Reason("cannot make a scratch folder in " + parent, errno);
    return "";
  }
  return pattern;
}

Placement PlaceFile(const std::string& from, const std::string& to, bool replace, std::string* error) {
  int result = 0;
  if (replace) {
    result = rename(from.c_str(), to.c_str());
  } else {
    result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: a link never replaces either.
      result = link(from.c_str(), to.c_str());
      if (result == 0) unlink(from.c_str());
    }
  }
  if (result == 0) return Placement::kPlaced;
  const int reason = errno;
  *error = Reason("cannot place " + to, reason);
  if (reason == EEXIST) return Placement::kExists;
  if (reason == ENOSPC || reason == EDQUOT) return Placement::kNoSpace;
  return Placement::kFailed;
}

void IgnoreBrokenWrites() {
  InstallHandler(SIGPIPE, SIG_IGN, 0);
  InstallHandler(SIGXFSZ, SIG_IGN, 0);
}

void CatchInterrupts() {
  PrepareWaits();
  // Without SA_RESTART: a write that blocks (a full pipe on standard error)
  // gives way to the interrupt.
  for (const int signal : kInterrupts) InstallInfoHandler(signal, OnInterrupt, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) InstallInfoHandler(signal, OnInterrupt, 0);
  // A stop and its continuing give an interrupted call no error to see.
  for (const int signal : kStops) InstallInfoHandler(signal, OnStop, SA_RESTART);
}

std::string SignalName(int signal) {
  for (const auto& row : kSignalNames) {
    if (row.signal == signal) return row.name;
  }
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  if (signal > SIGRTMIN && signal < SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return "signal " + std::to_string(signal);
}

int InterruptSignal() { return interrupt_signal; }

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

}  // namespace tool_os
