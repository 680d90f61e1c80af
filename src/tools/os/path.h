// Paths as the tools take them: joined, made absolute and resolved,
// compared by the case rules of their file system; what a path names and
// whose it is, whether two paths name one file, folders made and listed,
// the links another user may have planted on the way, the wildcards that no
// shell of Windows expands, and the limit Windows puts on a child's current
// folder. Text crosses this layer as UTF-8 on Windows, where the layer takes
// and gives the system's UTF-16, and as the system's bytes elsewhere.
#ifndef TERVALO_TOOLS_OS_PATH_H_
#define TERVALO_TOOLS_OS_PATH_H_

#include <filesystem>
#include <string>
#include <vector>

namespace tool_os {

// Whether file names follow Windows' rules here, beyond the common ones.
bool WindowsNames();

// A path of this layer's text as the standard library's path, and back.
std::filesystem::path FsPath(const std::string& path);
std::string PathText(const std::filesystem::path& path);

// `name` in the folder `folder`, with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// `path` made absolute from the current folder (on Windows as Windows
// makes it: from the current folder of its drive for "Z:dir", . and ..
// resolved); and with its links and its . and .. resolved as far as it
// exists.
std::string AbsolutePath(const std::string& path);
std::string ResolvedPath(const std::string& path);

// Whether the file system of `folder` (or of the nearest folder above it
// that exists) takes names that differ only in case for one name; and
// `name` in the one case that such a file system compares (on Windows as
// NTFS folds it, each UTF-16 unit of the BMP by itself: a letter beyond
// the BMP keeps its case).
bool IgnoresCase(const std::string& folder);
std::string CaseFolded(const std::string& name);

enum class FileKind { kMissing, kFile, kFolder, kOther };  // a link is kOther

// What `path` itself is, a link not followed.
FileKind KindOf(const std::string& path);

// Whether `path` itself, a link not followed, belongs to the user this
// program runs as; in a shared folder, what another user left there is not
// taken for this program's own.
bool OwnedByThisUser(const std::string& path);

// Whether `a` and `b`, links followed, are one file or folder: the same
// device and inode on POSIX, the same volume and file index on Windows, so
// that no spelling of a path (a last / or ., a link, a bind mount) hides
// it. False when either is not there.
bool SameFile(const std::string& a, const std::string& b);

// Makes `path` and the folders above it that are missing; `*made` lists
// those it made, outermost first. False with `*error` saying why.
bool MakeFolders(const std::string& path, std::vector<std::string>* made, std::string* error);

// The names in `folder`, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

// Why a path must not be followed, or empty: on POSIX, a part of it, or of
// the path of a link met on the way, that is a link in a folder with the
// sticky bit that everyone may write, owned neither by this user nor by that
// folder's owner, as the kernel's protected_symlinks takes it: another user
// may have planted it there to lead this program into a folder of this
// user's. Windows has no such folder.
std::string PlantedLinkProblem(const std::string& path);

// The files that the wildcards * and ? of `operand` match in the folder its
// last part is in, sorted, on Windows, where no shell expands them, as cmd
// and the C run-time's globbing match them there: *.* is every name, one
// without a dot too, and a pattern that ends with .* matches the name
// before it. Empty when none matches. `operand` alone where it has no
// wildcard, and always on POSIX, whose shells expand them.
std::vector<std::string> FilesMatching(const std::string& operand);

// Why a child process cannot write a file named `file` in the folder
// `folder`, a path that need not exist yet: on Windows a program's current
// folder and what it opens by name there are held to the system's short
// limit of a path. Empty when it can.
std::string ChildFolderProblem(const std::string& folder, const std::string& file);

// Where a child's folder may lie when the folder meant for it is too long
// for ChildFolderProblem: this user's temporary folder on Windows
// (GetTempPathW), without a last separator; empty on POSIX, where no folder
// is too long for a child.
std::string TemporaryFolder();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_PATH_H_
