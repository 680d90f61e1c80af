// Held folders on Windows, which has no openat in KERNEL32: a handle of
// the folder and of each folder on its way, opened without
// FILE_SHARE_DELETE, so that no program can rename or remove one of them
// (or put a link or a junction in its place) while it is held; paths under
// it are used as they are given.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/os/held_folder.h"
#include "tools/os/path.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

// `native` opened as a folder that no one may rename or remove meanwhile:
// an access to its data, which share access is checked for (a handle that
// reads only attributes keeps no deletion out), and no FILE_SHARE_DELETE.
HANDLE HoldFolder(const std::wstring& native) {
  return CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Which file `handle` is: its volume and file index, or nothing.
std::optional<std::pair<DWORD, uint64_t>> Identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Which folder `path` names now, or nothing.
std::optional<std::pair<DWORD, uint64_t>> IdentityOf(const std::string& path) {
  const HANDLE named =
      CreateFileW(Native(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const std::optional<std::pair<DWORD, uint64_t>> identity = Identity(named);
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return identity;
}

class WindowsHeldFolder : public HeldFolder {
 public:
  WindowsHeldFolder(std::string path, std::vector<HANDLE> held, std::vector<std::string> made)
      : HeldFolder(std::move(path)), held_(std::move(held)), made_(std::move(made)), identity_(IdentityOf(Path())) {}
  ~WindowsHeldFolder() override { Release(); }

  bool Moved(std::string* now) const override {
    now->clear();
    if (!identity_ || IdentityOf(Path()) == identity_) return false;
    if (held_.empty()) return true;
    wchar_t there[32768];
    const DWORD n = GetFinalPathNameByHandleW(held_.back(), there, 32768, FILE_NAME_NORMALIZED);
    if (n > 0 && n < 32768) *now = Utf8(std::wstring_view(there, n));
    return true;
  }

  // A held folder is removed by no one, its holder too: the handles go first.
  void RemoveMade() override {
    Release();
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
      if (!RemoveDirectoryW(Native(*folder).c_str())) break;
    }
  }

 private:
  void Release() {
    for (const HANDLE handle : held_) CloseHandle(handle);
    held_.clear();
  }

  std::vector<HANDLE> held_;  // outermost first, the folder itself last; none when reached
  std::vector<std::string> made_;
  const std::optional<std::pair<DWORD, uint64_t>> identity_;  // the folder's at its opening
};

}  // namespace

std::unique_ptr<HeldFolder> HeldFolder::Open(const std::string& path, bool make, std::string* error) {
  std::vector<std::string> made;
  if (make && !MakeFolders(path, &made, error)) return nullptr;
  if (!make && !IsFolder(path)) {
    *error = "cannot open the folder " + path + ": it is not a folder";
    return nullptr;
  }
  const std::wstring full = FullPath(Wide(path));
  std::vector<HANDLE> held;
  // Each folder from the root down, as MakeFolders makes them.
  size_t at = StartsWith(full, L"\\\\") ? full.find(L'\\', full.find(L'\\', 2) + 1) : full.find(L'\\');
  for (;;) {
    const std::wstring folder = at == std::wstring::npos ? full : full.substr(0, at);
    if (!folder.empty() && folder.back() != L':' && folder.back() != L'\\') {
      const HANDLE handle = HoldFolder(Native(Utf8(folder)));
      if (handle != INVALID_HANDLE_VALUE) {
        held.push_back(handle);
      } else if (at == std::wstring::npos) {
        *error =
            Reason(std::string(make ? "cannot make the folder " : "cannot open the folder ") + path, GetLastError());
        for (const HANDLE h : held) CloseHandle(h);
        return nullptr;
      }
    }
    if (at == std::wstring::npos) break;
    at = full.find(L'\\', at + 1);
  }
  return std::unique_ptr<HeldFolder>(new WindowsHeldFolder(path, std::move(held), std::move(made)));
}

std::unique_ptr<HeldFolder> HeldFolder::Reach(const std::string& path, std::string* error) {
  if (!IsFolder(path)) {
    *error = "cannot open the folder " + path + ": it is not a folder";
    return nullptr;
  }
  return std::unique_ptr<HeldFolder>(new WindowsHeldFolder(path, {}, {}));
}

}  // namespace tool_os
