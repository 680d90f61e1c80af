// The operating-system layer of tervalo-prepare and tervalo-check, their own
// beside the generator's platform layer: what they need beyond the standard
// library, with one implementation per platform. Everything a path names is
// taken as possibly hostile: files are read without waiting and only when
// regular, files of the tools' own are created new and never through a
// link, and a child process is never waited on for ever.
#ifndef TERVALO_TOOLS_OS_TOOL_OS_H_
#define TERVALO_TOOLS_OS_TOOL_OS_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool_os {

// Whether file names follow Windows' rules here, beyond the common ones.
bool WindowsNames();

// Text crosses this layer as UTF-8 on Windows, where the layer takes and
// gives the system's UTF-16, and as the system's bytes elsewhere.

// The words of the command line after the program's name: `argv` on POSIX;
// on Windows the wide command line, split as the C run-time splits it.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// Standard output and standard error as the system wants them: on Windows a
// console gets the text as UTF-16 (WriteConsoleW), a file or pipe as UTF-8
// with CR LF line ends.
void SetUpStandardStreams();

// A path of this layer's text as the standard library's path, and back.
std::filesystem::path FsPath(const std::string& path);
std::string PathText(const std::filesystem::path& path);

// `name` in the folder `folder`, with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// `path` made absolute from the current folder (on Windows as Windows
// makes it: from the current folder of its drive for "Z:dir", . and ..
// resolved); and with its links and its . and .. resolved as far as it
// exists.
std::string AbsolutePath(const std::string& path);
std::string ResolvedPath(const std::string& path);

// Whether the file system of `folder` (or of the nearest folder above it
// that exists) takes names that differ only in case for one name; and
// `name` in the one case that such a file system compares.
bool IgnoresCase(const std::string& folder);
std::string CaseFolded(const std::string& name);

enum class FileKind { kMissing, kFile, kFolder, kOther };  // a link is kOther

// What `path` itself is, a link not followed.
FileKind KindOf(const std::string& path);

// Whether `a` and `b`, links followed, are one file or folder: the same
// device and inode on POSIX, the same volume and file index on Windows, so
// that no spelling of a path (a last / or ., a link, a bind mount) hides
// it. False when either is not there.
bool SameFile(const std::string& a, const std::string& b);

// Makes `path` and the folders above it that are missing; `*made` lists
// those it made, outermost first. False with `*error` saying why.
bool MakeFolders(const std::string& path, std::vector<std::string>* made, std::string* error);

// The names in `folder`, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

// Removes the file or empty folder `path`; false when it is not gone.
bool RemovePath(const std::string& path);
// Removes `path` and all it holds, nested to any depth, never following a
// link out of it; a folder in it that this user owns but may not empty
// (read-only) is made writable first, on Windows a read-only file of this
// user's too. On POSIX a folder that another file system is mounted on (a
// bind mount of the same one too), `path` itself included, is never
// entered: it stays, and so do the folders that hold it. False with
// `*error` naming what could not be removed and why.
bool RemoveTree(const std::string& path, std::string* error);

// Why a child process cannot write a file named `file` in the folder
// `folder`, a path that need not exist yet: on Windows a program's current
// folder and what it opens by name there are held to the system's short
// limit of a path. Empty when it can.
std::string ChildFolderProblem(const std::string& folder, const std::string& file);

// The files that the wildcards * and ? of `operand` match in the folder its
// last part is in, sorted, on Windows, where no shell expands them; empty
// when none matches. `operand` alone where it has no wildcard, and always
// on POSIX, whose shells expand them.
std::vector<std::string> FilesMatching(const std::string& operand);

// An exit status as the system shows it: on Windows a status of a crash as
// its hexadecimal code (0xC0000005), with its meaning where it is known.
std::string StatusText(int status);

// kInUse: another program holds the file open and shares no reading of it.
enum class ReadOutcome { kRead, kMissing, kNotRegular, kTooBig, kInUse, kFailed };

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

// Why this user cannot replace the file at `path` by a rename even where
// it may write the folder, or empty: on POSIX, a file in a folder with the
// sticky bit that neither this user nor the folder's owner owns (root may
// replace it all the same). Windows has no such folder.
std::string ReplaceProblem(const std::string& path);

