// The operating-system layer of tervalo-prepare and tervalo-check, their own
// beside the generator's platform layer: what they need beyond the standard
// library, with one implementation per platform: reading a file without
// waiting on a FIFO, child processes, a lock on a folder, a private scratch
// folder, placing a file without replacing another, interrupts and the
// terminal.
#ifndef TERVALO_TOOL_OS_TOOL_OS_H_
#define TERVALO_TOOL_OS_TOOL_OS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tool_os {

// The first `limit` bytes of the file at `path` ("-": standard input), or
// nothing with `*error` saying why they cannot be read. A FIFO with no
// writer reads as empty at once instead of waiting for one.
std::optional<std::string> ReadInput(const std::string& path, size_t limit, std::string* error);

struct ChildOutcome {
  bool started = false;
  std::string error;   // why it could not be started
  int status = -1;     // the exit status; 128 + the signal for a killed child
  std::string output;  // its standard output
};

// Runs `program` with the one argument `argument` in `directory`, its
// standard output collected, standard input empty and standard error ours.
// The child is kept out of the terminal's interrupts, so that a Ctrl-C lets
// it finish its file.
ChildOutcome RunChild(const std::string& program, const std::string& argument,
                      const std::string& directory);

// The folder that holds this program, and `name` found on PATH (empty when
// it is not there). Names are given without the platform's suffix.
std::string ProgramFolder();
std::string FindOnPath(const std::string& name);
std::string ExecutableName(const std::string& name);

// A lock held on a folder for as long as the object lives; one holder at a
// time, across processes. The lock file is removed when it is released.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};
// The lock on `folder`, or null with `*in_use` set when another process
// holds it, or null with `*error` set when it cannot be taken.
std::unique_ptr<FolderLock> LockFolder(const std::string& folder, bool* in_use, std::string* error);

// A new folder inside `parent` that no other process uses; empty on failure.
std::string MakeScratchFolder(const std::string& parent, std::string* error);

enum class Placement { kPlaced, kExists, kNoSpace, kFailed };

// Moves `from` to `to` in one step on the same file system. Without
// `replace`, a file at `to` is never replaced (kExists).
Placement PlaceFile(const std::string& from, const std::string& to, bool replace,
                    std::string* error);

// Ctrl-C and termination requests set a flag instead of ending the process.
void CatchInterrupts();
bool Interrupted();

bool StandardErrorIsTerminal();

}  // namespace tool_os

#endif  // TERVALO_TOOL_OS_TOOL_OS_H_
