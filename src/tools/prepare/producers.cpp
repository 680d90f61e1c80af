#include "tools/prepare/producers.h"

#include <thread>

#include "generator/platform/platform.h"
#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/options.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

// The generator's report, its CR LF line ends made the stream's own and
// nothing else in it able to move the terminal.
std::string TextLines(std::string report) {
  for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos;) report.erase(at, 1);
  return tool_cli::Escaped(report, true);
}

// The generator's output is read as far as this: enough to show what is
// wrong with it, and to keep for inspection.
constexpr size_t kOutputPrefix = 4096;

Made Failure(int status, const std::string& reason) {
  Made made;
  made.status = status;
  made.reason = reason;
  return made;
}

// A file made in this process from a tick.
Made FileOfTick(uint32_t tick, const Slot& slot) {
  Made made;
  made.bytes = test_file::Render(tick);
  made.tick = tick;
  made.what = "the file made for " + slot.name;
  return made;
}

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

  Made Make(const Slot& slot, int, const std::string& scratch) override {
    const std::string test = std::to_string(slot.number);
    pacer_.WaitForNewTick();
    pacer_.RunStarts();
    const tool_os::ChildOutcome child = tool_os::RunChild(generator_, test, scratch, timeout_seconds_ * 1000);
    pacer_.RunEnded();
    if (const std::optional<Made> ended = Ended(child, test)) return *ended;
    const std::string path = tool_os::JoinPath(scratch, "TERVALO.INP");
    const tool_os::FileRead file = tool_os::ReadRegularFile(path, kOutputPrefix);
    // Made again by the next run; what is placed is a copy of the bytes checked.
    tool_os::RemovePath(path);
    switch (file.outcome) {
      case tool_os::ReadOutcome::kMissing:
        return Failure(1, generator_ + " wrote no TERVALO.INP for test " + test);
      case tool_os::ReadOutcome::kNotRegular:
        return Failure(1, "the TERVALO.INP that " + generator_ + " made for test " + test + ", " + path +
                              ", is not a regular file");
      case tool_os::ReadOutcome::kInUse:
      case tool_os::ReadOutcome::kFailed:
        return Failure(1, "cannot read " + path + ": " + file.reason);
      case tool_os::ReadOutcome::kRead:
      case tool_os::ReadOutcome::kTooBig:
        break;
    }
    Made made;
    made.bytes = file.bytes;
    made.tick = pacer_.TickOf(file.bytes);
    made.no_tick = "no tick from " + std::to_string(pacer_.Before()) + " to " + std::to_string(pacer_.After()) +
                   " makes the file of test " + test + "; it is kept without one";
    made.what = "the file of test " + test;
    made.inspect = true;
    return made;
  }

  Repeat OnRepeat(const Slot&, int attempt, const std::string&, std::string* why) override {
    if (attempt < tries_) return Repeat::kTryAgain;
    *why = " after " + std::to_string(attempt) + " runs";
    return Repeat::kGiveUp;
  }

 private:
  // The run of the child, when it gave no file: why, and the status the
  // batch ends with.
  std::optional<Made> Ended(const tool_os::ChildOutcome& child, const std::string& test) const {
    using End = tool_os::ChildOutcome::End;
    const std::string removed = "; what it wrote is removed with the scratch folder";
    const int interrupted = 128 + tool_os::InterruptSignal();
    if (child.left_running) {
      return Failure(child.end == End::kInterrupted ? interrupted : 1,
                     generator_ + " did not end on test " + test + " when it was killed, and is left running");
    }
    switch (child.end) {
      case End::kNotStarted:
        return Failure(1, child.error);
      case End::kInterrupted:
        return Failure(interrupted, "");
      case End::kSentASignal:
        return Failure(1, "the generator sent " + tool_os::SignalName(child.status) + " to tervalo-prepare on test " +
                              test + ", and a generator's signal is no user's interrupt: " + generator_ +
                              " was stopped and the run failed" + removed);
      case End::kOverLimit:  // no limit but the wall time is set
        return Failure(1, generator_ + " went past a limit on test " + test + " and was stopped" + removed);
      case End::kTimedOut:
        return Failure(1, generator_ + " did not end within " + std::to_string(timeout_seconds_) + " s on test " +
                              test + " and was stopped" + removed + " (--timeout gives it longer)");
      case End::kSignalled:
      case End::kExited:
        if (child.end == End::kExited && child.status == 0) return std::nullopt;
        break;
    }
    const std::string ending = child.end == End::kSignalled
                                   ? " was ended by signal " + std::to_string(child.status) + " on test " + test
                                   : " failed on test " + test + " with status " + tool_os::StatusText(child.status);
    Made made = Failure(1, generator_ + ending + removed + (child.output.empty() ? "" : "; its report:"));
    made.report = TextLines(child.output);
    return made;
  }

  const std::string generator_;
  const int tries_;
  const int timeout_seconds_;
  TickPacer pacer_;
};

