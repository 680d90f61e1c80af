// Removal on POSIX (Linux): from descriptors, each entry looked at with
// statx, so that no link is followed and no mount entered.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/os/path.h"
#include "tools/os/posix_at.h"
#include "tools/os/remove.h"
#include "tools/os/remove_system.h"

namespace tool_os {

bool RemovePath(const std::string& path) {
  const AtPath at = At(path);
  if (UnlinkAt(at, 0) != 0 && (errno == EISDIR || errno == EPERM)) UnlinkAt(at, AT_REMOVEDIR);
  return KindOf(path) == FileKind::kMissing;
}

namespace remove_system {
namespace {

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

Identity IdentityOf(const struct statx& st) {
  return Identity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_mnt_id,
                  (st.stx_mask & STATX_MNT_ID) != 0};
}

}  // namespace

Step OpenHolder(const std::string& path, Folder* holder, Identity* mount, std::string* name, std::string* why) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  *name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name->empty() && !trimmed.empty()) {
    *why = "it is the root folder";
    return Step::kFailed;
  }
  const AtPath at = At(folder);
  holder->fd = openat(at.fd, at.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct statx st {};
  if (holder->fd < 0 || !StatusOf(holder->fd, "", AT_EMPTY_PATH, &st)) {
    const int reason = errno;
    CloseFolder(holder);
    if (reason == ENOENT) return Step::kGone;
    *why = std::strerror(reason);
    return Step::kFailed;
  }
  *mount = IdentityOf(st);
  return Step::kDone;
}

namespace {

// A bind mount of the same file system has its device: the mount's own
// number tells it apart, where the system gives it.
bool SameMount(const Identity& a, const Identity& b) {
  return a.device == b.device && (!a.has_mount || !b.has_mount || a.mount == b.mount);
}

}  // namespace

Kind Look(const Folder& at, const char* name, const Identity& mount, Identity* entry, std::string* why) {
  struct statx st {};
  if (!StatusOf(at.fd, name, 0, &st)) {
    if (errno == ENOENT) return Kind::kGone;
    *why = std::strerror(errno);
    return Kind::kFailed;
  }
  *entry = IdentityOf(st);
  if (!SameMount(*entry, mount)) {
    *why = kMounted;
    return Kind::kFailed;
  }
  if (!S_ISDIR(st.stx_mode)) return Kind::kOther;
  // Made readable, searchable and writable when it is this user's: a child
  // may leave a folder it made read-only, and a folder is emptied, or moved
  // up to another folder, only so. Never through a link put in its place
  // since it was looked at.
  if (st.stx_uid == geteuid() && (st.stx_mode & S_IRWXU) != S_IRWXU) {
    fchmodat(at.fd, name, (st.stx_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
  }
  return Kind::kFolder;
}

bool OpenFolder(const Folder& at, const char* name, const Identity& mount, const Identity& entry, Folder* folder,
                std::string* why) {
  folder->fd = openat(at.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder->fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct statx opened {};
  const bool told = StatusOf(folder->fd, "", AT_EMPTY_PATH, &opened);
  const Identity identity = IdentityOf(opened);
  *why = !told                                                              ? std::strerror(errno)
         : !SameMount(identity, mount)                                      ? kMounted
         : identity.inode != entry.inode || identity.device != entry.device ? "it changed while it was being removed"
                                                                            : "";
  if (why->empty()) return true;
  CloseFolder(folder);
  return false;
}

void CloseFolder(Folder* folder) {
  if (folder->fd >= 0) close(folder->fd);
  folder->fd = -1;
}

// Read into a buffer of the stack: a batch that ran out of memory still
// removes its folders. Never inlined, so that the buffer is on the stack
// only while the names are read, not in every level of a removal.
[[gnu::noinline]] bool ReadNames(const Folder& folder, std::vector<std::string>* names, std::string* why) {
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t n = getdents64(folder.fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *why = std::strerror(errno);
    if (n <= 0) return n == 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

Step RemoveFolder(const Folder& at, const char* name, std::string* why) {
  if (unlinkat(at.fd, name, AT_REMOVEDIR) == 0) return Step::kDone;
  if (errno == ENOENT) return Step::kGone;
  if (errno == ENOTEMPTY || errno == EEXIST) return Step::kBusy;
  *why = std::strerror(errno);
  return Step::kFailed;
}

bool RemoveOther(const Folder& at, const char* name, std::string* why) {
  if (unlinkat(at.fd, name, 0) == 0 || errno == ENOENT) return true;
  *why = std::strerror(errno);
  return false;
}

Step MoveInto(const Folder& at, const char* name, const Folder& top, const std::string& fresh, std::string* why) {
  int result = renameat2(at.fd, name, top.fd, fresh.c_str(), RENAME_NOREPLACE);
  // A file system without the flag: what a plain rename may replace there
  // is an empty folder of the same tree.
  if (result != 0 && errno == EINVAL) result = renameat(at.fd, name, top.fd, fresh.c_str());
  if (result == 0) return Step::kDone;
  if (errno == ENOENT) return Step::kGone;
  if (errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR) return Step::kBusy;
  *why = std::strerror(errno);
  return Step::kFailed;
}

std::string Inside(const std::string& folder, const char* name) { return folder + "/" + name; }

}  // namespace remove_system
}  // namespace tool_os
