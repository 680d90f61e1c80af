// Paths on Windows: UTF-8 here, UTF-16 at the system, \ between names,
// long paths with the \\?\ prefix, names compared without regard to case.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/os/path.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {

bool WindowsNames() { return true; }

std::filesystem::path FsPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  const bool ends = last == '\\' || last == '/' || (folder.size() == 2 && last == ':');
  return folder + (ends ? "" : "\\") + name;
}

std::string AbsolutePath(const std::string& path) { return Utf8(FullPath(Wide(path))); }

std::string ResolvedPath(const std::string& path) {
  // The part that exists, as the system names it after every link; the
  // rest as it is given.
  std::wstring known = FullPath(Wide(path));
  std::wstring rest;
  for (;;) {
    HANDLE handle = CreateFileW(Native(Utf8(known)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::wstring final_path(32768, L'\0');
      const DWORD n = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      CloseHandle(handle);
      if (n > 0 && n < final_path.size()) {
        final_path.resize(n);
        if (StartsWith(final_path, L"\\\\?\\UNC\\")) {
          known = L"\\\\" + final_path.substr(8);
        } else if (StartsWith(final_path, L"\\\\?\\")) {
          known = final_path.substr(4);
        }
      }
      break;
    }
    const size_t slash = known.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == known.size() || slash < 2) return Utf8(FullPath(Wide(path)));
    rest = known.substr(slash + 1) + (rest.empty() ? L"" : L"\\" + rest);
    known.resize(slash == 2 && known[1] == L':' ? slash + 1 : slash);
  }
  if (rest.empty()) return Utf8(known);
  return Utf8(known + (known.back() == L'\\' ? L"" : L"\\") + rest);
}

bool IgnoresCase(const std::string& folder) {
  // A folder may be made case-sensitive, where the system lets it: asked
  // of the nearest folder that exists.
  std::wstring at = FullPath(Wide(folder));
  for (;;) {
    HANDLE handle = CreateFileW(Native(Utf8(at)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ULONG flags = 0;
      const bool told = GetFileInformationByHandleEx(handle, FileCaseSensitiveInfo, &flags, sizeof(flags)) != 0;
      CloseHandle(handle);
      return !(told && (flags & 1) != 0);
    }
    const size_t slash = at.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 3) return true;
    at.resize(slash);
  }
}

namespace {

bool IsSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// `text` in upper case as NTFS compares names: by its upcase table, one
// UTF-16 unit for one, which holds no letter beyond the BMP, so that the
// halves of a surrogate pair stay as they are (U+10428 is not U+10400 there,
// where the system's own mapping of text would make it so).
std::wstring Upper(const std::wstring& text) {
  std::wstring upper = text;
  // A unit without case in each half's place while the rest is mapped.
  std::replace_if(upper.begin(), upper.end(), IsSurrogate, L' ');
  const int n = static_cast<int>(upper.size());
  if (n > 0 && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, upper.data(), n, upper.data(), n) != n) return text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsSurrogate(text[i])) upper[i] = text[i];
  }
  return upper;
}

}  // namespace

std::string CaseFolded(const std::string& name) { return Utf8(Upper(Wide(name))); }

FileKind KindOf(const std::string& path) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD reason = GetLastError();
    return reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND || reason == ERROR_INVALID_NAME
               ? FileKind::kMissing
               : FileKind::kOther;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLink(native)) return FileKind::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder : FileKind::kFile;
}

bool OwnedByThisUser(const std::string& path) {
  HANDLE handle =
      CreateFileW(Native(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool mine = OwnedByToken(handle);
  CloseHandle(handle);
  return mine;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* information) {
    HANDLE handle = CreateFileW(Native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool told = GetFileInformationByHandle(handle, information) != 0;
    CloseHandle(handle);
    return told;
  };
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return identity(a, &first) && identity(b, &second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool MakeFolders(const std::string& path, std::vector<std::string>* made, std::string* error) {
  const std::wstring full = FullPath(Wide(path));
  // Each folder from the root down: the root itself is there or nothing is.
  size_t at = StartsWith(full, L"\\\\") ? full.find(L'\\', full.find(L'\\', 2) + 1) : full.find(L'\\');
  while (at != std::wstring::npos || !full.empty()) {
    const std::wstring folder = at == std::wstring::npos ? full : full.substr(0, at);
    if (!folder.empty() && folder.back() != L':') {
      const std::string shown = Utf8(folder);
      if (CreateDirectoryW(Native(shown).c_str(), nullptr)) {
        made->push_back(shown);
      } else if (const DWORD reason = GetLastError(); !IsFolder(shown)) {
        *error = Reason("cannot make the folder " + path, reason);
        return false;
      }
    }
    if (at == std::wstring::npos) break;
    at = full.find(L'\\', at + 1);
  }
  if (!IsFolder(path)) {
    *error = "cannot make the folder " + path;
    return false;
  }
  return true;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(EveryNameIn(folder).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// A shared folder's rights, not a sticky bit, say who may put a link in it.
std::string PlantedLinkProblem(const std::string&) { return ""; }

namespace {

// Whether `name` fits `pattern`, * for any run of characters and ? for any
// one, compared as the file system compares names.
bool Fits(std::wstring_view pattern, std::wstring_view name) {
  size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// Whether `name` fits `pattern` as the file functions of Windows match it,
// and so cmd and the C run-time's globbing: as Fits, and a pattern that
// ends with a dot and a * also fits what its part before the dot fits, so
// that *.* is every name, a name without a dot too, and NAME.* is NAME.
bool Matches(std::wstring_view pattern, std::wstring_view name) {
  if (Fits(pattern, name)) return true;
  const size_t dot = pattern.find_last_not_of(L'*');
  return dot != std::wstring_view::npos && dot + 1 < pattern.size() && pattern[dot] == L'.' &&
         Fits(pattern.substr(0, dot), name);
}

}  // namespace

std::vector<std::string> FilesMatching(const std::string& operand) {
  const size_t start = NameStart(operand);
  const std::wstring pattern = Wide(operand.substr(start));
  if (pattern.find_first_of(L"*?") == std::wstring::npos) return {operand};
  const std::string folder = operand.substr(0, start);
  std::vector<std::string> files;
  const std::wstring upper_pattern = Upper(pattern);
  for (const std::string& name : FolderNames(folder.empty() ? "." : folder)) {
    // Folders are not files to check: "tests\*" means the files there.
    if (!Matches(upper_pattern, Upper(Wide(name))) || IsFolder(folder + name)) continue;
    files.push_back(folder + name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ChildFolderProblem(const std::string& folder, const std::string& file) {
  const std::wstring path = FullPath(Wide(JoinPath(folder, file)));
  if (path.size() < MAX_PATH) return "";
  return "the path " + Utf8(path) + " is " + std::to_string(path.size()) + " characters long, and Windows takes " +
         std::to_string(MAX_PATH - 1) + " at most for a file a program opens in its current folder";
}

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return "";
  std::wstring folder(buffer, length);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Utf8(folder);
}

}  // namespace tool_os