class TickSequenceProducer : public Producer {
 public:
  TickSequenceProducer(uint32_t first, int tries) : next_(first), tries_(tries) {}

  Made Make(const Slot& slot, int, const std::string&) override { return FileOfTick(next_++, slot); }

  Repeat OnRepeat(const Slot&, int attempt, const std::string&, std::string* why) override {
    if (attempt < tries_) return Repeat::kTryAgain;
    *why = " at tick " + std::to_string(next_ - 1) + ", after " + std::to_string(attempt) + " ticks";
    return Repeat::kGiveUp;
  }

 private:
  uint32_t next_;
  const int tries_;
};

class RecordedTickProducer : public Producer {
 public:
  explicit RecordedTickProducer(std::vector<uint32_t> ticks) : ticks_(std::move(ticks)) {}

  Made Make(const Slot& slot, int, const std::string&) override {
    return FileOfTick(ticks_[static_cast<size_t>(slot.number - 1)], slot);
  }

  // The record may hold one file twice; it is rebuilt as it is.
  Repeat OnRepeat(const Slot&, int, const std::string&, std::string*) override { return Repeat::kKeep; }

 private:
  const std::vector<uint32_t> ticks_;
};

// What a random draw rarely gives, in the order of the files after the
// random ones.
struct Extreme {
  const char* what;
  bool (*is)(const std::string& bytes);
};

constexpr Extreme kExtremes[kExtremeCount] = {
    {"N = 1 with weight 100", [](const std::string& b) { return b == "1\r\n100 "; }},
    {"N = 1 with weight 200", [](const std::string& b) { return b == "1\r\n200 "; }},
    {"N = 100", [](const std::string& b) { return b.compare(0, 5, "100\r\n") == 0; }},
};

// Beyond this many ticks from the first, an extreme case is given up on: each
// turns up about once in 200 ticks.
constexpr uint32_t kExtremeSearchLimit = 10000000;

class ExtremeCaseProducer : public Producer {
 public:
  ExtremeCaseProducer(int which, uint32_t first) : which_(which), case_(kExtremes[which]), first_(first) {}

  Made Make(const Slot& slot, int attempt, const std::string&) override {
    if (attempt == 1) step_ = 0;
    for (; step_ < kExtremeSearchLimit; ++step_) {
      const uint32_t tick = first_ + step_;
      if (!case_.is(test_file::Render(tick))) continue;
      ++step_;
      return FileOfTick(tick, slot);
    }
    return Failure(1, "no tick within " + std::to_string(kExtremeSearchLimit) + " of " + std::to_string(first_) +
                          " gives " + case_.what);
  }

  Repeat OnRepeat(const Slot& slot, int, const std::string& holder, std::string* why) override {
    // Only one file is each case of N = 1, and the set has it already.
    if (which_ >= 2) return Repeat::kTryAgain;
    *why = holder + " already holds " + case_.what + "; " + slot.name + " is left out";
    return Repeat::kLeaveOut;
  }

  bool Fits(const std::string& bytes) const override { return case_.is(bytes); }
  std::string Requirement() const override { return std::string(" of ") + case_.what; }

 private:
  const int which_;
  const Extreme& case_;
  const uint32_t first_;
  uint32_t step_ = 0;
};

}  // namespace

std::unique_ptr<Producer> GeneratorRuns(const std::string& generator, int tries, int timeout_seconds) {
  return std::make_unique<GeneratorRunProducer>(generator, tries, timeout_seconds);
}

std::unique_ptr<Producer> TickSequence(uint32_t first, int tries) {
  return std::make_unique<TickSequenceProducer>(first, tries);
}

std::unique_ptr<Producer> RecordedTicks(std::vector<uint32_t> ticks) {
  return std::make_unique<RecordedTickProducer>(std::move(ticks));
}

std::unique_ptr<Producer> ExtremeCase(int which, uint32_t first) {
  return std::make_unique<ExtremeCaseProducer>(which, first);
}

}  // namespace prepare
