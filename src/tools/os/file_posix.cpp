// Files on POSIX (Linux): opened without waiting, created with O_EXCL and
// O_NOFOLLOW, placed with renameat2, locked with flock.
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tools/os/file.h"
#include "tools/os/posix_at.h"

namespace tool_os {
namespace {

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

// Opens the regular file at `path` to read it, or gives -1 with the
// outcome and reason in `*read_file`. What is no regular file is never
// opened: opening a device may do something (a terminal's master allocates
// a terminal, a tape rewinds). The status of what was opened is asked
// again, as it may have been replaced meanwhile.
int OpenRegular(const std::string& path, FileRead* read_file, struct stat* st) {
  const AtPath at = At(path);
  struct stat named {};
  if (fstatat(at.fd, at.name.c_str(), &named, 0) == 0 && !S_ISREG(named.st_mode)) {
    read_file->outcome = ReadOutcome::kNotRegular;
    return -1;
  }
  const int fd = openat(at.fd, at.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    read_file->outcome = errno == ENOENT || errno == ENOTDIR ? ReadOutcome::kMissing : ReadOutcome::kFailed;
    read_file->reason = std::strerror(errno);
    return -1;
  }
  if (fstat(fd, st) != 0) {
    read_file->reason = std::strerror(errno);
  } else if (!S_ISREG(st->st_mode)) {
    read_file->outcome = ReadOutcome::kNotRegular;
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

int64_t Nanoseconds(const timespec& time) { return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec; }

FileStamp Stamp(const struct stat& st) {
  FileStamp stamp;
  stamp.known = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.file = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.written_ns = Nanoseconds(st.st_mtim);
  stamp.changed_ns = Nanoseconds(st.st_ctim);
  return stamp;
}

// A file whose times are this close to the moment it is read, or later,
// may change again within the same tick of the file system's clock (a few
// milliseconds; a network file system's server may be seconds apart).
constexpr int64_t kRacyNs = 2'000'000'000;

// Whether the times of the file open as `fd` may stay while its bytes
// change: on tmpfs a write through a shared mapping, to a page that was
// read through it first, moves no time (no fault tells the file system of
// the write).
bool TimesMissWrites(int fd) {
  struct statfs system {};
  return fstatfs(fd, &system) != 0 || system.f_type == TMPFS_MAGIC || system.f_type == HUGETLBFS_MAGIC;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  const AtPath at = At(path);
  struct stat st {};
  if (fstatat(at.fd, at.name.c_str(), &st, 0) != 0) return {};
  return Stamp(st);
}

FileRead ReadRegularFile(const std::string& path, size_t limit) {
  FileRead read_file;
  struct stat st {};
  const int fd = OpenRegular(path, &read_file, &st);
  if (fd < 0) return read_file;
  // Taken before a byte is read: a change meanwhile changes the stamp.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (const FileStamp stamp = Stamp(st);
      Nanoseconds(now) - std::max(stamp.written_ns, stamp.changed_ns) >= kRacyNs && !TimesMissWrites(fd)) {
    read_file.stamp = stamp;
  }
  if (auto bytes = ReadFrom(fd, limit + 1, &read_file.reason)) {
    read_file.outcome = bytes->size() > limit ? ReadOutcome::kTooBig : ReadOutcome::kRead;
    read_file.bytes = bytes->substr(0, limit);
  }
  close(fd);
  return read_file;
}

FileRead ReadRegularFileAt(const std::string& path, uint64_t offset, size_t limit, uint64_t* size) {
  FileRead read_file;
  struct stat st {};
  const int fd = OpenRegular(path, &read_file, &st);
  if (fd < 0) return read_file;
  *size = static_cast<uint64_t>(st.st_size);
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    read_file.reason = std::strerror(errno);
  } else if (auto bytes = ReadFrom(fd, limit, &read_file.reason)) {
    read_file.outcome = ReadOutcome::kRead;
    read_file.bytes = std::move(*bytes);
  }
  close(fd);
  return read_file;
}

std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error) {
  if (path == "-") return ReadFrom(0, limit, error);
  // O_NONBLOCK: a FIFO opens at once, writer or not; reads then wait for
  // a writer that is there, and end at once when there is none.
  const AtPath at = At(path);
  const int fd = openat(at.fd, at.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

namespace {

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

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

}  // namespace

std::unique_ptr<NewFile> CreateNewFile(const std::string& path, std::string* error) {
  const AtPath at = At(path);
  const int fd = openat(at.fd, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *error = Reason("cannot make " + path, errno);
    return nullptr;
  }
  return std::make_unique<PosixNewFile>(path, fd);
}

std::unique_ptr<NewFile> OpenToAppend(const std::string& path, std::string* error) {
  const AtPath at = At(path);
  const int fd = openat(at.fd, at.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error) {
  const AtPath at = At(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + UniqueSuffix();
    const std::string inside = at.name == "." ? name : at.name + "/" + name;
    if (MakeFolderAt(AtPath{at.fd, inside}, 0700) == 0) return parent + "/" + name;
    if (errno != EEXIST) break;
  }
  *error = Reason("cannot make a scratch folder in " + parent, errno);
  return "";
}

bool RestoreScratchFolderMode(const std::string& path) {
  const AtPath at = At(path);
  // A held folder of mode 0 cannot be looked into for its "." : it is
  // reached through its descriptor's own name.
  if (at.fd != AT_FDCWD && at.name == ".")
    return chmod(("/proc/self/fd/" + std::to_string(at.fd)).c_str(), S_IRWXU) == 0;
  return fchmodat(at.fd, at.name.c_str(), S_IRWXU, 0) == 0;
}

bool MakeNewFolder(const std::string& path, std::string* error) {
  const AtPath at = At(path);
  if (MakeFolderAt(at, 0777) == 0) return true;
  *error = Reason("cannot make the folder " + path, errno);
  return false;
}

bool MakeNewPrivateFolder(const std::string& path, bool* taken, std::string* error) {
  *taken = false;
  const AtPath at = At(path);
  if (MakeFolderAt(at, 0700) == 0) return true;
  *taken = errno == EEXIST;
  *error = Reason("cannot make the folder " + path, errno);
  return false;
}

std::string ReplaceProblem(const std::string& path) {
  struct stat file {};
  struct stat folder {};
  const AtPath at = At(path);
  std::string name;
  const AtPath holder = HolderOf(path, &name);
  if (fstatat(at.fd, at.name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(holder.fd, holder.name.c_str(), &folder, 0) != 0) {
    return "";
  }
  const uid_t me = geteuid();
  if ((folder.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || folder.st_uid == me) return "";
  return "it belongs to another user, in a folder with the sticky bit, where only its owner may replace it";
}

Placement PlaceFile(const std::string& from, const std::string& to, bool replace, std::string* error) {
  const AtPath source = At(from);
  const AtPath target = At(to);
  int result = 0;
  if (replace) {
    result = RenameAt(source, target);
  } else {
    result = renameat2(source.fd, source.name.c_str(), target.fd, target.name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: a link never replaces either.
      result = linkat(source.fd, source.name.c_str(), target.fd, target.name.c_str(), 0);
      if (result == 0) UnlinkAt(source, 0);
    }
  }
  if (result == 0) return Placement::kPlaced;
  const int reason = errno;
  *error = Reason("cannot place " + to, reason);
  if (reason == EEXIST) return Placement::kExists;
  if (reason == ENOSPC || reason == EDQUOT) return Placement::kNoSpace;
  return Placement::kFailed;
}

namespace {

// The lock file `name` from the folder `at`, held open by its own
// descriptor (a copy of a held folder's), so that it is removed where it
// was made, wherever that folder is now.
class PosixFolderLock : public FolderLock {
 public:
  PosixFolderLock(const AtPath& at, int fd)
      : folder_(at.fd == AT_FDCWD ? AT_FDCWD : fcntl(at.fd, F_DUPFD_CLOEXEC, 0)), name_(at.name), fd_(fd) {}
  // Removed before the lock goes: a process that opened the old file finds
  // it gone when it checks, and tries again.
  ~PosixFolderLock() override {
    UnlinkAt(AtPath{folder_, name_}, 0);
    close(fd_);
    if (folder_ >= 0) close(folder_);
  }

 private:
  int folder_;
  std::string name_;
  int fd_;
};

// Opens the lock file at `path`, made new when nothing is there (`*made`):
// a file at the name (`*existed`) is a lock held now, or one a killed run
// left. The descriptor, or -1 with errno.
int OpenLockFile(const AtPath& at, bool* made, bool* existed) {
  int fd = openat(at.fd, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  *made = fd >= 0;
  *existed = !*made && errno == EEXIST;
  if (*existed) fd = openat(at.fd, at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  return fd;
}

// Why the lock file open as `fd` is not this program's to take, or empty.
std::string LockFileProblem(int fd, struct stat* held) {
  if (fstat(fd, held) != 0 || !S_ISREG(held->st_mode)) return "it is not a regular file";
  if (held->st_uid != geteuid()) return "it belongs to another user";
  return "";
}

// One try at the lock file `path`, as LockFolder takes it.
std::unique_ptr<FolderLock> TakeLock(const std::string& path, bool* in_use, bool* stale, std::string* error) {
  *in_use = false;
  *stale = false;
  const AtPath at = At(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = false;
    bool existed = false;
    const int fd = OpenLockFile(at, &made, &existed);
    if (fd < 0) {
      if (existed && errno == ENOENT) continue;  // released a moment ago
      *error = errno == ELOOP ? "cannot take the lock " + path + ": it is a symbolic link"
                              : Reason("cannot take the lock " + path, errno);
      return nullptr;
    }
    struct stat held {};
    if (const std::string problem = LockFileProblem(fd, &held); !problem.empty()) {
      close(fd);
      *error = "cannot take the lock " + path + ": " + problem;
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
    // The holder before us may have removed the file we opened: a file that
    // a killed run left is removed, and the lock made again.
    struct stat named {};
    const bool current = fstatat(at.fd, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         named.st_ino == held.st_ino && named.st_dev == held.st_dev;
    if (made && current) return std::make_unique<PosixFolderLock>(at, fd);
    if (current) {
      *stale = true;
      UnlinkAt(at, 0);
    }
    close(fd);
  }
  *error = "cannot take the lock " + path + ": it keeps changing";
  return nullptr;
}

}  // namespace

std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name, bool* in_use, bool* stale,
                                       std::string* error) {
  return TakeLock(folder + "/" + name, in_use, stale, error);
}

std::unique_ptr<FolderLock> WaitForLock(const std::string& path, int wait_ms, bool* held, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    bool stale = false;
    std::unique_ptr<FolderLock> lock = TakeLock(path, held, &stale, error);
    if (lock || !*held) return lock;
    if (std::chrono::steady_clock::now() >= deadline) {
      *error =
          "cannot take the lock " + path + ": another process held it for " + std::to_string(wait_ms / 1000) + " s";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tool_os
