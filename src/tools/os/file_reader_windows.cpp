// Reading in parts on Windows: the name itself opened, a reparse point not
// followed, and only a file on a disk read.
#include <windows.h>

#include "tools/os/file_reader.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

// Opens a path once and judges the handle, not the name, so that the file checked is the very one
// read later. A handle that passes goes to a reader that closes it when destroyed; one that fails
// is closed before the return. Each read goes on where the last ended, as the handle keeps the
// position.
class WindowsFileReader : public FileReader {
 public:
  explicit WindowsFileReader(HANDLE handle) : handle_(handle) {}
  ~WindowsFileReader() override { CloseHandle(handle_); }

  bool Read(size_t most, std::string* part, std::string* error) override {
    part->resize(most);
    DWORD n = 0;
    if (!ReadFile(handle_, part->data(), static_cast<DWORD>(most), &n, nullptr)) {
      part->clear();
      *error = Message(GetLastError());
      return false;
    }
    // With `most` 4096 and 100 bytes left, the part shrinks to 100; the next call reads 0 and
    // gives the empty part that marks the end.
    part->resize(n);
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile opened;
  // Backup semantics let a folder open too, so that it is told below as kNotRegular instead of
  // failing here as access denied.
  HANDLE handle =
      CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    opened.outcome = reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND      ? ReadOutcome::kMissing
                     : reason == ERROR_SHARING_VIOLATION || reason == ERROR_LOCK_VIOLATION ? ReadOutcome::kInUse
                     : reason == ERROR_PIPE_BUSY                                           ? ReadOutcome::kNotRegular
                                                                                           : ReadOutcome::kFailed;
    opened.reason = Message(reason);
    return opened;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // The attributes are filled in by the query before them, so the order matters; a failed query
  // also gives kNotRegular, with `reason` empty.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    opened.outcome = ReadOutcome::kNotRegular;
    return opened;
  }
  opened.outcome = ReadOutcome::kRead;
  opened.reader = std::make_unique<WindowsFileReader>(handle);
  return opened;
}

}  // namespace tool_os