struct ChildOutcome {
  enum class End {
    kNotStarted,   // `error` says why
    kExited,       // `status` is its exit status
    kSignalled,    // `status` is the signal that ended it
    kTimedOut,     // it ran past its time and was stopped
    kInterrupted,  // the user interrupted this program, and the child was stopped
    kSentASignal,  // it, a process of its group or one it started, sent
                   // this program the interrupt `status`, and was stopped:
                   // no user's interrupt
  };
  End end = End::kNotStarted;
  int status = 0;
  std::string error;
  std::string output;  // its standard output, the first kOutputLimit bytes
  // It did not end within a few seconds of being killed, and was left.
  bool left_running = false;
};

constexpr size_t kOutputLimit = 65536;

// Runs `program` (an absolute path) with the one argument `argument` in
// `directory`, in a process group of its own, so that the terminal's
// interrupts reach only this program, with standard input empty, standard
// output collected and standard error ours. Waits for the child's exit, at
// most `timeout_ms`; after an interrupt of this program (CatchInterrupts)
// at most one more second, so that a file in progress is finished; after an
// interrupt the child or its group sent, not at all. A child still running
// then is killed, itself and its group; so is whatever of its group
// outlives it, and on POSIX every process it started that is still there,
// in any group or session (this program is their subreaper), before this
// returns. The wait for a killed child is bounded too.
ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms);

// Whether `path` itself, a link not followed, belongs to the user this
// program runs as; in a shared folder, what another user left there is not
// taken for this program's own.
bool OwnedByThisUser(const std::string& path);

// Why a path must not be followed, or empty: on POSIX, a part of it, or of
// the path of a link met on the way, that is a link in a folder with the sticky bit that everyone may write, owned
// neither by this user nor by that folder's owner, as the kernel's
// protected_symlinks takes it: another user may have planted it there to
// lead this program into a folder of this user's. Windows has no such
// folder.
std::string PlantedLinkProblem(const std::string& path);

// The folder that holds this program.
std::string ProgramFolder();
// `name` on PATH, a relative entry taken from `start_folder`; empty when it
// is not there. Names are given without the platform's suffix. The current
// folder is never searched unless PATH names it.
std::string FindOnPath(const std::string& name, const std::string& start_folder);
std::string ExecutableName(const std::string& name);
// The program that `path` names as the system finds it: on Windows with
// ".exe" added to a name without an extension, unless only the name as
// given is there.
std::string ProgramNamed(const std::string& path);
// Why `path` cannot be run as a program ("it is a folder", "it is not a
// Windows program"), or empty.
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
std::unique_ptr<FolderLock> LockFolder(const std::string& folder, const std::string& name, bool* in_use, bool* stale,
                                       std::string* error);

// A new folder in `parent` named `prefix` and a unique suffix, that only
// this user may enter; empty on failure.
std::string MakeScratchFolder(const std::string& parent, const std::string& prefix, std::string* error);

enum class Placement { kPlaced, kExists, kNoSpace, kFailed };

// Moves `from` to `to` in one step on the same file system. Without
// `replace`, a file at `to` is never replaced (kExists).
Placement PlaceFile(const std::string& from, const std::string& to, bool replace, std::string* error);

// A write to a closed pipe or past the file-size limit fails as a write,
// with its cause, instead of ending the process.
void IgnoreBrokenWrites();

// From here on an interrupt (on POSIX each signal that ends a process by
// default but a fault: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1,
// the real-time signals and the rest; on Windows Ctrl-C, Ctrl-Break and
// closing the console) is noted instead of ending the process. The signal
// noted (2 for SIGINT, 15 for SIGTERM, 1 for SIGHUP or the closed console,
// and so on), or 0. One that the running child, its group or a process it
// started sent is not noted here: it ends the child's run. A stop of job
// control (SIGTSTP, SIGTTIN, SIGTTOU) that they send is ignored; a user's
// stops this program until it is continued.
void CatchInterrupts();
int InterruptSignal();

// "SIGTERM" for 15, as the system names its signals.
std::string SignalName(int signal);

bool StandardErrorIsTerminal();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_TOOL_OS_H_
