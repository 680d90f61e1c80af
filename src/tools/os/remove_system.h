// What remove.cpp asks of the system to remove a tree: small primitives,
// defined in this order in remove_posix.cpp and remove_windows.cpp. The walk
// itself, with its depth limit and the move of a deeper folder up into the
// top, is remove.cpp's, the same on both systems.
#ifndef TERVALO_TOOLS_OS_REMOVE_SYSTEM_H_
#define TERVALO_TOOLS_OS_REMOVE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tool_os::remove_system {

// A folder of the tree, open while it is emptied: on POSIX its descriptor
// (for the folder that holds the tree, one opened only to be walked from),
// on Windows its path.
struct Folder {
  int fd = -1;
  std::string path;
};

// What an entry was when it was looked at, so that the folder opened then is
// known to be that one, on the tree's mount: on POSIX its device, inode and
// mount; nothing on Windows.
struct Identity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t mount = 0;
  bool has_mount = false;  // the system told the mount
};

// How a step of a removal went: kGone, nothing was there (any more); kBusy,
// a folder still holds something, or a name to move to is taken.
enum class Step { kDone, kGone, kBusy, kFailed };

// The folder that holds the tree at `path`, with the identity of its mount,
// which the tree must be on, and the tree's name in it. kGone when nothing
// is there; kFailed with `*why`.
Step OpenHolder(const std::string& path, Folder* holder, Identity* mount, std::string* name, std::string* why);

enum class Kind { kGone, kFolder, kOther, kFailed };

// What `name` in `at` is, a link not followed (kOther, as is all but a
// folder); a folder of this user's is made removable (given its own rights
// on POSIX, relieved of its read-only mark on Windows, as is a file there),
// and its `*entry` told. kFailed with `*why`, kMounted for an entry off the
// mount of `mount`.
Kind Look(const Folder& at, const char* name, const Identity& mount, Identity* entry, std::string* why);

constexpr const char* kMounted = "another file system is mounted there";

// Opens the folder `name` in `at` to empty it: false with `*why` when it
// cannot be opened, or what was opened is not `entry` on the mount of
// `mount` (a mount or a swap came between the look and the open).
bool OpenFolder(const Folder& at, const char* name, const Identity& mount, const Identity& entry, Folder* folder,
                std::string* why);
void CloseFolder(Folder* folder);

// The names in `folder`, "." and ".." left out; false with `*why`.
bool ReadNames(const Folder& folder, std::vector<std::string>* names, std::string* why);

// Removes the folder `name` in `at`, now empty: kBusy when it is not.
Step RemoveFolder(const Folder& at, const char* name, std::string* why);

// Removes `name` in `at`, which is no folder, or a link: never followed.
bool RemoveOther(const Folder& at, const char* name, std::string* why);

// Moves the folder `name` in `at` into `top` as `fresh`, never over what is
// there (kBusy).
Step MoveInto(const Folder& at, const char* name, const Folder& top, const std::string& fresh, std::string* why);

// The path of `name` in the folder shown as `folder`, for a message.
std::string Inside(const std::string& folder, const char* name);

}  // namespace tool_os::remove_system

#endif  // TERVALO_TOOLS_OS_REMOVE_SYSTEM_H_
