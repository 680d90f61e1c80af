// How a file of the set is made: each way (a run of the generator at the
// clock, a tick, a manifest row, an extreme case) is a producer behind this
// interface, chosen once for each file when the set is planned, each in a
// file of its own. The loop of the batch checks, places and records what a
// producer gives, and never asks which producer it has. A producer says
// what happened; the batch says it in words.
#ifndef TERVALO_TOOLS_PREPARE_PRODUCER_H_
#define TERVALO_TOOLS_PREPARE_PRODUCER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace prepare {

class Producer;

// One file of the set.
struct Slot {
  int number;
  std::string name;
  Producer* producer;
  bool replaces = false;  // a file of that name is there to replace
};

// How one try of a producer ended: with a candidate file, or with the end
// of the batch. What each ending names is in the fields of Made.
enum class Ending {
  kFile,                       // the candidate `bytes`, the file of `tick` when that is known
  kInterrupted,                // the user interrupted the run, which was stopped
  kNotStarted,                 // the generator could not be run: `reason`
  kNoFile,                     // the generator ended well but wrote no TERVALO.INP
  kNotRegular,                 // the TERVALO.INP it wrote, `path`, is not a regular file
  kUnreadable,                 // that file, `path`, cannot be read: `reason`
  kLeftRunning,                // it did not end when it was killed, and is left running
  kLeftRunningAfterInterrupt,  // the same, killed for the user's interrupt
  kSentASignal,                // it sent this program the signal `code`, no user's interrupt
  kTimedOut,                   // it ran past its `code` seconds and was stopped
  kOverLimit,                  // it went past another limit of its run and was stopped
  kSignalled,                  // the signal `code` ended it; `report` is its output
  kFailed,                     // it exited with the status `code`; `report` is its output
  kNoSuchTick,                 // no tick within `code` of `tick` gives the slot's Case()
};

// What one try of a producer gives.
struct Made {
  Ending ending = Ending::kFile;
  std::string bytes;
  std::optional<uint32_t> tick;
  // The generator, when a run of it made the file or ended so; empty for a
  // file made in this process from a tick. A run's file is searched for
  // among the ticks from `before` to `after`, read just before and after
  // the run.
  std::string program;
  uint32_t before = 0;
  uint32_t after = 0;
  int code = 0;
  std::string path;
  std::string reason;
  std::string report;
};

// What the batch does when a candidate repeats a file of the set.
enum class Repeat {
  kTryAgain,  // another try, counted as a rerun
  kKeep,      // place it all the same
  kLeaveOut,  // make no file for the slot
  kGiveUp,    // end the batch
};

// The folders of the runs of a program, in the batch's private scratch
// folder: a new, empty one for each run, made once the run before it has
// ended, so that no run sees what one before it left.
class RunFolders {
 public:
  virtual ~RunFolders() = default;
  // The folder of the next run; empty with `*error` when none can be made.
  virtual std::string Next(std::string* error) = 0;
  // While a run goes on: the folders of the runs before it are removed,
  // off the time that the runs take one after another.
  virtual void WhileARunGoesOn() = 0;
};

class Producer {
 public:
  virtual ~Producer() = default;
  // Try `attempt` (from 1) at the file of `slot`; a run of a program takes
  // its folder from `folders`.
  virtual Made Make(const Slot& slot, int attempt, RunFolders& folders) = 0;
  // The candidate of try `attempt` repeats a file of the set.
  virtual Repeat OnRepeat(int attempt) = 0;
  // The case the slot's file must be beyond valid, "N = 1 with weight 100",
  // or null for any valid file.
  virtual const char* Case() const { return nullptr; }
  // Whether a valid file found in the folder may stand for the slot's.
  virtual bool Fits(const std::string&) const { return true; }
  // A file found in the folder stands for one of its slots, with `tick` on
  // record for it: a producer of ticks goes on after it.
  virtual void Keeps(std::optional<uint32_t>) {}
};

// Runs `generator` (an absolute path) with the slot's number in the scratch
// folder, paced by the clock so that no two runs share a seed, each run
// stopped after `timeout_seconds`; a repeat runs it again, up to `tries`
// runs.
std::unique_ptr<Producer> GeneratorRuns(const std::string& generator, int tries, int timeout_seconds);

// The files of the ticks `first`, `first` + 1, ..., one tick after another
// across the slots; a repeat takes the next tick, up to `tries` ticks. A
// kept file's tick from `first` on moves the next tick past it, so that a
// set resumed from its record goes on where it stopped.
std::unique_ptr<Producer> TickSequence(uint32_t first, int tries);

// The files of recorded ticks: the tick of each slot by its number, from 1.
// A repeat is kept: the record may hold one file twice.
std::unique_ptr<Producer> RecordedTicks(std::vector<uint32_t> ticks);

// Extreme case `which` (0 to kExtremeCount - 1): the first tick from `first`
// on whose file is that case and repeats no file of the set. Each case of
// N = 1 is one file, which a repeat leaves out.
std::unique_ptr<Producer> ExtremeCase(int which, uint32_t first);

// The file of `tick`, made in this process: what three of the producers
// give.
Made FileOfTick(uint32_t tick);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_PRODUCER_H_
