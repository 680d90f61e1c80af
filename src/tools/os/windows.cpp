// The tools' own operating-system layer on Windows.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#include "tools/os/tool_os.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

volatile LONG interrupt_signal = 0;

// A child that does not end within this long of being stopped is left.
constexpr DWORD kReapMs = 5000;
HANDLE interrupt_event = nullptr;  // set at an interrupt, never reset

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&interrupt_signal, event == CTRL_CLOSE_EVENT ? 1 : 2);
  SetEvent(interrupt_event);
  // Closing the console ends the process when this returns: the main thread
  // cleans up and ends it first.
  if (event == CTRL_CLOSE_EVENT) Sleep(10000);
  return TRUE;
}

bool StartsWith(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }

// `path` made absolute as Windows makes it: from the current folder, or
// from the current folder of its drive ("Z:dir"), / as \, . and .. resolved.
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

// Below this length a path is given to the system as it is, so that it
// keeps every habit of Windows; from it on, with the \\?\ prefix that lifts
// the limit of MAX_PATH (a folder is held to 248).
constexpr size_t kPlainPathLimit = 248;

// `path` as the wide functions take it, however long it is.
std::wstring Native(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  const std::wstring full = FullPath(wide);
  if (full.size() < kPlainPathLimit || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// What the system's text for these errors says badly: a placeholder left in
// it, or a word that names the wrong thing.
constexpr struct {
  DWORD error;
  const char* text;
} kErrorTexts[] = {
    {ERROR_BAD_EXE_FORMAT, "it is not a Windows program"},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "it is a program for another kind of processor"},
    {ERROR_SHARING_VIOLATION, "it is in use by another program"},
    {ERROR_LOCK_VIOLATION, "it is in use by another program"},
    {ERROR_FILENAME_EXCED_RANGE, "the path is too long"},
};

// The system's text for an error, without its final period and line end.
std::string Message(DWORD error) {
  for (const auto& row : kErrorTexts) {
    if (row.error == error) return row.text;
  }
  wchar_t text[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 static_cast<DWORD>(std::size(text)), nullptr);
  std::string message = Utf8(std::wstring_view(text, n));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  // A text with a placeholder in it is no sentence.
  return message.empty() || message.find('%') != std::string::npos ? "system error " + std::to_string(error) : message;
}

std::string Reason(const std::string& what, DWORD error) { return what + ": " + Message(error); }

bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

class WindowsFolderLock : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE handle) : handle_(handle) {}
  // The file goes with its last handle.
  ~WindowsFolderLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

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

std::unique_ptr<NewFile> Create(const std::string& path, DWORD* reason) {
  HANDLE handle = CreateFileW(Native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = GetLastError();
    return nullptr;
  }
  return std::make_unique<WindowsNewFile>(path, handle);
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Native(path).c_str()); }

bool IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A symbolic link or a junction; other reparse points (a file of a cloud
// drive, say) are what they hold.
bool IsLink(const std::wstring& native) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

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

// The pipe that carries a child's standard output: an overlapped read end,
// so that the wait for the child can watch it too.
bool MakeOutputPipe(HANDLE* read_end, HANDLE* write_end, std::string* error) {
  static LONG serial = 0;
  const std::wstring name = Wide("\\\\.\\pipe\\tervalo-prepare-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(InterlockedIncrement(&serial)) + "-" + UniqueSuffix());
  *read_end = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (*read_end == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make a pipe", GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  *write_end = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*write_end == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot make a pipe", GetLastError());
    CloseHandle(*read_end);
    return false;
  }
  return true;
}

// Collects a child's output through overlapped reads.
class OutputReader {
 public:
  OutputReader(HANDLE pipe, std::string* output)
      : pipe_(pipe), output_(output), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_;
    Start();
  }
  ~OutputReader() {
    if (pending_) {
      CancelIo(pipe_);
      DWORD n = 0;
      GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
    }
    CloseHandle(event_);
  }
  // The event to wait on while a read is pending, else null.
  HANDLE Event() const { return pending_ ? event_ : nullptr; }
  bool Open() const { return open_; }
  // A pending read has completed: keeps its bytes and starts the next.
  void Completed() {
    DWORD n = 0;
    pending_ = false;
    if (!GetOverlappedResult(pipe_, &overlapped_, &n, FALSE)) {
      open_ = false;
      return;
    }
    Keep(n);
    Start();
  }

 private:
  void Start() {
    while (open_ && !pending_) {
      ResetEvent(event_);
      DWORD n = 0;
      if (ReadFile(pipe_, buffer_, sizeof(buffer_), &n, &overlapped_)) {
        Keep(n);
      } else if (GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
      } else {
        open_ = false;
      }
    }
  }
  void Keep(DWORD n) {
    output_->append(buffer_, std::min<size_t>(n, kOutputLimit - std::min(kOutputLimit, output_->size())));
  }

  HANDLE pipe_;
  std::string* output_;
  HANDLE event_;
  OVERLAPPED overlapped_{};
  char buffer_[4096];
  bool pending_ = false;
  bool open_ = true;
};

