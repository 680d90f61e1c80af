// Files as the tools read and write them: bounded reads of regular files
// and of inputs, files of their own created new and never through a link,
// appended to, placed without replacing another, scratch folders, and the
// lock that keeps one batch at a time in a folder. Everything a path names
// is taken as possibly hostile: files are read without waiting, and only
// when regular.
#ifndef TERVALO_TOOLS_OS_FILE_H_
#define TERVALO_TOOLS_OS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tool_os {

// kInUse: another program holds the file open and shares no reading of it.
enum class ReadOutcome { kRead, kMissing, kNotRegular, kTooBig, kInUse, kFailed };

// What tells that a file still holds what was read of it without reading
// it again: the file itself, its size, and the times of its last write and
// last change, which the system sets and a program cannot set back. Not
// `known` where the system keeps no such time (Windows' stat gives the time
// of making instead) or moves none at some writes (tmpfs, at a write
// through a mapping), or where the file changed so lately before it was
// read that a change after, within the same tick of the file system's
// clock, would leave the same times.
struct FileStamp {
  bool known = false;
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t written_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct FileRead {
  ReadOutcome outcome = ReadOutcome::kFailed;
  std::string bytes;
  std::string reason;  // for kFailed: the system's word
  FileStamp stamp;     // of the file read, as it was opened
};

// The stamp of the file at `path` now, a link followed as ReadRegularFile
// follows it; not `known` when it cannot be had. Equal to the `known` stamp
// of a read only while the file holds what that read gave.
FileStamp StampOf(const std::string& path);

// The bytes of the regular file at `path`, when it holds at most `limit`;
// when it holds more (kTooBig), its first `limit`. It is opened without
// waiting, so that a FIFO or a device never blocks, and checked to be a
// regular file before a byte is read.
FileRead ReadRegularFile(const std::string& path, size_t limit);

// The bytes of the regular file at `path` from `offset` on, at most
// `limit`, fewer where the file ends first (kRead, never kTooBig), and in
// `*size` how many it holds: opened and checked as ReadRegularFile opens
// and checks it. For a file too big to be read whole, of which a part is
// wanted.
FileRead ReadRegularFileAt(const std::string& path, uint64_t offset, size_t limit, uint64_t* size);

// The first `limit` bytes of `path` ("-": standard input), a pipe, FIFO or
// device as well as a file, or nothing with `*error` saying why they cannot
// be read. A FIFO with no writer reads as empty at once instead of waiting
// for one; an input left non-blocking is waited on. A terminal is read only
// as standard input: a path that names one is refused.
std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error);

// A file this program writes for itself: created new, so that nothing that
// stands at its name, a planted link included, is opened or followed; or a
// file of its own that it made so before, opened again to add to it.
class NewFile {
 public:
  virtual ~NewFile() = default;  // closes it; the file stays
  // Writes all of `bytes` at the end, in one system write where the system
  // takes it whole; false with `*error` naming the file and the cause.
  virtual bool Write(std::string_view bytes, std::string* error) = 0;
  const std::string& Path() const { return path_; }

 protected:
  explicit NewFile(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

// `path`, created new; null with `*error` when something is there or it
// cannot be made.
std::unique_ptr<NewFile> CreateNewFile(const std::string& path, std::string* error);

// Eight letters and digits, drawn anew at each call, that another process
// is not likely to draw: the end of a name that a file is created new at.
std::string UniqueSuffix();

// The regular file at `path`, which this user owns, opened to write at its
// end, never through a link; null with `*error` when it is anything else
// or cannot be opened.
std::unique_ptr<NewFile> OpenToAppend(const std::string& path, std::string* error);

// A new folder in `parent` named `prefix` and a unique suffix, that only
// this user may enter; empty on failure.
std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error);

// Gives the folder `path`, this user's own, back the rights that only this
// user has on a scratch folder: to read, write and enter it (POSIX; nothing
// on Windows, where a folder's mode keeps nothing out). False when it cannot.
bool RestoreScratchFolderMode(const std::string& path);

// Makes the folder `path`, new, as a folder of this user's that others may
// read as they may read a file it makes; false with `*error` when
// something is there (a link too, never followed) or it cannot be made.
bool MakeNewFolder(const std::string& path, std::string* error);

// Makes the folder `path`, new, that only this user may enter, where its
// name was chosen (and put on record) before; false with `*error`, and
// `*taken` set when something stands at the name.
bool MakeNewPrivateFolder(const std::string& path, bool* taken, std::string* error);

// Why this user cannot replace the file at `path` by a rename even where
// it may write the folder, or empty: on POSIX, a file in a folder with the
// sticky bit that neither this user nor the folder's owner owns (root may
// replace it all the same; Windows has no such folder); on Windows, a file
// that another program holds open, which no rename replaces while it is
// open, whatever the holder shares: "it is in use by another program".
std::string ReplaceProblem(const std::string& path);

enum class Placement { kPlaced, kExists, kNoSpace, kFailed };

// Moves `from` to `to` in one step on the same file system. Without
// `replace`, a file at `to` is never replaced (kExists). A file at `to`
// that another program holds so is "in use by another program" in
// `*error`, whatever word the system gives for it.
Placement PlaceFile(const std::string& from, const std::string& to, bool replace, std::string* error);

// A lock held for as long as the object lives; one holder at a time,
// across processes. The lock file is removed when it is released.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// The lock on `folder`, whose lock file is `name` in it; or null with
// `*in_use` set when another process holds it, or null with `*error` set
// when it cannot be taken. `*stale` is set when a lock that a killed run
// left was found and taken over.
std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name, bool* in_use, bool* stale,
                                       std::string* error);

// The lock file `path`, which keeps processes that replace one file from
// doing so at once, waited for while another process holds it, for up to
// `wait_ms` milliseconds: made when missing, one left by a killed holder
// taken over, removed when released. Null with `*error`, and `*held` set
// when another process held it all that time; another user's lock file is
// never taken. On Windows a byte range locked with LockFileEx, so that a
// file at the name is no lock until a process locks it.
std::unique_ptr<FolderLock> WaitForLock(const std::string& path, int wait_ms, bool* held, std::string* error);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_FILE_H_
