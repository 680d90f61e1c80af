// Held folders on POSIX (Linux): a descriptor opened with O_PATH, the path
// walked with openat and O_NOFOLLOW, and the table of held folders that
// posix_at.h reads. No openat2: the walk is the same on every kernel and
// under qemu-user, which has none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/os/held_folder.h"
#include "tools/os/posix_at.h"

namespace tool_os {
namespace {

// The folders held now: the path each was given as, without a last
// separator, and its descriptor.
struct Anchor {
  std::string path;
  int fd;
};

std::mutex anchors_mutex;
std::vector<Anchor> anchors;

std::string WithoutLastSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

AtPath At(const std::string& path) {
  const std::lock_guard<std::mutex> hold(anchors_mutex);
  // The folder held last is the innermost where one lies in another.
  for (auto anchor = anchors.rbegin(); anchor != anchors.rend(); ++anchor) {
    const std::string& folder = anchor->path;
    if (path.compare(0, folder.size(), folder) != 0) continue;
    if (path.size() == folder.size()) return {anchor->fd, "."};
    if (path[folder.size()] != '/') continue;
    const size_t name = path.find_first_not_of('/', folder.size());
    return {anchor->fd, name == std::string::npos ? "." : path.substr(name)};
  }
  return {AT_FDCWD, path};
}

AtPath HolderOf(const std::string& path, std::string* name) {
  const std::string trimmed = WithoutLastSeparator(path);
  const size_t slash = trimmed.rfind('/');
  *name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  return At(slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash));
}

int MakeFolderAt(const AtPath& at, mode_t mode) {
  return at.fd == AT_FDCWD ? mkdir(at.name.c_str(), mode) : mkdirat(at.fd, at.name.c_str(), mode);
}

int RenameAt(const AtPath& from, const AtPath& to) {
  if (from.fd == AT_FDCWD && to.fd == AT_FDCWD) return rename(from.name.c_str(), to.name.c_str());
  return renameat(from.fd, from.name.c_str(), to.fd, to.name.c_str());
}

int UnlinkAt(const AtPath& at, int flags) {
  if (at.fd == AT_FDCWD) return (flags & AT_REMOVEDIR) != 0 ? rmdir(at.name.c_str()) : unlink(at.name.c_str());
  return unlinkat(at.fd, at.name.c_str(), flags);
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kLinksFollowed = 40;

// A folder that the walk made: its name in the folder above, held too, and
// which folder it was.
struct MadeFolder {
  int parent;
  std::string name;
  dev_t device;
  ino_t inode;
};

class PosixHeldFolder : public HeldFolder {
 public:
  PosixHeldFolder(std::string path, int fd, std::vector<MadeFolder> made)
      : HeldFolder(std::move(path)), fd_(fd), made_(std::move(made)) {
    const std::lock_guard<std::mutex> hold(anchors_mutex);
    anchors.push_back(Anchor{WithoutLastSeparator(Path()), fd_});
  }
  ~PosixHeldFolder() override {
    {
      const std::lock_guard<std::mutex> hold(anchors_mutex);
      for (auto anchor = anchors.begin(); anchor != anchors.end(); ++anchor) {
        if (anchor->fd != fd_) continue;
        anchors.erase(anchor);
        break;
      }
    }
    for (const MadeFolder& folder : made_) close(folder.parent);
    close(fd_);
  }

  bool Moved(std::string* now) const override {
    now->clear();
    struct stat held {};
    struct stat named {};
    if (fstat(fd_, &held) != 0) return false;
    if (stat(Path().c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return false;
    // The kernel's name of the folder the descriptor holds, unless removed.
    std::string link(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const ssize_t n = readlink(self.c_str(), link.data(), link.size());
    if (n > 0 && static_cast<size_t>(n) < link.size()) {
      link.resize(static_cast<size_t>(n));
      struct stat there {};
      if (link[0] == '/' && stat(link.c_str(), &there) == 0 && there.st_ino == held.st_ino &&
          there.st_dev == held.st_dev) {
        *now = link;
      }
    }
    return true;
  }

  void RemoveMade() override {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
      struct stat named {};
      if (fstatat(folder->parent, folder->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          named.st_dev != folder->device || named.st_ino != folder->inode ||
          unlinkat(folder->parent, folder->name.c_str(), AT_REMOVEDIR) != 0) {
        break;
      }
    }
  }

 private:
  const int fd_;
  std::vector<MadeFolder> made_;  // outermost first
};

// The parts of `path`, split at each separator.
std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  if (!path.empty() && path[0] == '/') parts.push_back("/");
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// One walk of a path, a part at a time from the folder before it.
class Walk {
 public:
  Walk(const std::string& path, bool make) : path_(path), make_(make), parts_(Parts(path)) {}
  ~Walk() {
    if (fd_ >= 0) close(fd_);
    for (const MadeFolder& folder : made_) close(folder.parent);
  }

  // The folder's descriptor, or -1 with `*error`; what it made in `*made`.
  int Go(std::vector<MadeFolder>* made, std::string* error) {
    fd_ = open(path_.empty() || path_[0] != '/' ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      Fail(errno, error);
      return -1;
    }
    while (!parts_.empty()) {
      const std::string part = std::move(parts_.front());
      parts_.pop_front();
      if (!Step(part, error)) return -1;
    }
    *made = std::move(made_);
    made_.clear();
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  bool Fail(int reason, std::string* error) {
    *error = std::string(make_ ? "cannot make the folder " : "cannot open the folder ") + path_ + ": " +
             std::strerror(reason);
    return false;
  }

  void MoveTo(int fd) {
    close(fd_);
    fd_ = fd;
  }

  bool Step(const std::string& part, std::string* error) {
    if (part == ".") return true;
    if (part == "/" || part == "..") {
      const int fd = part == "/" ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                 : openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return Fail(errno, error);
      MoveTo(fd);
      shown_ = part == "/" ? "/" : shown_.empty() ? ".." : shown_ + "/..";
      return true;
    }
    const std::string here = shown_.empty() ? part : shown_ == "/" ? "/" + part : shown_ + "/" + part;
    int fd = openat(fd_, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    for (int attempt = 0; fd < 0 && errno == ENOENT && make_ && attempt < 100; ++attempt) {
      if (mkdirat(fd_, part.c_str(), 0777) == 0) return Made(part, here, error);
      if (errno != EEXIST) break;
      fd = openat(fd_, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return Fail(errno, error);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      close(fd);
      return Fail(errno, error);
    }
    if (S_ISDIR(st.st_mode)) {
      MoveTo(fd);
      shown_ = here;
      return true;
    }
    const bool link = S_ISLNK(st.st_mode);
    const bool followed = link && Follow(fd, st, here, error);
    close(fd);
    if (link) return followed;
    return Fail(ENOTDIR, error);
  }

  // Enters the folder `part` that this walk has just made as `here`.
  bool Made(const std::string& part, const std::string& here, std::string* error) {
    const int fd = openat(fd_, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      const int reason = errno;
      if (fd >= 0) close(fd);
      return Fail(reason, error);
    }
    made_.push_back(MadeFolder{fcntl(fd_, F_DUPFD_CLOEXEC, 0), part, st.st_dev, st.st_ino});
    MoveTo(fd);
    shown_ = here;
    return true;
  }

  // The link open as `fd` (its status `link`), met as `here` in the folder
  // walked so far: its path takes its place, unless another user planted
  // it, or too many links were followed.
  bool Follow(int fd, const struct stat& link, const std::string& here, std::string* error) {
    struct stat folder {};
    if (fstat(fd_, &folder) != 0) return Fail(errno, error);
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != geteuid() && link.st_uid != folder.st_uid) {
      *error = "the folder " + path_ + " goes through " + here + ", a link that another user made in " +
               (shown_.empty() ? "." : shown_) + ", a folder everyone may write: it is not followed";
      return false;
    }
    if (++followed_ > kLinksFollowed) {
      *error = "the folder " + path_ + " goes through more than " + std::to_string(kLinksFollowed) +
               " links: it is not followed";
      return false;
    }
    std::string target(4096, '\0');
    const ssize_t n = readlinkat(fd, "", target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return Fail(n < 0 ? errno : ENAMETOOLONG, error);
    target.resize(static_cast<size_t>(n));
    const std::deque<std::string> parts = Parts(target);
    parts_.insert(parts_.begin(), parts.begin(), parts.end());
    return true;
  }

  const std::string path_;
  const bool make_;
  std::deque<std::string> parts_;  // still to walk
  std::string shown_;              // the path walked so far, its links replaced, for a message
  int fd_ = -1;                    // of the folder walked so far
  int followed_ = 0;
  std::vector<MadeFolder> made_;
};

}  // namespace

std::unique_ptr<HeldFolder> HeldFolder::Open(const std::string& path, bool make, std::string* error) {
  std::vector<MadeFolder> made;
  const int fd = Walk(path, make).Go(&made, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<HeldFolder>(new PosixHeldFolder(path, fd, std::move(made)));
}

std::unique_ptr<HeldFolder> HeldFolder::Reach(const std::string& path, std::string* error) {
  return Open(path, /*make=*/false, error);
}

}  // namespace tool_os
