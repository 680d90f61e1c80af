// How a file of the set is made: each way (a run of the generator at the
// clock, a tick, a manifest row, an extreme case) is a producer behind this
// interface, chosen once for each file when the set is planned. The loop of
// the batch checks, places and records what a producer gives, and never
// asks which producer it has.
#ifndef TERVALO_TOOLS_PREPARE_PRODUCER_H_
#define TERVALO_TOOLS_PREPARE_PRODUCER_H_

#include <cstdint>
#include <optional>
#include <string>

namespace prepare {

class Producer;

// One file of the set.
struct Slot {
  int number;
  std::string name;
  Producer* producer;
  bool replaces = false;  // a file of that name is there to replace
};

// What one try of a producer gives: a candidate file, or the end of the
// batch.
struct Made {
  int status = 0;      // not 0: the batch ends with this status, `reason` says why
  std::string reason;  // empty after an interrupt, which the batch reports
  std::string report;  // shown after the reason: the generator's own report
  std::string bytes;
  std::optional<uint32_t> tick;
  std::string no_tick;   // the warning when the file is kept without a tick
  std::string what;      // "the file of test 3", for a file not in the format
  bool inspect = false;  // such a file is kept for inspection
};

// What the batch does when a candidate repeats a file of the set.
enum class Repeat {
  kTryAgain,  // another try, counted as a rerun
  kKeep,      // place it all the same
  kLeaveOut,  // make no file for the slot; `why` is the warning
  kGiveUp,    // end the batch; `why` ends the message, " after 3 runs"
};

class Producer {
 public:
  virtual ~Producer() = default;
  // Try `attempt` (from 1) at the file of `slot`, made in `scratch`, the
  // batch's private folder.
  virtual Made Make(const Slot& slot, int attempt, const std::string& scratch) = 0;
  // The candidate of try `attempt` repeats the set's file at `holder`.
  virtual Repeat OnRepeat(const Slot& slot, int attempt, const std::string& holder, std::string* why) = 0;
  // Whether a valid file found in the folder may stand for the slot's.
  virtual bool Fits(const std::string&) const { return true; }
  // What the slot's file must be beyond valid, " of N = 1 with weight 100",
  // or empty.
  virtual std::string Requirement() const { return ""; }
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_PRODUCER_H_
