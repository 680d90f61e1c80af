// The verdicts of tervalo-run: what one run of a solution on one test gave,
// told from the run's outcome, its output and, with a checker, the
// checker's; and the verdicts a setter expects of a solution.
#ifndef TERVALO_TOOLS_RUN_VERDICT_H_
#define TERVALO_TOOLS_RUN_VERDICT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/run/runner.h"

namespace run {

// In the order in which they apply: the first that does is the verdict.
// kCF is the checker's failure, not the solution's.
enum class Verdict { kTLE, kMLE, kOLE, kRE, kNOOUT, kWA, kAC, kCF };
inline constexpr int kVerdictCount = 8;

// "TLE", "AC", ...; and the verdict so named, or nothing.
const char* VerdictName(Verdict verdict);
std::optional<Verdict> VerdictNamed(std::string_view name);

// Two notes of one cell as one, `first` before `then`, either of which may
// be empty.
std::string JoinedNotes(const std::string& first, const std::string& then);

// What one run of a solution on one test gave.
struct Cell {
  Verdict verdict = Verdict::kAC;
  std::string note;      // what happened, where the verdict alone does not say: "SIGSEGV", ...
  int64_t cpu_ms = -1;   // -1: not measured
  int64_t wall_ms = -1;  // -1: not run
  int64_t peak_memory_bytes = -1;
};

// The verdict of the run itself, before its output is looked at: TLE, MLE,
// OLE or RE, with `*note` saying more (the signal, the status in the
// system's words, and after them a process left running); nothing when it ended with
// status 0 within its limits. A run that did not start, or was
// interrupted, is no verdict: the caller tells those apart first.
std::optional<Verdict> RunVerdict(const RunOutcome& outcome, std::string* note);

// The verdict a checker's run gives: AC for status 0, WA for 1 or 2, CF for
// any other status, a signal, a limit or a run that did not start, with
// `*note` saying which.
Verdict CheckerVerdict(const RunOutcome& outcome, std::string* note);

// The verdicts expected of a solution: AC alone, or a set of the others.
struct Expectation {
  unsigned verdicts = 1u << static_cast<int>(Verdict::kAC);  // a bit per Verdict
  bool Expects(Verdict verdict) const { return (verdicts >> static_cast<int>(verdict) & 1u) != 0; }
  bool ExpectsAccepted() const { return Expects(Verdict::kAC); }
};

// The expectation `text` names: "AC", one or more of TLE, MLE, OLE, RE,
// NOOUT and WA joined by commas, or "FAIL" for all of those; nothing with
// `*error` for anything else.
std::optional<Expectation> ParseExpectation(std::string_view text, std::string* error);

// "AC", "WA", "WA,TLE", "FAIL".
std::string ExpectationText(const Expectation& expectation);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_VERDICT_H_