// Stops the child and all it started: its job when it has one.
void Stop(HANDLE job, HANDLE process) {
  if (job == nullptr || !TerminateJobObject(job, 1)) TerminateProcess(process, 1);
}

// Where `path` stops being its folder: after its last \ or /.
size_t NameStart(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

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

std::wstring Upper(std::wstring text) {
  if (!text.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), text.data(),
                 static_cast<int>(text.size()));
  }
  return text;
}

// The owner of the object behind `handle` is this user: the user of the
// process's token, or the owner the token gives what it makes (the group
// of administrators, for an elevated one).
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

// The meaning of the statuses Windows gives a process that crashed.
constexpr struct {
  unsigned status;
  const char* meaning;
} kCrashes[] = {
    {0xC0000005u, "access violation"},
    {0xC00000FDu, "stack overflow"},
    {0xC0000409u, "stack buffer overrun"},
    {0xC000001Du, "illegal instruction"},
    {0xC0000094u, "integer division by zero"},
    {0xC0000017u, "out of memory"},
    {0xC0000135u, "a DLL it needs was not found"},
    {0xC000013Au, "ended by Ctrl-C"},
    {0x80000003u, "breakpoint"},
};

}  // namespace

std::string UniqueSuffix() {
  static std::mt19937 names(std::random_device{}() ^ GetCurrentProcessId());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[names() % (sizeof(kLetters) - 1)];
  return suffix;
}

