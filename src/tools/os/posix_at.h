// The held folders of held_folder.h, as the layer's POSIX files reach a
// path: for those files alone.
#ifndef TERVALO_TOOLS_OS_POSIX_AT_H_
#define TERVALO_TOOLS_OS_POSIX_AT_H_

#include <sys/types.h>

#include <string>

namespace tool_os {

// A path as the *at functions take it: `name` (a relative path, or "." for
// the folder itself) from the descriptor `fd`; or AT_FDCWD and the path as
// given, when it lies in no held folder.
struct AtPath {
  int fd;
  std::string name;
};

// `path` from the held folder it lies in, if any. The descriptor serves
// while that folder is held.
AtPath At(const std::string& path);

// The folder that holds `path`, and `path`'s last name in it, reached as At
// reaches them: for a file whose folder must be asked about.
AtPath HolderOf(const std::string& path, std::string* name);

// mkdirat, renameat and unlinkat (`flags` 0 or AT_REMOVEDIR) for paths
// that At gave: a path in no held folder takes the path's own call (mkdir,
// rename, unlink, rmdir), so that a tool that holds no folder asks the
// system exactly what it asked before. 0, or -1 with errno.
int MakeFolderAt(const AtPath& at, mode_t mode);
int RenameAt(const AtPath& from, const AtPath& to);
int UnlinkAt(const AtPath& at, int flags);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_POSIX_AT_H_
