// The run of a child, the same on every system: its job slot, its wall
// time, the grace after an interrupt, the kill and the bounded reap at its
// end, how that end is classified, and the policy of the limits that each
// system watches, above the primitives of child_system.h.
#include "tools/os/child.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "tools/os/child_system.h"

namespace tool_os {

struct Child::State {
  child_system::ProcessPtr process;
  ChildOutcome outcome;
  ChildLimits limits;
  int slot = -1;
  int64_t started_ms = 0;
  int64_t deadline_ms = 0;
  bool grace = false;  // this program was interrupted: the deadline is a second away at most
  bool running = false;
};

namespace child_system {

int64_t NowMs() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Limit LimitPassed(const ChildLimits& limits, const Usage& usage) {
  if (limits.cpu_ms > 0 && usage.cpu_us > limits.cpu_ms * 1000) return Limit::kCpuTime;
  if (limits.memory_bytes > 0 && usage.memory_bytes > limits.memory_bytes) return Limit::kMemory;
  if (limits.output_bytes > 0 && usage.output_bytes > limits.output_bytes) return Limit::kOutput;
  if (limits.file_bytes > 0 && usage.file_bytes > limits.file_bytes) return Limit::kOutput;
  return Limit::kNone;
}

namespace {

// The shortest time between two looks at a run's use: memory can grow by
// some tens of megabytes meanwhile, and a look costs some microseconds.
constexpr int64_t kWatchMs = 5;

}  // namespace

int64_t NextWatchMs(const ChildLimits& limits, const Usage& usage, int cpus) {
  int64_t next = limits.memory_bytes > 0 || limits.output_bytes > 0 || limits.file_bytes > 0 ? kWatchMs : -1;
  if (limits.cpu_ms > 0) {
    // Its processes together spend at most `cpus` seconds of CPU time in a
    // second: none can pass the limit before then.
    const int64_t left_ms = limits.cpu_ms - usage.cpu_us / 1000;
    const int64_t soonest = std::max<int64_t>(kWatchMs, left_ms / std::max(1, cpus));
    next = next < 0 ? soonest : std::min(next, soonest);
  }
  return next;
}

}  // namespace child_system

namespace {

using child_system::NowMs;
using End = ChildOutcome::End;

// After an interrupt a child has this long to finish the file it makes.
constexpr int64_t kGraceMs = 1000;

// A child that does not end within this long of being killed is left.
constexpr int64_t kReapMs = 5000;

std::array<bool, kMostChildren> slot_taken{};

int FreeSlot() {
  for (int slot = 0; slot < kMostChildren; ++slot) {
    if (!slot_taken[slot]) return slot;
  }
  return -1;
}

// What ended by itself (or past a limit the system watches), as its exit
// tells, when no more than that came of its run.
void Classify(const child_system::Exit& exit, const ChildLimits& limits, ChildOutcome* outcome) {
  if (!exit.error.empty()) {
    outcome->end = End::kNotStarted;
    outcome->error = exit.error;
    return;
  }
  outcome->status = exit.status;
  outcome->limit = exit.limit != Limit::kNone ? exit.limit : child_system::LimitPassed(limits, exit.used);
  if (outcome->limit != Limit::kNone) {
    outcome->end = End::kOverLimit;
  } else if (exit.as_interrupted && InterruptSignal() != 0) {
    // Ended as an interrupt ends a program while this program was
    // interrupted too: the user's interrupt, not a failure of the child.
    outcome->end = End::kInterrupted;
  } else {
    outcome->end = exit.signalled ? End::kSignalled : End::kExited;
  }
}

// Ends the run of `state`'s child, which came to `end` (kNotStarted: it
// ended by itself, as its exit tells) with `status`.
void Finish(Child::State* state, End end, int status) {
  child_system::Process& process = *state->process;
  ChildOutcome& outcome = state->outcome;
  outcome.end = end;
  outcome.status = status;
  // Everything it started goes with it, in its group or out of it, before
  // its file is read, so that nothing it started can change that file
  // after.
  child_system::Kill(process);
  const int64_t reap_deadline = NowMs() + kReapMs;
  child_system::Exit exit;
  outcome.left_running = !child_system::Reap(process, reap_deadline, &exit);
  if (!child_system::KillLeft(process, reap_deadline)) outcome.left_running = true;
  child_system::Forget(process);
  slot_taken[state->slot] = false;
  state->running = false;
  // A child that ended within its time, whose end this program saw late
  // (a busy machine), ended by itself.
  if (end == End::kTimedOut && exit.ended_itself && exit.wall_us <= state->limits.wall_ms * 1000) {
    outcome.end = end = End::kNotStarted;
    outcome.status = 0;
  }
  outcome.left_processes = exit.left_processes;
  outcome.cpu_time_us = exit.used.cpu_us;
  outcome.peak_memory_bytes = exit.used.memory_bytes;
  outcome.wall_time_us = exit.wall_us > 0 ? exit.wall_us : (NowMs() - state->started_ms) * 1000;
  // A signal the child sent as it ended fails its run all the same.
  if (end == End::kNotStarted && child_system::SentSignal(process) != 0) {
    outcome.end = End::kSentASignal;
    outcome.status = child_system::SentSignal(process);
  }
  child_system::ReadRest(process);
  if (end == End::kNotStarted && exit.lost) {
    outcome.end = End::kLost;
    outcome.status = exit.status;
    return;
  }
  if (outcome.end != End::kNotStarted || outcome.left_running) return;
  Classify(exit, state->limits, &outcome);
}

// Whether the child of `state` has come to its end, which is then finished:
// it ended, went past a limit, sent an interrupt, or ran out of time.
bool Settled(Child::State* state) {
  if (child_system::Ended(*state->process)) {
    Finish(state, End::kNotStarted, 0);
    return true;
  }
  if (const int sent = child_system::SentSignal(*state->process); sent != 0) {
    Finish(state, End::kSentASignal, sent);
    return true;
  }
  if (InterruptSignal() != 0 && !state->grace) {
    state->grace = true;
    state->deadline_ms = std::min(state->deadline_ms, NowMs() + kGraceMs);
  }
  if (state->deadline_ms - NowMs() > 0) return false;
  Finish(state, state->grace ? End::kInterrupted : End::kTimedOut, 0);
  return true;
}

ChildCommand OneArgument(const std::string& program, const std::string& argument, const std::string& directory,
                         int timeout_ms) {
  ChildCommand command;
  command.words = {program, argument};
  command.directory = directory;
  command.limits.wall_ms = timeout_ms;
  return command;
}

}  // namespace

Child::Child(const ChildCommand& command) : state_(std::make_unique<State>()) {
  const std::string program = command.words.empty() ? std::string("nothing") : command.words[0];
  state_->slot = FreeSlot();
  if (state_->slot < 0) {
    state_->outcome.error =
        "cannot run " + program + ": " + std::to_string(kMostChildren) + " programs run already, the most at once";
    return;
  }
  if (command.words.empty()) {
    state_->outcome.error = "cannot run a command of no words";
    return;
  }
  state_->limits = command.limits;
  state_->started_ms = NowMs();
  state_->process = child_system::Start(command, state_->slot, &state_->outcome.output, &state_->outcome.error);
  if (!state_->process) return;
  slot_taken[state_->slot] = true;
  state_->running = true;
  state_->deadline_ms = state_->started_ms + command.limits.wall_ms;
}

Child::Child(const std::string& program, const std::string& argument, const std::string& directory, int timeout_ms)
    : Child(OneArgument(program, argument, directory, timeout_ms)) {}

Child::~Child() {
  if (state_->running) Finish(state_.get(), End::kTimedOut, 0);
}

bool Child::Running() const { return state_->running; }

const ChildOutcome& Child::Outcome() const { return state_->outcome; }

Child* WaitForAny(std::span<Child* const> children) {
  for (;;) {
    std::array<child_system::Process*, kMostChildren> waiting{};
    size_t count = 0;
    int64_t next_deadline = std::numeric_limits<int64_t>::max();
    for (Child* child : children) {
      if (child == nullptr || !child->Running()) continue;
      if (Settled(child->state_.get())) return child;
      if (count < waiting.size()) waiting[count++] = child->state_->process.get();
      next_deadline = std::min(next_deadline, child->state_->deadline_ms);
    }
    if (count == 0) return nullptr;
    child_system::WaitForEvents({waiting.data(), count}, std::max<int64_t>(0, next_deadline - NowMs()));
  }
}

ChildOutcome RunChild(const ChildCommand& command) {
  Child child(command);
  Child* const one[] = {&child};
  while (child.Running()) WaitForAny(one);
  return child.Outcome();
}

ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms) {
  return RunChild(OneArgument(program, argument, directory, timeout_ms));
}

}  // namespace tool_os