bool WindowsNames() { return true; }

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
  HANDLE search = FindFirstFileExW((Native(folder) + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool RemovePath(const std::string& path) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(native.c_str()) != 0;
  return DeleteFileW(native.c_str()) != 0;
}

namespace {

// Below this depth of folders a removal goes no deeper: a folder found there
// is moved up into the tree's top folder and removed from there, so that a
// tree of any depth fits the stack (2 MiB by default).
constexpr int kRemovalDepth = 64;

// One removal of a tree.
struct Removal {
  std::string top;     // the tree's top folder
  bool moved = false;  // a deeper folder was moved up into the top in this pass
  unsigned moved_names = 0;
};

// Moves the folder `path`, as deep as a removal goes, up into the top folder
// under a name of its own: the top's next pass removes it from there.
bool MoveUp(Removal* removal, const std::string& path, std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string fresh = JoinPath(removal->top, "deeper-" + std::to_string(++removal->moved_names));
    if (MoveFileExW(Native(path).c_str(), Native(fresh).c_str(), 0)) {
      removal->moved = true;
      return true;
    }
    const DWORD reason = GetLastError();
    if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return true;  // removed meanwhile
    if (reason != ERROR_ALREADY_EXISTS && reason != ERROR_FILE_EXISTS) {
      *error = Reason("cannot remove " + path, reason);
      return false;
    }
  }
  *error = "cannot remove " + path + ": no free name in " + removal->top + " to move it up to";
  return false;
}

// Removes `path`, a folder with all it holds; the top, at `depth` 0, is
// emptied again as long as folders from deeper down are moved up into it.
bool RemoveEntry(Removal* removal, const std::string& path, int depth, std::string* error) {
  const std::wstring native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // Windows removes nothing marked read-only, and empties no folder so
  // marked: the mark of this user's own file or folder is taken off first.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && OwnedByThisUser(path)) {
    SetFileAttributesW(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  // A link goes itself; what it leads to stays. A junction, and a folder
  // that a volume is mounted on, are links here.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      !((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLink(native));
  if (folder && depth >= kRemovalDepth) return MoveUp(removal, path, error);
  for (bool again = folder; again; again = depth == 0 && removal->moved) {
    if (depth == 0) removal->moved = false;
    for (const std::string& name : FolderNames(path)) {
      if (!RemoveEntry(removal, JoinPath(path, name), depth + 1, error)) return false;
    }
  }
  if (RemovePath(path)) return true;
  *error = Reason("cannot remove " + path, GetLastError());
  return false;
}

}  // namespace

bool RemoveTree(const std::string& path, std::string* error) {
  Removal removal{path};
  return RemoveEntry(&removal, path, 0, error);
}

std::string ChildFolderProblem(const std::string& folder, const std::string& file) {
  const std::wstring path = FullPath(Wide(JoinPath(folder, file)));
  if (path.size() < MAX_PATH) return "";
  return "the path " + Utf8(path) + " is " + std::to_string(path.size()) + " characters long, and Windows takes " +
         std::to_string(MAX_PATH - 1) + " at most for a file a program opens in its current folder";
}

std::vector<std::string> FilesMatching(const std::string& operand) {
  const size_t start = NameStart(operand);
  const std::wstring pattern = Wide(operand.substr(start));
  if (pattern.find_first_of(L"*?") == std::wstring::npos) return {operand};
  const std::string folder = operand.substr(0, start);
  std::vector<std::string> files;
  const std::wstring upper_pattern = Upper(pattern);
  for (const std::string& name : FolderNames(folder.empty() ? "." : folder)) {
    // Folders are not files to check: "tests\*" means the files there.
    if (!Fits(upper_pattern, Upper(Wide(name))) || IsFolder(folder + name)) continue;
    files.push_back(folder + name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string StatusText(int status) {
  const auto code = static_cast<unsigned>(status);
  if (code < 0x80000000u) return std::to_string(status);
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%08X", code);
  for (const auto& row : kCrashes) {
    if (row.status == code) return std::string(hex) + " (" + row.meaning + ")";
  }
  return hex;
}

FileRead ReadRegularFile(const std::string& path, size_t limit) {
  FileRead read_file;
  HANDLE handle =
      CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    read_file.outcome = reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND ? ReadOutcome::kMissing
                        : reason == ERROR_PIPE_BUSY                                      ? ReadOutcome::kNotRegular
                        : InUse(reason)                                                  ? ReadOutcome::kInUse
                                                                                         : ReadOutcome::kFailed;
    read_file.reason = Message(reason);
    return read_file;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    read_file.outcome = ReadOutcome::kNotRegular;
  } else if (ReadHandle(handle, limit + 1, &read_file.bytes, &read_file.reason)) {
    read_file.outcome = read_file.bytes.size() > limit ? ReadOutcome::kTooBig : ReadOutcome::kRead;
    read_file.bytes.resize(std::min(read_file.bytes.size(), limit));
  } else if (InUse(GetLastError())) {
    read_file.outcome = ReadOutcome::kInUse;  // a part of it locked
  }
  CloseHandle(handle);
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

std::unique_ptr<NewFile> CreateNewFile(const std::string& path, std::string* error) {
  DWORD reason = 0;
  std::unique_ptr<NewFile> file = Create(path, &reason);
  if (!file) *error = Reason("cannot make " + path, reason);
  return file;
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

// A folder's rights, not a sticky bit, say who may replace what is in it.
std::string ReplaceProblem(const std::string&) { return ""; }

ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms) {
  ChildOutcome outcome;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!MakeOutputPipe(&read_end, &write_end, &outcome.error)) return outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE input =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const std::wstring application = Native(program);
  std::wstring line = L"\"" + FullPath(Wide(program)) + L"\" " + Wide(argument);
  // The child's current folder is held to MAX_PATH, which the batch checks
  // before it makes anything: given as it is.
  const std::wstring folder = FullPath(Wide(directory));
  // A process group of its own: the console's Ctrl-C reaches only us. Put
  // in a job before it runs, so that what it starts is stopped with it.
  const BOOL started =
      CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, folder.c_str(), &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(write_end);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(read_end);
    outcome.error = Reason("cannot run " + program, start_error);
    return outcome;
  }
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    if (!AssignProcessToJobObject(job, process.hProcess)) {
      CloseHandle(job);
      job = nullptr;
    }
  }
  ResumeThread(process.hThread);
  {
    OutputReader reader(read_end, &outcome.output);
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    bool grace = false;
    for (;;) {
      if (InterlockedCompareExchange(&interrupt_signal, 0, 0) != 0 && !grace) {
        grace = true;
        deadline = std::min(deadline, GetTickCount64() + 1000);
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        outcome.end = grace ? ChildOutcome::End::kInterrupted : ChildOutcome::End::kTimedOut;
        break;
      }
      HANDLE waits[3] = {process.hProcess};
      DWORD count = 1;
      if (interrupt_event != nullptr && !grace) waits[count++] = interrupt_event;
      if (reader.Event() != nullptr) waits[count++] = reader.Event();
      const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(deadline - now));
      if (woken == WAIT_OBJECT_0) break;
      if (woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count && waits[woken - WAIT_OBJECT_0] == reader.Event()) {
        reader.Completed();
      }
    }
    // What the child started goes with it; then the pipe has no writer
    // left, and what is still in it is read to its end.
    Stop(job, process.hProcess);
    outcome.left_running = WaitForSingleObject(process.hProcess, kReapMs) != WAIT_OBJECT_0;
    const ULONGLONG drained_by = GetTickCount64() + 1000;
    while (reader.Event() != nullptr && GetTickCount64() < drained_by &&
           WaitForSingleObject(reader.Event(), static_cast<DWORD>(drained_by - GetTickCount64())) == WAIT_OBJECT_0) {
      reader.Completed();
    }
  }
  CloseHandle(read_end);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);
  if (outcome.end == ChildOutcome::End::kNotStarted && !outcome.left_running) {
    // Only the status of a console's Ctrl-C, while this program was
    // interrupted too, is the user's interrupt: any other status, 130
    // included, is the child's own.
    const bool interrupted = InterlockedCompareExchange(&interrupt_signal, 0, 0) != 0;
    outcome.end =
        interrupted && status == STATUS_CONTROL_C_EXIT ? ChildOutcome::End::kInterrupted : ChildOutcome::End::kExited;
    outcome.status = static_cast<int>(status);
  }
  return outcome;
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

