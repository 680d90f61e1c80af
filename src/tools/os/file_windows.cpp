// Files on Windows: opened with sharing that keeps others' hands off, made
// with CREATE_NEW, placed with MoveFileEx, locked by a file shared with no
// one that goes with its last handle.
#include <windows.h>

#include <algorithm>
#include <string>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Reads from `handle` up to `limit` bytes; false with `*error` on failure.
bool ReadHandle(HANDLE handle, size_t limit, std::string* bytes, std::string* error) {
  char buffer[4096];
  while (bytes->size() < limit) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof(buffer), limit - bytes->size()));
    if (!ReadFile(handle, buffer, want, &n, nullptr)) {
      const DWORD reason = GetLastError();
      // A pipe whose writer has gone has simply ended.
      if (reason == ERROR_BROKEN_PIPE || reason == ERROR_PIPE_NOT_CONNECTED) return true;
      *error = Message(reason);
      return false;
    }
    if (n == 0) return true;
    bytes->append(buffer, n);
  }
  return true;
}

// Opens the regular file at `path` to read it, sharing it with every other
// use, or gives INVALID_HANDLE_VALUE with the outcome and reason in
// `*read_file`; `*size` is how many bytes it holds.
HANDLE OpenRegular(const std::string& path, FileRead* read_file, uint64_t* size) {
  HANDLE handle =
      CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    read_file->outcome = reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND ? ReadOutcome::kMissing
                         : reason == ERROR_PIPE_BUSY                                      ? ReadOutcome::kNotRegular
                         : InUse(reason)                                                  ? ReadOutcome::kInUse
                                                                                          : ReadOutcome::kFailed;
    read_file->reason = Message(reason);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    read_file->outcome = ReadOutcome::kNotRegular;
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  *size = static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  return handle;
}

// Reads up to `limit` bytes of `handle` into `read_file`, kTooBig when it
// holds more and `whole` was asked for.
void ReadOpened(HANDLE handle, size_t limit, bool whole, FileRead* read_file) {
  if (ReadHandle(handle, whole ? limit + 1 : limit, &read_file->bytes, &read_file->reason)) {
    read_file->outcome = read_file->bytes.size() > limit ? ReadOutcome::kTooBig : ReadOutcome::kRead;
    read_file->bytes.resize(std::min(read_file->bytes.size(), limit));
  } else if (InUse(GetLastError())) {
    read_file->outcome = ReadOutcome::kInUse;  // a part of it locked
  }
  CloseHandle(handle);
}

}  // namespace

FileStamp StampOf(const std::string&) { return {}; }

FileRead ReadRegularFile(const std::string& path, size_t limit) {
  FileRead read_file;
  uint64_t size = 0;
  HANDLE handle = OpenRegular(path, &read_file, &size);
  if (handle != INVALID_HANDLE_VALUE) ReadOpened(handle, limit, true, &read_file);
  return read_file;
}

FileRead ReadRegularFileAt(const std::string& path, uint64_t offset, size_t limit, uint64_t* size) {
  FileRead read_file;
  HANDLE handle = OpenRegular(path, &read_file, size);
  if (handle == INVALID_HANDLE_VALUE) return read_file;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
    read_file.reason = Message(GetLastError());
    CloseHandle(handle);
    return read_file;
  }
  ReadOpened(handle, limit, false, &read_file);
  return read_file;
}

std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error) {
  HANDLE handle = path == "-" ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    *error = IsFolder(path) ? "it is a directory" : Message(reason);
    return std::nullopt;
  }
  // Nothing ends what a console gives but its user: only standard input is
  // read from one.
  DWORD mode = 0;
  if (path != "-" && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
    CloseHandle(handle);
    *error = "it is a terminal, not a file";
    return std::nullopt;
  }
  std::string bytes;
  const bool read = ReadHandle(handle, limit, &bytes, error);
  if (path != "-") CloseHandle(handle);
  if (!read) return std::nullopt;
  return bytes;
}

namespace {

class WindowsNewFile : public NewFile {
 public:
  WindowsNewFile(std::string path, HANDLE handle) : NewFile(std::move(path)), handle_(handle) {}
  ~WindowsNewFile() override { CloseHandle(handle_); }

