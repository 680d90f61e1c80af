// Removing what the tools made: one file or empty folder, or a whole tree,
// however deep, never through a link and never into another file system.
#ifndef TERVALO_TOOLS_OS_REMOVE_H_
#define TERVALO_TOOLS_OS_REMOVE_H_

#include <string>

namespace tool_os {

// Removes the file or empty folder `path`; false when it is not gone.
bool RemovePath(const std::string& path);

// Removes `path` and all it holds, nested to any depth, never following a
// link out of it; a folder in it that this user owns but may not empty
// (read-only) is made writable first, on Windows a read-only file of this
// user's too. On POSIX a folder that another file system is mounted on (a
// bind mount of the same one too), `path` itself included, is never
// entered: it stays, and so do the folders that hold it. False with
// `*error` naming what could not be removed and why.
bool RemoveTree(const std::string& path, std::string* error);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_REMOVE_H_