// A shared folder's rights, not a sticky bit, say who may put a link in it.
std::string PlantedLinkProblem(const std::string&) { return ""; }

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : Utf8(path.substr(0, slash));
}

std::string FindOnPath(const std::string& name, const std::string& start_folder) {
  // Only the folders PATH names: unlike SearchPath, never the current
  // folder first.
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
  const std::string folders = Utf8(value);
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(';', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    if (folder.empty()) continue;
    const bool absolute = folder[0] == '\\' || folder[0] == '/' || (folder.size() > 2 && folder[1] == ':');
    if (!absolute) folder = JoinPath(start_folder, folder);
    const std::string candidate = JoinPath(folder, name);
    if (KindOf(candidate) == FileKind::kFile && ProgramProblem(candidate).empty()) return AbsolutePath(candidate);
  }
  return "";
}

std::string ExecutableName(const std::string& name) { return name + ".exe"; }

std::string ProgramNamed(const std::string& path) {
  if (path.find('.', NameStart(path)) != std::string::npos) return path;
  const std::string with_suffix = path + ".exe";
  if (Attributes(with_suffix) == INVALID_FILE_ATTRIBUTES && Attributes(path) != INVALID_FILE_ATTRIBUTES) return path;
  return with_suffix;
}

std::string ProgramProblem(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Message(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  DWORD type = 0;
  if (!GetBinaryTypeW(Native(path).c_str(), &type)) return "it is not a Windows program";
  return "";
}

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
    // A file there that no one holds is one a run left behind: open it to
    // be deleted, and make the lock again; but not another user's.
    HANDLE left = CreateFileW(native.c_str(), GENERIC_READ | DELETE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (left != INVALID_HANDLE_VALUE) {
      if (!OwnedByToken(left)) {
        CloseHandle(left);
        *error = "cannot take the lock " + path + ": it belongs to another user";
        return nullptr;
      }
      FILE_DISPOSITION_INFO disposition{TRUE};
      SetFileInformationByHandle(left, FileDispositionInfo, &disposition, sizeof(disposition));
      CloseHandle(left);
      *stale = true;
      continue;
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

Placement PlaceFile(const std::string& from, const std::string& to, bool replace, std::string* error) {
  if (MoveFileExW(Native(from).c_str(), Native(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return Placement::kPlaced;
  }
  const DWORD reason = GetLastError();
  *error = Reason("cannot place " + to, reason);
  if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) return Placement::kExists;
  if (reason == ERROR_DISK_FULL || reason == ERROR_HANDLE_DISK_FULL) return Placement::kNoSpace;
  return Placement::kFailed;
}

// Windows has no signal for a closed pipe or a file-size limit: such a
// write fails as a write already.
void IgnoreBrokenWrites() {}

void CatchInterrupts() {
  if (interrupt_event == nullptr) interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptSignal() { return static_cast<int>(InterlockedCompareExchange(&interrupt_signal, 0, 0)); }

// The console's events, as this layer numbers them.
std::string SignalName(int signal) {
  if (signal == 2) return "Ctrl-C";
  if (signal == 1) return "the console's closing";
  return "signal " + std::to_string(signal);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace tool_os
