// The runner on the tools' children of today (tools/os/child.h): a wall
// clock deadline and one argument, standard input empty, standard output
// collected up to tool_os::kOutputLimit. It neither enforces nor measures
// CPU time, memory or the size of standard output, and gives no standard
// input from a file: Abilities() says so, and tervalo-run refuses what needs
// them before any run.
#include <algorithm>
#include <chrono>
#include <deque>

#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/run/runner.h"

namespace run {
namespace {

int64_t NowMs() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Slot {
  uint64_t id;
  std::unique_ptr<tool_os::Child> child;
  std::string output;  // where its standard output goes, or empty
  int64_t started_ms;
};

// Puts what the child wrote on its standard output in the file the request
// named: false, with `*error`, when it cannot be written.
bool WriteOutput(const std::string& path, const std::string& bytes, std::string* error) {
  const std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(path, error);
  return file && file->Write(bytes, error);
}

RunOutcome OutcomeOf(const tool_os::ChildOutcome& child, const Slot& slot) {
  using End = tool_os::ChildOutcome::End;
  RunOutcome outcome;
  outcome.wall_ms = NowMs() - slot.started_ms;
  outcome.status = child.status;
  outcome.left_running = child.left_running;
  switch (child.end) {
    case End::kNotStarted:
      outcome.error = child.error;
      return outcome;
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
    case End::kInterrupted:
      outcome.end = RunOutcome::End::kInterrupted;
      break;
    case End::kSentASignal:
      outcome.end = RunOutcome::End::kSentASignal;
      break;
    case End::kOverLimit:
      outcome.end = RunOutcome::End::kLimit;
      outcome.limit = child.limit == tool_os::Limit::kCpuTime  ? RunOutcome::Limit::kCpuTime
                      : child.limit == tool_os::Limit::kMemory ? RunOutcome::Limit::kMemory
                                                               : RunOutcome::Limit::kOutput;
      break;
  }
  // The child keeps the first kOutputLimit bytes: that many may have been
  // more, which is taken as past any limit.
  if (child.output.size() >= tool_os::kOutputLimit && outcome.end != RunOutcome::End::kLimit) {
    outcome.end = RunOutcome::End::kLimit;
    outcome.limit = RunOutcome::Limit::kOutput;
  }
  if (!slot.output.empty()) {
    std::string error;
    if (!WriteOutput(slot.output, child.output, &error)) {
      outcome.end = RunOutcome::End::kNotStarted;
      outcome.error = error;
    }
  }
  return outcome;
}

class ChildRunner : public Runner {
 public:
  explicit ChildRunner(int slots) : slots_(std::clamp(slots, 1, tool_os::kMostChildren)) {}

  int Slots() const override { return slots_; }
  int Running() const override { return static_cast<int>(running_.size()); }

  void Start(uint64_t id, const RunRequest& request) override {
    if (request.arguments.size() > 1 || !request.input.empty()) {
      RunOutcome refused;
      refused.error = "cannot run " + request.program + ": this build's runner passes one argument at most and " +
                      "gives no standard input";
      done_.push_back({id, refused});
      return;
    }
    const std::string argument = request.arguments.empty() ? "" : request.arguments[0];
    auto child =
        std::make_unique<tool_os::Child>(request.program, argument, request.folder,
                                         static_cast<int>(std::min<int64_t>(request.limits.wall_ms, INT32_MAX)));
    Slot slot{id, std::move(child), request.output, NowMs()};
    if (!slot.child->Running()) {
      done_.push_back({id, OutcomeOf(slot.child->Outcome(), slot)});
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
    Finished finished{at->id, OutcomeOf(ended->Outcome(), *at)};
    running_.erase(at);
    return finished;
  }

 private:
  const int slots_;
  std::vector<Slot> running_;
  std::deque<Finished> done_;  // runs that ended as they started
};

}  // namespace

RunnerAbilities Abilities() { return RunnerAbilities{}; }

std::unique_ptr<Runner> MakeRunner(int slots) { return std::make_unique<ChildRunner>(slots); }

}  // namespace run
