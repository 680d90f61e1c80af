// The producer that runs the generator, paced by the clock.
#include <thread>

#include "generator/platform/platform.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/producer.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

// The generator's output is read as far as this: enough to show what is
// wrong with it, and to keep for inspection.
constexpr size_t kOutputPrefix = 4096;

// Paces the runs of the generator by the platform's clock, which the
// generator seeds from, so that no two runs share a seed: each run starts
// after the tick has moved past the seed of the one before, which its file
// tells, or, for a file no tick of the window explains, past the tick read
// once that run had ended, which is no earlier.
class TickPacer {
 public:
  void WaitForNewTick() const {
    if (!last_) return;
    while (static_cast<int32_t>(platform::TickCount() - *last_) <= 0) std::this_thread::yield();
  }
  void RunStarts() { before_ = platform::TickCount(); }
  void RunEnded() {
    after_ = platform::TickCount();
    last_ = after_;
  }
  // The tick of the run's file, searched from the tick before the run to
  // the one after it.
  std::optional<uint32_t> TickOf(const std::string& bytes) {
    const std::optional<uint32_t> tick = test_file::FindTick(bytes, before_, after_, kWindowLimit);
    if (tick) last_ = *tick;
    return tick;
  }
  uint32_t Before() const { return before_; }
  uint32_t After() const { return after_; }

 private:
  // A run takes a few ticks; a longer window means the clock jumped.
  static constexpr uint32_t kWindowLimit = 10000;
  uint32_t before_ = 0;
  uint32_t after_ = 0;
  std::optional<uint32_t> last_;
};

class GeneratorRunProducer : public Producer {
 public:
  GeneratorRunProducer(std::string generator, int tries, int timeout_seconds)
      : generator_(std::move(generator)), tries_(tries), timeout_seconds_(timeout_seconds) {}

  Made Make(const Slot& slot, int, RunFolders& folders) override {
    // Each run in a new folder, which holds nothing a run before it left.
    std::string reason;
    const std::string folder = folders.Next(&reason);
    if (folder.empty()) {
      Made made = Run(Ending::kNotStarted);
      made.reason = reason;
      return made;
    }
    pacer_.WaitForNewTick();
    pacer_.RunStarts();
    const tool_os::ChildOutcome child = RunIn(folder, std::to_string(slot.number), folders);
    pacer_.RunEnded();
    if (const std::optional<Made> ended = Ended(child)) return *ended;
    Made made = Run(Ending::kFile);
    made.path = tool_os::JoinPath(folder, "TERVALO.INP");
    const tool_os::FileRead file = tool_os::ReadRegularFile(made.path, kOutputPrefix);
    // Made again by the next run; what is placed is a copy of the bytes checked.
    tool_os::RemovePath(made.path);
    switch (file.outcome) {
      case tool_os::ReadOutcome::kMissing:
        return Run(Ending::kNoFile);
      case tool_os::ReadOutcome::kNotRegular:
        made.ending = Ending::kNotRegular;
        return made;
      case tool_os::ReadOutcome::kInUse:
      case tool_os::ReadOutcome::kFailed:
        made.ending = Ending::kUnreadable;
        made.reason = file.reason;
        return made;
      case tool_os::ReadOutcome::kRead:
      case tool_os::ReadOutcome::kTooBig:
        break;
    }
    made.bytes = file.bytes;
    made.tick = pacer_.TickOf(file.bytes);
    return made;
  }

  Repeat OnRepeat(int attempt) override { return attempt < tries_ ? Repeat::kTryAgain : Repeat::kGiveUp; }

 private:
  // Runs the generator in `folder` with `argument`, the folders of the runs
  // before removed while it runs.
  tool_os::ChildOutcome RunIn(const std::string& folder, const std::string& argument, RunFolders& folders) const {
    tool_os::Child child(generator_, argument, folder, timeout_seconds_ * 1000);
    folders.WhileARunGoesOn();
    tool_os::Child* const one[] = {&child};
    while (child.Running()) tool_os::WaitForAny(one);
    return child.Outcome();
  }

  // What a run that ended so gives, with the window of ticks it ran in.
  Made Run(Ending ending) const {
    Made made;
    made.ending = ending;
    made.program = generator_;
    made.before = pacer_.Before();
    made.after = pacer_.After();
    return made;
  }

  // How the child's run ended, when it gave no file to read.
  std::optional<Made> Ended(const tool_os::ChildOutcome& child) const {
    using End = tool_os::ChildOutcome::End;
    if (child.left_running) {
      return Run(child.end == End::kInterrupted ? Ending::kLeftRunningAfterInterrupt : Ending::kLeftRunning);
    }
    Made made = Run(Ending::kFile);
    switch (child.end) {
      case End::kNotStarted:
        made.ending = Ending::kNotStarted;
        made.reason = child.error;
        return made;
      case End::kInterrupted:
        return Run(Ending::kInterrupted);
      case End::kSentASignal:
        made.ending = Ending::kSentASignal;
        made.code = child.status;
        return made;
      case End::kOverLimit:  // no limit but the wall time is set
        made.ending = Ending::kOverLimit;
        return made;
      case End::kTimedOut:
        made.ending = Ending::kTimedOut;
        made.code = timeout_seconds_;
        return made;
      case End::kLost:  // its supervisor ended first: what it started may run
        return Run(Ending::kLeftRunning);
      case End::kSignalled:
      case End::kExited:
        if (child.end == End::kExited && child.status == 0) return std::nullopt;
        break;
    }
    made.ending = child.end == End::kSignalled ? Ending::kSignalled : Ending::kFailed;
    made.code = child.status;
    made.report = child.output;
    return made;
  }

  const std::string generator_;
  const int tries_;
  const int timeout_seconds_;
  TickPacer pacer_;
};

}  // namespace

std::unique_ptr<Producer> GeneratorRuns(const std::string& generator, int tries, int timeout_seconds) {
  return std::make_unique<GeneratorRunProducer>(generator, tries, timeout_seconds);
}

}  // namespace prepare
