// The verdict of a run from its outcome, a checker's verdict, and the
// verdicts a setter expects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/run/runner.h"
#include "tools/run/verdict.h"

namespace {

using End = run::RunOutcome::End;
using Limit = run::RunOutcome::Limit;
using run::Verdict;

// Only these three fields are set; a test that needs others sets them on the result.
run::RunOutcome Outcome(End end, int status = 0, Limit limit = Limit::kNone) {
  run::RunOutcome outcome;
  outcome.end = end;
  outcome.status = status;
  outcome.limit = limit;
  return outcome;
}

// The first row is the only one without a verdict: an exit with status 0 settles nothing by
// itself. A CPU limit and a wall-clock limit both give kTLE, and only the note tells them apart.
TEST(RunVerdict, TheFirstThatAppliesWithWhatHappened) {
  const struct {
    run::RunOutcome outcome;
    std::optional<Verdict> verdict;
    std::string note;
  } cases[] = {
      {Outcome(End::kExited, 0), std::nullopt, ""},
      {Outcome(End::kLimit, 0, Limit::kCpuTime), Verdict::kTLE, ""},
      {Outcome(End::kLimit, 0, Limit::kWallTime), Verdict::kTLE, "stopped on the clock"},
      {Outcome(End::kLimit, 0, Limit::kMemory), Verdict::kMLE, ""},
      {Outcome(End::kLimit, 0, Limit::kOutput), Verdict::kOLE, ""},
      {Outcome(End::kExited, 3), Verdict::kRE, "status 3"},
      {Outcome(End::kSignalled, 11), Verdict::kRE, "SIGSEGV"},
      {Outcome(End::kSignalled, 6), Verdict::kRE, "SIGABRT"},
      {Outcome(End::kSentASignal, 6), Verdict::kRE, "it sent tervalo-run SIGABRT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // The note starts empty for each case, so text from an earlier one cannot satisfy the check
    // below.
    std::string note;
    EXPECT_EQ(run::RunVerdict(c.outcome, &note), c.verdict);
    EXPECT_EQ(note, c.note);
  }
}

// What a run left running is said after what its end says.
TEST(RunVerdict, AProcessLeftIsSaidAfterTheNoteOfItsEnd) {
  const struct {
    run::RunOutcome outcome;
    // True only in the wall-clock case, whose note shows the order: the end, the process that did
    // not end when killed, then the process left.
    bool left_running;
    std::optional<Verdict> verdict;
    std::string note;
  } cases[] = {
      {Outcome(End::kExited, 0), false, std::nullopt, "it left a process running, which was stopped"},
      {Outcome(End::kExited, 3), false, Verdict::kRE, "status 3; it left a process running, which was stopped"},
      {Outcome(End::kLimit, 0, Limit::kWallTime), true, Verdict::kTLE,
       "stopped on the clock; a process it started did not end when killed; it left a process running, which was "
       "stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    run::RunOutcome outcome = c.outcome;
    outcome.left_processes = true;
    outcome.left_running = c.left_running;
    std::string note;
    EXPECT_EQ(run::RunVerdict(outcome, &note), c.verdict);
    EXPECT_EQ(note, c.note);
  }
}

// Each row has a verdict, so the field is not optional. What is kTLE for a run, Limit::kWallTime,
// is kCF here: a checker's trouble is not charged to the solution. The kNotStarted note stops
// after the colon because Outcome sets no reason.
TEST(CheckerVerdict, ZeroAcceptsOneOrTwoRejectAnythingElseIsItsFailure) {
  const struct {
    run::RunOutcome outcome;
    Verdict verdict;
    std::string note;
  } cases[] = {
      {Outcome(End::kExited, 0), Verdict::kAC, ""},
      {Outcome(End::kExited, 1), Verdict::kWA, ""},
      {Outcome(End::kExited, 2), Verdict::kWA, ""},
      {Outcome(End::kExited, 3), Verdict::kCF, "the checker ended with status 3"},
      {Outcome(End::kSignalled, 6), Verdict::kCF, "the checker ended by SIGABRT"},
      {Outcome(End::kLimit, 0, Limit::kWallTime), Verdict::kCF, "the checker ran past its time on the clock"},
      {Outcome(End::kNotStarted), Verdict::kCF, "the checker did not start: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::string note;
    EXPECT_EQ(run::CheckerVerdict(c.outcome, &note), c.verdict);
    EXPECT_EQ(note, c.note);
  }
}

// A run that did not start names its program once, however the system's
// layer worded its reason.
TEST(StartFailure, NamesTheProgramOnceWithItsRole) {
  // The first two errors already begin with `cannot run /s/a`, so only the role is put in before
  // the path. The third speaks of another file, so a whole clause about the program goes in front
  // of it.
  const struct {
    std::string error;
    std::string said;
  } cases[] = {
      {"cannot run /s/a: No such file or directory", "cannot run the solution /s/a: No such file or directory"},
      {"cannot run /s/a on a core of its own: 4 physical cores are this program's",
       "cannot run the solution /s/a on a core of its own: 4 physical cores are this program's"},
      {"cannot make /t/run-1.out: Permission denied",
       "cannot run the solution /s/a: cannot make /t/run-1.out: "
       "Permission denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(run::StartFailure("solution", "/s/a", c.error), c.said);
}

// The text shown is normalised: `WA,TLE` comes back as `TLE,WA`, and the list of six comes back as
// `FAIL`. Names are case-sensitive, and the trailing comma in `WA,` leaves an empty name, refused
// just as an empty text is.
TEST(Expectation, NamesAndTheirMisuses) {
  const struct {
    const char* text;
    const char* shown;  // null: refused
    const char* said;
  } cases[] = {
      {"AC", "AC", ""},
      {"WA", "WA", ""},
      {"WA,TLE", "TLE,WA", ""},
      {"FAIL", "FAIL", ""},
      {"TLE,MLE,OLE,RE,NOOUT,WA", "FAIL", ""},
      {"OK", nullptr, "unknown verdict \"OK\""},
      {"wa", nullptr, "unknown verdict \"wa\""},
      {"WA,", nullptr, "unknown verdict \"\""},
      {"", nullptr, "unknown verdict \"\""},
      {"AC,WA", nullptr, "AC is expected alone"},
      {"CF", nullptr, "CF is the checker's failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<run::Expectation> expected = run::ParseExpectation(c.text, &error);
    // This is an ASSERT because the comparison below needs a non-null `shown`, which holds only
    // once acceptance agrees with the table.
    ASSERT_EQ(expected.has_value(), c.shown != nullptr) << error;
    if (expected) {
      EXPECT_EQ(run::ExpectationText(*expected), c.shown);
    }
    // An empty `said` is contained in every string, so this holds only refusals to their wording.
    EXPECT_THAT(error, ::testing::HasSubstr(c.said));
  }
}

}  // namespace
