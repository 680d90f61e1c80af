// The runner on the tools' children (tools/os/child.h): each run a child in
// a job slot, with its words, its standard input from a file or empty, its
// standard output into a new file, its standard error discarded, and every
// limit of its request, which the OS layer enforces and measures.
#include <algorithm>
#include <deque>

#include "tools/os/child.h"
#include "tools/run/run_folders.h"
#include "tools/run/runner.h"

namespace run {
namespace {

tool_os::ChildCommand CommandOf(const RunRequest& request, bool own_core) {
  tool_os::ChildCommand command;
  command.words.push_back(request.program);
  command.words.insert(command.words.end(), request.arguments.begin(), request.arguments.end());
  command.directory = request.folder;
  command.input_file = request.input;
  command.output_file = request.output;
  command.discard_errors = true;
  command.own_core = own_core;
  const Limits& limits = request.limits;
  command.limits.wall_ms = limits.wall_ms;
  command.limits.cpu_ms = limits.cpu_ms;
  command.limits.memory_bytes = static_cast<int64_t>(limits.memory_bytes);
  command.limits.address_space_bytes = static_cast<int64_t>(limits.address_space_bytes);
  command.limits.output_bytes = static_cast<int64_t>(limits.output_bytes);
  // TERVALO.OUT is held as its standard output is: one byte past the
  // limit tells that it went past.
  if (limits.output_bytes > 0) {
    command.limits.file_bytes = static_cast<int64_t>(limits.output_bytes) + 1;
    command.watched_file = kOutputName;
  }
  return command;
}

RunOutcome::Limit LimitOf(tool_os::Limit limit) {
  switch (limit) {
    case tool_os::Limit::kCpuTime:
      return RunOutcome::Limit::kCpuTime;
    case tool_os::Limit::kMemory:
      return RunOutcome::Limit::kMemory;
    case tool_os::Limit::kOutput:
      return RunOutcome::Limit::kOutput;
    case tool_os::Limit::kNone:
      break;
  }
  return RunOutcome::Limit::kNone;
}

RunOutcome OutcomeOf(const tool_os::ChildOutcome& child) {
  using End = tool_os::ChildOutcome::End;
  RunOutcome outcome;
  outcome.status = child.status;
  outcome.left_running = child.left_running;
  outcome.left_processes = child.left_processes;
  outcome.cpu_ms = (child.cpu_time_us + 500) / 1000;
  outcome.wall_ms = (child.wall_time_us + 500) / 1000;
  outcome.peak_memory_bytes = child.peak_memory_bytes;
  switch (child.end) {
    case End::kNotStarted:
      outcome.error = child.error;
      break;
    case End::kExited:
      outcome.end = RunOutcome::End::kExited;
      break;
    case End::kSignalled:
      outcome.end = RunOutcome::End::kSignalled;
      break;
    case End::kTimedOut:
      outcome.end = RunOutcome::End::kLimit;
      outcome.limit = RunOutcome::Limit::kWallTime;
      break;
    case End::kOverLimit:
      outcome.end = RunOutcome::End::kLimit;
      outcome.limit = LimitOf(child.limit);
      break;
    case End::kInterrupted:
      outcome.end = RunOutcome::End::kInterrupted;
      break;
    case End::kSentASignal:
      outcome.end = RunOutcome::End::kSentASignal;
      break;
    case End::kLost:
      outcome.end = RunOutcome::End::kLost;
      break;
  }
  return outcome;
}

struct Slot {
  uint64_t id;
  std::unique_ptr<tool_os::Child> child;
};

class ChildRunner : public Runner {
 public:
  explicit ChildRunner(int slots)
      : slots_(std::clamp(slots, 1, tool_os::kMostChildren)), own_cores_(slots_ <= tool_os::DefaultJobSlots()) {}

  int Slots() const override { return slots_; }
  int Running() const override { return static_cast<int>(running_.size()); }

  void Start(uint64_t id, const RunRequest& request) override {
    Slot slot{id, std::make_unique<tool_os::Child>(CommandOf(request, own_cores_))};
    if (!slot.child->Running()) {
      done_.push_back({id, OutcomeOf(slot.child->Outcome())});
      return;
    }
    running_.push_back(std::move(slot));
  }

  std::optional<Finished> Wait() override {
    if (!done_.empty()) {
      Finished finished = std::move(done_.front());
      done_.pop_front();
      return finished;
    }
    std::vector<tool_os::Child*> children;
    for (const Slot& slot : running_) children.push_back(slot.child.get());
    tool_os::Child* const ended = tool_os::WaitForAny(children);
    if (ended == nullptr) return std::nullopt;
    const auto at =
        std::find_if(running_.begin(), running_.end(), [&](const Slot& s) { return s.child.get() == ended; });
    Finished finished{at->id, OutcomeOf(ended->Outcome())};
    running_.erase(at);
    return finished;
  }

 private:
  const int slots_;
  const bool own_cores_;  // each run on a core of its own: no more slots than cores
  std::vector<Slot> running_;
  std::deque<Finished> done_;  // runs that ended as they started
};

}  // namespace

std::unique_ptr<Runner> MakeRunner(int slots) { return std::make_unique<ChildRunner>(slots); }

}  // namespace run
