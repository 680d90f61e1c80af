// The operating-system layer of tervalo-prepare and tervalo-check, their own
// beside the generator's platform layer: what they need beyond the standard
// library, with one implementation per platform. Everything a path names is
// taken as possibly hostile: files are read without waiting and only when
// regular, files of the tools' own are created new and never through a
// link, and a child process is never waited on for ever.
#ifndef TERVALO_TOOL_OS_TOOL_OS_H_
#define TERVALO_TOOL_OS_TOOL_OS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tool_os {

// Whether file names follow Windows' rules here, beyond the common ones.
bool WindowsNames();

enum class ReadOutcome { kRead, kMissing, kNotRegular, kTooBig, kFailed };

struct FileRead {
  ReadOutcome outcome = ReadOutcome::kFailed;
  std::string bytes;
  std::string reason;  // for kFailed: the system's word
};

// The bytes of the regular file at `path`, when it holds at most `limit`;
// when it holds more (kTooBig), its first `limit`. It is opened without
// waiting, so that a FIFO or a device never blocks, and checked to be a
// regular file before a byte is read.
FileRead ReadRegularFile(const std::string& path, size_t limit);

// The first `limit` bytes of `path` ("-": standard input), a pipe, FIFO or
// device as well as a file, or nothing with `*error` saying why they cannot
// be read. A FIFO with no writer reads as empty at once instead of waiting
// for one; an input left non-blocking is waited on.
std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error);

// A file this program makes for itself: created new, so that nothing that
// stands at its name, a planted link included, is opened or followed.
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

// A file created new at `prefix` followed by a suffix no other process has.
std::unique_ptr<NewFile> CreateUniqueFile(const std::string& prefix, std::string* error);

struct ChildOutcome {
  enum class End {
    kNotStarted,   // `error` says why
    kExited,       // `status` is its exit status
    kSignalled,    // `status` is the signal that ended it
    kTimedOut,     // it ran past its time and was stopped
    kInterrupted,  // the user interrupted this program, and the child was stopped
  };
  End end = End::kNotStarted;
  int status = 0;
  std::string error;
  std::string output;  // its standard output, the first kOutputLimit bytes
};

constexpr size_t kOutputLimit = 65536;

// Runs `program` (an absolute path) with the one argument `argument` in
// `directory`, in a process group of its own, so that the terminal's
// interrupts reach only this program, with standard input empty, standard
// output collected and standard error ours. Waits for the child's exit, at
// most `timeout_ms`; after an interrupt of this program (CatchInterrupts)
// at most one more second, so that a file in progress is finished. A child
// still running then is killed with its group; so is whatever of its group
// outlives it.
ChildOutcome RunChild(const std::string& program, const std::string& argument,
                      const std::string& directory, int timeout_ms);

// Whether `path` itself, a link not followed, belongs to the user this
// program runs as; in a shared folder, what another user left there is not
// taken for this program's own.
bool OwnedByThisUser(const std::string& path);

// The folder that holds this program.
std::string ProgramFolder();
// `name` on PATH, a relative entry taken from `start_folder`; empty when it
// is not there. Names are given without the platform's suffix.
std::string FindOnPath(const std::string& name, const std::string& start_folder);
std::string ExecutableName(const std::string& name);
// Why `path` cannot be run as a program ("it is a folder"), or empty.
std::string ProgramProblem(const std::string& path);

// A lock held on a folder for as long as the object lives; one holder at a
// time, across processes. The lock file is removed when it is released.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};
// The lock on `folder`, whose lock file is `name` in it; or null with
// `*in_use` set when another process holds it, or null with `*error` set
// when it cannot be taken. `*stale` is set when a lock that a killed run
// left was found and taken over.
std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name,
                                       bool* in_use, bool* stale, std::string* error);

// A new folder in `parent` named `prefix` and a unique suffix, that only
// this user may enter; empty on failure.
std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error);

enum class Placement { kPlaced, kExists, kNoSpace, kFailed };

// Moves `from` to `to` in one step on the same file system. Without
// `replace`, a file at `to` is never replaced (kExists).
Placement PlaceFile(const std::string& from, const std::string& to, bool replace,
                    std::string* error);

// A write to a closed pipe or past the file-size limit fails as a write,
// with its cause, instead of ending the process.
void IgnoreBrokenWrites();

// From here on an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C,
// Ctrl-Break and closing the console) is noted instead of ending the
// process. The signal noted (2 for SIGINT, 15 for SIGTERM, 1 for SIGHUP or
// the closed console), or 0.
void CatchInterrupts();
int InterruptSignal();

bool StandardErrorIsTerminal();

}  // namespace tool_os

#endif  // TERVALO_TOOL_OS_TOOL_OS_H_
