// Paths as the wide functions of Windows take them, and what a handle or a
// path names there: for the layer's Windows files alone.
#ifndef TERVALO_TOOLS_OS_WINDOWS_PATH_H_
#define TERVALO_TOOLS_OS_WINDOWS_PATH_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace tool_os {

bool StartsWith(std::wstring_view text, std::wstring_view start);

// `path` made absolute as Windows makes it: from the current folder, or
// from the current folder of its drive ("Z:dir"), / as \, . and .. resolved.
std::wstring FullPath(const std::wstring& path);

// `path` as the wide functions take it, however long it is.
std::wstring Native(const std::string& path);

// The pattern FindFirstFileExW lists every name in `folder` by: its path as
// the wide functions take it, then one \ and *. A \\?\ path is taken as it
// stands, so that a \ doubled there would match nothing.
std::wstring EveryNameIn(const std::string& folder);

// Where `path` stops being its folder: after its last \ or /, or after
// the drive of "Z:name".
size_t NameStart(std::string_view path);

// The attributes of `path`, INVALID_FILE_ATTRIBUTES when it cannot be
// asked; and whether it is a folder (a link to one too).
DWORD Attributes(const std::string& path);
bool IsFolder(const std::string& path);

// Whether `native` itself is a symbolic link or a junction; other reparse
// points (a file of a cloud drive, say) are what they hold.
bool IsLink(const std::wstring& native);

// Whether the owner of the file or folder behind `handle` is this user:
// the user of the process's token, or the owner the token gives what it
// makes (the group of administrators, for an elevated one). True on a file
// system that keeps no owners, as FAT.
bool OwnedByToken(HANDLE handle);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_WINDOWS_PATH_H_
