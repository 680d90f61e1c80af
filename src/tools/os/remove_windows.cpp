// Removal on Windows: by paths, with the \\?\ prefix however deep, read-only
// marks of this user's own taken off, junctions and links removed as links.
#include <windows.h>

#include <string>
#include <vector>

#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/os/remove_system.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {

bool RemovePath(const std::string& path) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(native.c_str()) != 0;
  return DeleteFileW(native.c_str()) != 0;
}

namespace remove_system {

// The tree is named by its whole path from an empty folder.
Step OpenHolder(const std::string& path, Folder* holder, Identity*, std::string* name, std::string*) {
  holder->path.clear();
  *name = path;
  return Step::kDone;
}

Kind Look(const Folder& at, const char* name, const Identity&, Identity*, std::string*) {
  const std::string path = JoinPath(at.path, name);
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kGone;
  // Windows removes nothing marked read-only, and empties no folder so
  // marked: the mark of this user's own file or folder is taken off first.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && OwnedByThisUser(path)) {
    SetFileAttributesW(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  // A link goes itself; what it leads to stays. A junction, and a folder
  // that a volume is mounted on, are links here.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      !((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLink(native));
  return folder ? Kind::kFolder : Kind::kOther;
}

bool OpenFolder(const Folder& at, const char* name, const Identity&, const Identity&, Folder* folder, std::string*) {
  folder->path = JoinPath(at.path, name);
  return true;
}

void CloseFolder(Folder*) {}

bool ReadNames(const Folder& folder, std::vector<std::string>* names, std::string* why) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(EveryNameIn(folder.path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return true;  // removed meanwhile
    *why = Message(reason);
    return false;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

Step RemoveFolder(const Folder& at, const char* name, std::string* why) {
  if (RemoveDirectoryW(Native(JoinPath(at.path, name)).c_str())) return Step::kDone;
  const DWORD reason = GetLastError();
  if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return Step::kGone;
  if (reason == ERROR_DIR_NOT_EMPTY) return Step::kBusy;
  *why = Message(reason);
  return Step::kFailed;
}

// A link to a folder is removed as a folder is, and never followed.
bool RemoveOther(const Folder& at, const char* name, std::string* why) {
  if (RemovePath(JoinPath(at.path, name))) return true;
  *why = Message(GetLastError());
  return false;
}

Step MoveInto(const Folder& at, const char* name, const Folder& top, const std::string& fresh, std::string* why) {
  if (MoveFileExW(Native(JoinPath(at.path, name)).c_str(), Native(JoinPath(top.path, fresh)).c_str(), 0)) {
    return Step::kDone;
  }
  const DWORD reason = GetLastError();
  if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return Step::kGone;
  if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) return Step::kBusy;
  *why = Message(reason);
  return Step::kFailed;
}

std::string Inside(const std::string& folder, const char* name) { return JoinPath(folder, name); }

}  // namespace remove_system
}  // namespace tool_os