  bool Write(std::string_view bytes, std::string* error) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) {
        *error = Reason("cannot write " + Path(), GetLastError());
        return false;
      }
      bytes.remove_prefix(n);
    }
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<NewFile> CreateNewFile(const std::string& path, std::string* error) {
  HANDLE handle = CreateFileW(Native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make " + path, GetLastError());
    return nullptr;
  }
  return std::make_unique<WindowsNewFile>(path, handle);
}

std::unique_ptr<NewFile> OpenToAppend(const std::string& path, std::string* error) {
  HANDLE handle = CreateFileW(Native(path).c_str(), FILE_APPEND_DATA | READ_CONTROL, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot open " + path, GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !OwnedByToken(handle)) {
    CloseHandle(handle);
    *error = "cannot open " + path + ": it is not a regular file of this user's";
    return nullptr;
  }
  return std::make_unique<WindowsNewFile>(path, handle);
}

bool MakeNewFolder(const std::string& path, std::string* error) {
  if (CreateDirectoryW(Native(path).c_str(), nullptr)) return true;
  *error = Reason("cannot make the folder " + path, GetLastError());
  return false;
}

bool RestoreScratchFolderMode(const std::string&) { return true; }

std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = JoinPath(parent, prefix + UniqueSuffix());
    if (CreateDirectoryW(Native(path).c_str(), nullptr)) return path;
    const DWORD reason = GetLastError();
    if (reason != ERROR_ALREADY_EXISTS) {
      *error = Reason("cannot make a scratch folder in " + parent, reason);
      return "";
    }
  }
  *error = "cannot make a scratch folder in " + parent + ": every name tried is taken";
  return "";
}

bool MakeNewPrivateFolder(const std::string& path, bool* taken, std::string* error) {
  *taken = false;
  if (CreateDirectoryW(Native(path).c_str(), nullptr)) return true;
  const DWORD reason = GetLastError();
  *taken = reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS;
  *error = Reason("cannot make the folder " + path, reason);
  return false;
}

namespace {

// Whether another program holds the file at `native` open: a rename
// replaces no file that is open, whatever the holder shares, and says only
// that access is denied.
bool HeldOpen(const std::wstring& native) {
  // Shared with no one: refused while any handle with access to the data
  // is open.
  HANDLE handle = CreateFileW(native.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return InUse(GetLastError());
}

}  // namespace

// A folder's rights, not a sticky bit, say who may replace what is in it;
// but no one replaces a file while another program holds it open.
std::string ReplaceProblem(const std::string& path) {
  return HeldOpen(Native(path)) ? Message(ERROR_SHARING_VIOLATION) : "";
}

Placement PlaceFile(const std::string& from, const std::string& to, bool replace, std::string* error) {
  const std::wstring target = Native(to);
  if (MoveFileExW(Native(from).c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return Placement::kPlaced;
  }
  DWORD reason = GetLastError();
  if (reason == ERROR_ACCESS_DENIED && replace && HeldOpen(target)) reason = ERROR_SHARING_VIOLATION;
  *error = Reason("cannot place " + to, reason);
  if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) return Placement::kExists;
  if (reason == ERROR_DISK_FULL || reason == ERROR_HANDLE_DISK_FULL) return Placement::kNoSpace;
  return Placement::kFailed;
}

namespace {

class WindowsFolderLock : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE handle) : handle_(handle) {}
  // The file goes with its last handle.
  ~WindowsFolderLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

enum class LeftLock { kDeleted, kAnotherUsers, kNotOpened };

// Deletes the lock file at `native`, which a run left behind if no one
// holds it, unless it is another user's; kNotOpened with the system's error
// (GetLastError) when it cannot be opened to be deleted.
LeftLock DeleteLeftLock(const std::wstring& native) {
  HANDLE left = CreateFileW(native.c_str(), GENERIC_READ | DELETE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (left == INVALID_HANDLE_VALUE) return LeftLock::kNotOpened;
  if (!OwnedByToken(left)) {
    CloseHandle(left);
    return LeftLock::kAnotherUsers;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(left, FileDispositionInfo, &disposition, sizeof(disposition));
  CloseHandle(left);
  return LeftLock::kDeleted;
}

}  // namespace

std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name, bool* in_use, bool* stale,
                                       std::string* error) {
  const std::string path = JoinPath(folder, name);
  const std::wstring native = Native(path);
  *in_use = false;
  *stale = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made new, shared with no one, gone with its last handle: a file at the
    // name is a lock held now, or something else, which is not taken.
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return std::make_unique<WindowsFolderLock>(handle);
    const DWORD reason = GetLastError();
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && reason != ERROR_FILE_EXISTS && reason != ERROR_ALREADY_EXISTS &&
        reason != ERROR_ACCESS_DENIED) {
      *error = Reason("cannot take the lock " + path, reason);
      return nullptr;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // released a moment ago
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      *error = "cannot take the lock " + path + ": it is not a regular file";
      return nullptr;
    }
    // A file there that no one holds is one a run left behind: it is
    // deleted, and the lock made again; but not another user's.
    const LeftLock left = DeleteLeftLock(native);
    if (left == LeftLock::kDeleted) {
      *stale = true;
      continue;
    }
    if (left == LeftLock::kAnotherUsers) {
      *error = "cannot take the lock " + path + ": it belongs to another user";
      return nullptr;
    }
    const DWORD held = GetLastError();
    if (held == ERROR_SHARING_VIOLATION) {
      *in_use = true;
      return nullptr;
    }
    if (held != ERROR_ACCESS_DENIED && held != ERROR_FILE_NOT_FOUND) {
      *error = Reason("cannot take the lock " + path, held);
      return nullptr;
    }
    Sleep(10);  // being deleted by the holder before us
  }
  *error = "cannot take the lock " + path + ": it keeps changing";
  return nullptr;
}

