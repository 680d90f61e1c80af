/*
 * Draws from the grid of verdicts what it says about the solutions and the tests, and words it as
 * lines of text. Summarize comes first: it decides for each solution whether its expectation was
 * met, finds the tests that kill nothing, and picks a small set of tests that kills all that can
 * be killed. SolutionLine and KillLines then take that Summary with the same Results, because it
 * refers to tests and solutions by position. A checker's failure counts neither for nor against a
 * solution throughout.
 */
#include "tools/run/summary.h"

#include <algorithm>
#include <utility>

namespace run {
namespace {

// A solution expected to be accepted needs AC in each judged cell. One expected to fail may have
// AC and its expected verdicts, and needs at least one of the latter: if only WA is expected, AC
// WA CF is met, while AC AC and WA TLE are not. With no judged cell the first kind is met and the
// second is not.
bool Met(const Expectation& expected, const std::vector<Cell>& cells) {
  bool some_expected = false;
  for (const Cell& cell : cells) {
    if (cell.verdict == Verdict::kCF) continue;
    if (expected.ExpectsAccepted()) {
      if (cell.verdict != Verdict::kAC) return false;
      continue;
    }
    if (cell.verdict != Verdict::kAC && !expected.Expects(cell.verdict)) return false;
    some_expected = some_expected || expected.Expects(cell.verdict);
  }
  return expected.ExpectsAccepted() || some_expected;
}

// The solutions expected to fail that no test of `chosen` kills yet, and
// which `test` kills.
size_t NewKills(const Results& results, size_t test, const std::vector<bool>& killed) {
  size_t count = 0;
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    if (!killed[s] && !results.solutions[s].expected.ExpectsAccepted() && Kills(results.cells[s][test])) ++count;
  }
  return count;
}

// Takes in each round the test that kills the most solutions not yet killed, until no test adds
// one. If test 0 kills A, test 1 kills A and B, and test 2 kills C, the new kills are 1, 2, 1, so
// test 1 is taken; then 0, 0, 1, so test 2; the set is 1 and 2. Greedy choice keeps the set small
// but does not promise the smallest.
void ChooseKillingSet(const Results& results, Summary* summary) {
  std::vector<bool> killed(results.solutions.size(), false);
  for (;;) {
    size_t best = 0;
    size_t most = 0;
    for (size_t t = 0; t < results.tests.size(); ++t) {
      const size_t kills = NewKills(results, t, killed);
      // Strictly more, so that of equal tests the earliest is taken and the same results give the
      // same set.
      if (kills > most) {
        most = kills;
        best = t;
      }
    }
    // This ends the loop: each earlier round marked at least one more solution as killed, so there
    // are no more rounds than solutions to kill.
    if (most == 0) break;
    summary->killing.push_back(best);
    for (size_t s = 0; s < results.solutions.size(); ++s) {
      // May also mark a solution expected to be accepted, which changes nothing, as both readers
      // of `killed` check the expectation too.
      if (Kills(results.cells[s][best])) killed[s] = true;
    }
  }
  // From here on the set is in the order of the tests, no longer in the order they were chosen.
  std::sort(summary->killing.begin(), summary->killing.end());
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    if (!results.solutions[s].expected.ExpectsAccepted() && !killed[s]) summary->unkilled.push_back(s);
  }
}

// Turns positions in results.tests into the numbers the user knows the tests by.
std::string Numbers(const Results& results, const std::vector<size_t>& tests) {
  std::string text;
  for (const size_t t : tests) {
    if (!text.empty()) text += ' ';
    text += std::to_string(results.tests[t].number);
  }
  return text;
}

// "RE (SIGSEGV) on 3 4, RE on 7": the tests of `verdict` for `solution`, by
// what happened, in the order each first happened; empty when none. The
// notes of TLE are left out, and with `only_noted` the tests without one.
std::string VerdictPart(const Results& results, size_t solution, Verdict verdict, bool only_noted) {
  std::vector<std::pair<std::string, std::string>> parts;  // note, numbers
  for (size_t t = 0; t < results.tests.size(); ++t) {
    const Cell& cell = results.cells[solution][t];
    // With its note emptied, every TLE falls into one group, "TLE on 2 5", instead of one group
    // per differing note.
    const std::string note = verdict == Verdict::kTLE ? "" : cell.note;
    if (cell.verdict != verdict || (only_noted && note.empty())) continue;
    // A search through a plain list, not a sorted map, keeps the groups in the order of their
    // first test.
    auto at = std::find_if(parts.begin(), parts.end(), [&](const auto& part) { return part.first == note; });
    if (at == parts.end()) at = parts.insert(parts.end(), {note, ""});
    if (!at->second.empty()) at->second += ' ';
    at->second += std::to_string(results.tests[t].number);
  }
  std::string text;
  for (const auto& [note, numbers] : parts) {
    if (!text.empty()) text += ", ";
    text += VerdictName(verdict);
    if (!note.empty()) text += " (" + note + ")";
    text += " on " + numbers;
  }
  return text;
}

}  // namespace

