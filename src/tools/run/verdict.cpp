/*
 * Turns the way a process ended into a verdict and a note, and turns sets of verdicts into text
 * and back. RunVerdict judges the end first and then appends what the run left behind;
 * CheckerVerdict reads a checker's end by its own rules. Both name signals through SignalText.
 * Parsing and printing share kNames and the bit that Bit derives from a verdict's enum value, so
 * the enum's order ties them all together.
 */
#include "tools/run/verdict.h"

#include <iterator>

#include "tools/os/child.h"

namespace run {
namespace {

// Indexed by the enum's value, so the names must stand in the order of Verdict: kWA is 5 and finds
// "WA".
constexpr const char* kNames[kVerdictCount] = {"TLE", "MLE", "OLE", "RE", "NOOUT", "WA", "AC", "CF"};

// Gives TLE 1, MLE 2 and so on up to WA 32, AC 64 and CF 128; the six bits of kFail add up to 63.
constexpr unsigned Bit(Verdict verdict) { return 1u << static_cast<int>(verdict); }

// FAIL: every verdict of a solution's own but AC.
constexpr unsigned kFail = Bit(Verdict::kTLE) | Bit(Verdict::kMLE) | Bit(Verdict::kOLE) | Bit(Verdict::kRE) |
                           Bit(Verdict::kNOOUT) | Bit(Verdict::kWA);

// The signals that end a run most often, by the numbers Linux gives them on
// every CPU the tools are built for; the rest as the tools' OS layer names
// them. Windows ends no program by a signal.
constexpr struct {
  int signal;
  const char* name;
} kSignals[] = {
    {4, "SIGILL"},   {5, "SIGTRAP"},  {6, "SIGABRT"},  {7, "SIGBUS"},   {8, "SIGFPE"},  {9, "SIGKILL"},
    {11, "SIGSEGV"}, {13, "SIGPIPE"}, {24, "SIGXCPU"}, {25, "SIGXFSZ"}, {31, "SIGSYS"},
};

std::string SignalText(int signal) {
  for (const auto& row : kSignals) {
    if (row.signal == signal) return row.name;
  }
  return tool_os::SignalName(signal);
}

const char* LimitText(RunOutcome::Limit limit) {
  switch (limit) {
    case RunOutcome::Limit::kCpuTime:
      return "past its CPU time";
    case RunOutcome::Limit::kWallTime:
      return "past its time on the clock";
    case RunOutcome::Limit::kMemory:
      return "past its memory";
    case RunOutcome::Limit::kOutput:
      return "past its output limit";
    case RunOutcome::Limit::kNone:
      break;
  }
  return "";
}

}  // namespace

const char* VerdictName(Verdict verdict) { return kNames[static_cast<int>(verdict)]; }

// The match is exact and case-sensitive: "wa" or an empty name gives nothing.
std::optional<Verdict> VerdictNamed(std::string_view name) {
  for (int i = 0; i < kVerdictCount; ++i) {
    if (name == kNames[i]) return static_cast<Verdict>(i);
  }
  return std::nullopt;
}

namespace {

// RunVerdict but for the processes its run left.
std::optional<Verdict> VerdictOfItsEnd(const RunOutcome& outcome, std::string* note) {
  switch (outcome.end) {
    case RunOutcome::End::kLimit:
      // A stop on the clock gets a note but still falls through to TLE, the verdict it shares with
      // a stop for CPU time; the note is what tells the two apart.
      if (outcome.limit == RunOutcome::Limit::kWallTime) *note = "stopped on the clock";
      if (outcome.limit == RunOutcome::Limit::kMemory) return Verdict::kMLE;
      if (outcome.limit == RunOutcome::Limit::kOutput) return Verdict::kOLE;
      return Verdict::kTLE;
    case RunOutcome::End::kSignalled:
      *note = SignalText(outcome.status);
      return Verdict::kRE;
    case RunOutcome::End::kSentASignal:
      *note = "it sent tervalo-run " + SignalText(outcome.status);
      return Verdict::kRE;
    case RunOutcome::End::kLost:
      *note = "its job slot's supervisor was ended" +
              (outcome.status != 0 ? " by " + SignalText(outcome.status) : std::string()) +
              " while it ran; what it started may still run";
      return Verdict::kRE;
    case RunOutcome::End::kExited:
      // Status 0 leaves the note untouched and reaches the nullopt below, so that the output
      // decides.
      if (outcome.status == 0) break;
      *note = "status " + tool_os::StatusText(outcome.status);
      return Verdict::kRE;
    case RunOutcome::End::kNotStarted:
    case RunOutcome::End::kInterrupted:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::string JoinedNotes(const std::string& first, const std::string& then) {
  // The separator appears just when both notes have text, so no note starts or ends with "; ".
  return first.empty() ? then : then.empty() ? first : first + "; " + then;
}

std::optional<Verdict> RunVerdict(const RunOutcome& outcome, std::string* note) {
  // The end of the run comes first because it assigns the note, while the lines below append to
  // it. A run that exits with 0 assigns nothing, so the caller's note should come in empty. Such a
  // run can return no verdict and still carry a note about a process it left.
  const std::optional<Verdict> verdict = VerdictOfItsEnd(outcome, note);
  if (outcome.left_running) *note = JoinedNotes(*note, "a process it started did not end when killed");
  if (outcome.left_processes) *note = JoinedNotes(*note, "it left a process running, which was stopped");
  return verdict;
}

Verdict CheckerVerdict(const RunOutcome& outcome, std::string* note) {
  // These three statuses are the checker's own answers and leave the note as it was; what gets
  // past this point is a failure of the checker and ends as CF.
  if (outcome.end == RunOutcome::End::kExited && (outcome.status == 0 || outcome.status == 1 || outcome.status == 2)) {
    return outcome.status == 0 ? Verdict::kAC : Verdict::kWA;
  }
  switch (outcome.end) {
    case RunOutcome::End::kNotStarted:
      *note = "the checker did not start: " + outcome.error;
      break;
    case RunOutcome::End::kExited:
      *note = "the checker ended with status " + tool_os::StatusText(outcome.status);
      break;
    case RunOutcome::End::kSignalled:
    case RunOutcome::End::kSentASignal:
      *note = "the checker ended by " + SignalText(outcome.status);
      break;
    case RunOutcome::End::kLimit:
      *note = std::string("the checker ran ") + LimitText(outcome.limit);
      break;
    case RunOutcome::End::kInterrupted:
      *note = "the checker was interrupted";
      break;
    case RunOutcome::End::kLost:
      *note = "the checker's job slot's supervisor was ended while it ran";
      break;
  }
  return Verdict::kCF;
}

std::optional<Expectation> ParseExpectation(std::string_view text, std::string* error) {
  Expectation expectation;
  if (text == "AC") return expectation;
  if (text == "FAIL") return Expectation{kFail};
  // The default holds the AC bit, which must go before the listed verdicts are added.
  expectation.verdicts = 0;
  // The bound is <= so that an empty name at the end is looked up and refused. For "WA," the first
  // turn leaves start at 3, the size, and the second finds an empty name; for "WA" start becomes
  // 3, past the size of 2, and the loop ends.
  for (size_t start = 0; start <= text.size();) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view name = text.substr(start, comma - start);
    start = comma + 1;
    const std::optional<Verdict> verdict = VerdictNamed(name);
    // "AC" and "FAIL" count just as the whole text: in a list AC is refused here, and FAIL is an
    // unknown verdict.
    if (!verdict || *verdict == Verdict::kCF || *verdict == Verdict::kAC) {
      *error = !verdict ? "unknown verdict \"" + std::string(name) +
                              "\": expect AC, FAIL, or some of TLE, MLE, OLE, RE, NOOUT and WA joined by commas"
               : *verdict == Verdict::kAC
                   ? std::string("AC is expected alone: a solution that passes every test")
                   : std::string("CF is the checker's failure, which no solution is expected to give");
      return std::nullopt;
    }
    // A repeated name sets the same bit again, so "WA,WA" equals "WA".
    expectation.verdicts |= Bit(*verdict);
  }
  return expectation;
}

std::string ExpectationText(const Expectation& expectation) {
  // The six failing verdicts listed one by one give the same bits, so they also print as "FAIL".
  if (expectation.verdicts == kFail) return "FAIL";
  std::string text;
  for (int i = 0; i < kVerdictCount; ++i) {
    // Names come out in enum order, whatever order was parsed: "WA,TLE" prints as "TLE,WA".
    if (!expectation.Expects(static_cast<Verdict>(i))) continue;
    if (!text.empty()) text += ',';
    text += kNames[i];
  }
  return text;
}

}  // namespace run