namespace {

// The first byte of a lock file, locked; the file is deleted before the
// lock goes, so that one who locks it next finds it deleted and opens the
// name again.
class WindowsFileLock : public FolderLock {
 public:
  explicit WindowsFileLock(HANDLE handle) : handle_(handle) {}
  ~WindowsFileLock() override {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof(disposition));
    OVERLAPPED at{};
    UnlockFileEx(handle_, 0, 1, 0, &at);
    CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

enum class Locked { kLocked, kHeld, kAgain, kFailed };

// One try at the lock file `native` of `path`: opened or made, checked to be
// this user's regular file, and its first byte locked.
Locked TryFileLock(const std::string& path, const std::wstring& native, HANDLE* handle, std::string* error) {
  *handle = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (*handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    // A file that its last holder deleted is gone once its handles close.
    if (reason == ERROR_ACCESS_DENIED && Attributes(path) != INVALID_FILE_ATTRIBUTES && OwnedByThisUser(path)) {
      return Locked::kAgain;
    }
    *error = Reason("cannot take the lock " + path, reason);
    return Locked::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const char* problem = nullptr;
  if (GetFileType(*handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(*handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    problem = "it is not a regular file";
  } else if (!OwnedByToken(*handle)) {
    problem = "it belongs to another user";
  }
  if (problem != nullptr) {
    CloseHandle(*handle);
    *error = "cannot take the lock " + path + ": " + problem;
    return Locked::kFailed;
  }
  OVERLAPPED at{};
  if (!LockFileEx(*handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD reason = GetLastError();
    CloseHandle(*handle);
    if (reason == ERROR_LOCK_VIOLATION || reason == ERROR_IO_PENDING) return Locked::kHeld;
    *error = Reason("cannot take the lock " + path, reason);
    return Locked::kFailed;
  }
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(*handle, FileStandardInfo, &standard, sizeof(standard)) && standard.DeletePending) {
    UnlockFileEx(*handle, 0, 1, 0, &at);
    CloseHandle(*handle);
    return Locked::kAgain;
  }
  return Locked::kLocked;
}

}  // namespace

std::unique_ptr<FolderLock> WaitForLock(const std::string& path, int wait_ms, bool* held, std::string* error) {
  const std::wstring native = Native(path);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  *held = false;
  for (;;) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const Locked locked = TryFileLock(path, native, &handle, error);
    if (locked == Locked::kLocked) return std::make_unique<WindowsFileLock>(handle);
    if (locked == Locked::kFailed) return nullptr;
    *held = locked == Locked::kHeld;
    if (GetTickCount64() >= deadline) {
      *error =
          "cannot take the lock " + path + ": another process held it for " + std::to_string(wait_ms / 1000) + " s";
      return nullptr;
    }
    Sleep(5);
  }
}

}  // namespace tool_os
