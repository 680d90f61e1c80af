// The run of a child, the same on every system: its deadline, the grace
// after an interrupt, the kill and the bounded reap at its end, and how that
// end is classified, above the primitives of child_system.h.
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

}  // namespace child_system

namespace {

using child_system::NowMs;
using End = ChildOutcome::End;

// After an interrupt a child has this long to finish the file it makes.
constexpr int64_t kGraceMs = 1000;

// A child that does not end within this long of being killed is left.
constexpr int64_t kReapMs = 5000;

int running_children = 0;

// Ends the run of `state`'s child, which came to `end` (kNotStarted: it
// ended by itself, as its status tells) with `status`.
void Finish(Child::State* state, End end, int status) {
  child_system::Process& process = *state->process;
  ChildOutcome& outcome = state->outcome;
  outcome.end = end;
  outcome.status = status;
  // The group goes with the child: a child of the child that still holds
  // the pipe, or all of it when it ran too long; and the child itself, which
  // may have left its group; then whatever it left elsewhere, before its
  // file is read, so that nothing it started can change that file after.
  child_system::Kill(process);
  const int64_t reap_deadline = NowMs() + kReapMs;
  child_system::Exit exit;
  outcome.left_running = !child_system::Reap(process, reap_deadline, &exit);
  if (!child_system::KillLeft(process, reap_deadline)) outcome.left_running = true;
  child_system::Forget(process);
  state->running = false;
  --running_children;
  // A signal the child sent as it ended fails its run all the same.
  if (end == End::kNotStarted && child_system::SentSignal(process) != 0) {
    outcome.end = End::kSentASignal;
    outcome.status = child_system::SentSignal(process);
  }
  child_system::ReadRest(process);
  if (outcome.end != End::kNotStarted || outcome.left_running) return;
  // Ended as an interrupt ends a program while this program was interrupted
  // too: the user's interrupt, not a failure of the child.
  if (exit.as_interrupted && InterruptSignal() != 0) {
    outcome.end = End::kInterrupted;
  } else {
    outcome.end = exit.signalled ? End::kSignalled : End::kExited;
  }
  outcome.status = exit.status;
}

// Whether the child of `state` has come to its end, which is then finished:
// it ended, sent an interrupt, or ran out of time.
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

}  // namespace

Child::Child(const std::string& program, const std::string& argument, const std::string& directory, int timeout_ms)
    : state_(std::make_unique<State>()) {
  if (running_children >= kMostChildren) {
    state_->outcome.error =
        "cannot run " + program + ": " + std::to_string(kMostChildren) + " programs run already, the most at once";
    return;
  }
  state_->process = child_system::Start(program, argument, directory, &state_->outcome.output, &state_->outcome.error);
  if (!state_->process) return;
  ++running_children;
  state_->running = true;
  state_->deadline_ms = NowMs() + timeout_ms;
}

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

ChildOutcome RunChild(const std::string& program, const std::string& argument, const std::string& directory,
                      int timeout_ms) {
  Child child(program, argument, directory, timeout_ms);
  Child* const one[] = {&child};
  while (child.Running()) WaitForAny(one);
  return child.Outcome();
}

}  // namespace tool_os
