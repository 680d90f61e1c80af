// Paths as the wide functions of Windows take them, and what they name.
#include "tools/os/windows_path.h"

#include <aclapi.h>

#include "tools/os/windows_text.h"

namespace tool_os {

bool StartsWith(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }

std::wstring FullPath(const std::wstring& path) {
  if (path.empty() || StartsWith(path, L"\\\\?\\")) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

namespace {

// Below this length a path is given to the system as it is, so that it
// keeps every habit of Windows; from it on, with the \\?\ prefix that lifts
// the limit of MAX_PATH (a folder is held to 248).
constexpr size_t kPlainPathLimit = 248;

}  // namespace

std::wstring Native(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  const std::wstring full = FullPath(wide);
  if (full.size() < kPlainPathLimit || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring EveryNameIn(const std::string& folder) {
  std::wstring pattern = Native(folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  return pattern + L'*';
}

size_t NameStart(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Native(path).c_str()); }

bool IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLink(const std::wstring& native) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool OwnedByToken(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return true;  // a file system that keeps no owners, as FAT
  }
  bool mine = false;
  HANDLE token = nullptr;
  if (owner != nullptr && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
      alignas(SID_AND_ATTRIBUTES) unsigned char buffer[256];
      DWORD n = 0;
      if (!GetTokenInformation(token, which, buffer, sizeof(buffer), &n)) continue;
      // Both start with the SID's pointer.
      if (EqualSid(owner, *reinterpret_cast<PSID*>(buffer))) mine = true;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return mine;
}

}  // namespace tool_os
