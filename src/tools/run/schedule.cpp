/*
 * Words the message of a run that did not start, and drives a runner's slots by turns of filling
 * them and waiting for one run to end.
 */
#include "tools/run/schedule.h"

#include "tools/os/child.h"

namespace run {

std::string StartFailure(const std::string& role, const std::string& program, const std::string& error) {
  const std::string named = "cannot run " + program;
  // An error "cannot run /a/b: denied" for /a/b leaves ": denied"; one that starts otherwise is
  // appended whole after a colon.
  const std::string rest = error.compare(0, named.size(), named) == 0 ? error.substr(named.size()) : ": " + error;
  return "cannot run the " + role + " " + program + rest;
}

void Drive(Runner& runner, size_t count, const std::function<bool(size_t)>& start,
           const std::function<bool(const Runner::Finished&)>& finish) {
  size_t next = 0;
  // Once false it stays false, but the loop goes on until Wait gives nothing, so that runs already
  // started still reach `finish`.
  bool going = true;
  for (;;) {
    going = going && tool_os::InterruptSignal() == 0;
    while (going && next < count && runner.Running() < runner.Slots()) going = start(next++);
    const std::optional<Runner::Finished> finished = runner.Wait();
    if (!finished) {
      if (!going || next == count) return;
      continue;
    }
    if (!finish(*finished)) going = false;
  }
}

}  // namespace run
