// The running of one program under test on one test: a solution, or the
// setter's checker, in a folder made for it, with its limits, told by its
// outcome; and the job slots that runs share, with the wait for the next
// one to end. The rest of tervalo-run sees the system only through this.
#ifndef TERVALO_TOOLS_RUN_RUNNER_H_
#define TERVALO_TOOLS_RUN_RUNNER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace run {

struct Limits {
  int64_t cpu_ms = 1000;                        // CPU time of its processes together
  int64_t wall_ms = 3000;                       // time on the clock
  uint64_t memory_bytes = uint64_t{256} << 20;  // peak resident size of its processes together
  uint64_t address_space_bytes = 0;             // a cap on each process's address space; 0: none
  uint64_t output_bytes = uint64_t{64} << 20;   // what its standard output may hold
};

// A run's standard error is discarded: what a program under test writes
// there is no one's to read, and a flood of it would reach the terminal.
struct RunRequest {
  std::string program;                 // an absolute path
  std::vector<std::string> arguments;  // after the program's name
  std::string folder;                  // its current folder, which exists
  std::string input;                   // the file on its standard input; empty: an empty one
  // The file its standard output goes to, made new (never through a link),
  // its size held to the output limit; empty: collected and dropped.
  std::string output;
  Limits limits;
};

struct RunOutcome {
  enum class End {
    kNotStarted,   // `error` says why
    kExited,       // `status` is its exit status
    kSignalled,    // `status` is the signal that ended it
    kLimit,        // it passed `limit` and was stopped
    kSentASignal,  // it sent this program the signal `status`, and was stopped
    kInterrupted,  // the user interrupted this program, and the run was stopped
    kLost,         // its job slot's supervisor was ended (by the signal `status`,
                   // 0: it exited) before the run's end was known
  };
  enum class Limit { kNone, kCpuTime, kWallTime, kMemory, kOutput };
  End end = End::kNotStarted;
  Limit limit = Limit::kNone;
  int status = 0;
  std::string error;    // why it did not start, as the system's layer says it
  int64_t cpu_ms = -1;  // -1: not measured
  int64_t wall_ms = 0;
  int64_t peak_memory_bytes = -1;  // -1: not measured
  bool left_processes = false;     // it left processes, which were stopped with it
  bool left_running = false;       // one of them did not end when it was killed
};

// Runs in job slots. A run's id is the caller's own, given back when it ends.
class Runner {
 public:
  struct Finished {
    uint64_t id;
    RunOutcome outcome;
  };

  // Stops every run that has not ended, and all that it started.
  virtual ~Runner() = default;

  // How many runs go side by side, and how many run now.
  virtual int Slots() const = 0;
  virtual int Running() const = 0;

  // Starts `request` as run `id` in a free slot: Running() < Slots(). A run
  // that cannot start ends at once, and the next Wait gives it, kNotStarted.
  virtual void Start(uint64_t id, const RunRequest& request) = 0;

  // Waits until a run ends, and gives it; nothing when none runs. After an
  // interrupt of this program each run has a second at most to end.
  virtual std::optional<Finished> Wait() = 0;
};

// The message of a run of `program`, the `role` ("solution", "checker"),
// that did not start for `error`: the program named once, with its role,
// however the error names it.
std::string StartFailure(const std::string& role, const std::string& program, const std::string& error);

// The runner of this build with `slots` job slots (at most
// tool_os::kMostChildren): each run a child of the tools' OS layer, its
// limits enforced and what it used measured; each held to a physical core
// of its own when there are no more slots than this program has cores.
// The slots are best made ready at the start (tool_os::PrepareJobSlots).
std::unique_ptr<Runner> MakeRunner(int slots);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_RUNNER_H_