// CF is left out because it tells of the checker and not of the solution, so it cannot show that
// the test caught anything.
bool Kills(const Cell& cell) { return cell.verdict != Verdict::kAC && cell.verdict != Verdict::kCF; }

bool Summary::AllMet() const {
  return std::all_of(met.begin(), met.end(), [](bool m) { return m; });
}

Summary Summarize(const Results& results) {
  Summary summary;
  for (size_t s = 0; s < results.solutions.size(); ++s) {
    summary.met.push_back(Met(results.solutions[s].expected, results.cells[s]));
    for (const Cell& cell : results.cells[s])
      summary.checker_failed = summary.checker_failed || cell.verdict == Verdict::kCF;
  }
  // A test is useless only if it kills no solution expected to fail, whichever other tests kill
  // the same ones. So a test can be missing from both `useless` and `killing`. Killing a solution
  // expected to be accepted does not count.
  for (size_t t = 0; t < results.tests.size(); ++t) {
    bool kills = false;
    for (size_t s = 0; s < results.solutions.size(); ++s) {
      kills = kills || (!results.solutions[s].expected.ExpectsAccepted() && Kills(results.cells[s][t]));
    }
    if (!kills) summary.useless.push_back(t);
  }
  ChooseKillingSet(results, &summary);
  return summary;
}

std::string SolutionLine(const Results& results, const Summary& summary, size_t solution) {
  std::string verdicts;
  for (int v = 0; v < kVerdictCount; ++v) {
    const auto verdict = static_cast<Verdict>(v);
    // Plain AC is not listed by test, only AC with a note; the other verdicts are listed in full.
    const std::string part = VerdictPart(results, solution, verdict, verdict == Verdict::kAC);
    if (!part.empty()) verdicts += (verdicts.empty() ? "" : ", ") + part;
  }
  const bool all_accepted = std::none_of(results.cells[solution].begin(), results.cells[solution].end(),
                                         [](const Cell& cell) { return cell.verdict != Verdict::kAC; });
  // Noted ACs still follow, as in "AC on every test, AC (note) on 5". If some cell is not AC, its
  // part has already made `verdicts` non-empty.
  if (all_accepted) verdicts = "AC on every test" + (verdicts.empty() ? "" : ", " + verdicts);
  const Expectation& expected = results.solutions[solution].expected;
  // With a CF among the cells, Met judged only the others, so the line limits its "met" or "not
  // met" to those.
  const bool judged_all = std::none_of(results.cells[solution].begin(), results.cells[solution].end(),
                                       [](const Cell& cell) { return cell.verdict == Verdict::kCF; });
  return results.solutions[solution].name + ": " + verdicts + ", expected " + ExpectationText(expected) + ": " +
         (summary.met[solution] ? "met" : "not met") + (judged_all ? "" : " on the tests the checker judged");
}

std::vector<std::string> KillLines(const Results& results, const Summary& summary) {
  const bool any_to_kill = std::any_of(results.solutions.begin(), results.solutions.end(),
                                       [](const SolutionColumn& s) { return !s.expected.ExpectsAccepted(); });
  // Without this, every test would be listed as killing nothing, since there is nothing to kill.
  if (!any_to_kill) return {"no solution is expected to fail: no test is needed to kill one"};
  std::vector<std::string> lines;
  lines.push_back(summary.useless.empty()
                      ? "every test kills a solution expected to fail"
                      : "tests that kill no solution expected to fail: " + Numbers(results, summary.useless));
  if (!summary.killing.empty()) {
    lines.push_back(
        "tests that kill every solution expected to fail that some test kills (greedy, the test with "
        "the most new kills first): " +
        Numbers(results, summary.killing));
  }
  if (!summary.unkilled.empty()) {
    std::string names;
    for (const size_t s : summary.unkilled) names += (names.empty() ? "" : " ") + results.solutions[s].name;
    lines.push_back("no test kills " + names);
  }
  return lines;
}

}  // namespace run
