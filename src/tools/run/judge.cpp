/*
 * Runs solutions on tests through the runner and fills a grid of verdicts. Drive calls Start for a
 * task, which makes a folder and starts the solution, and Finish when a run ends, which either
 * settles the cell or starts a checker whose own end comes back to Finish. Close ends a task,
 * hands its folder over for removal and, after a solution's last task, has the set's files
 * compared with what they held. The functions after the class build the request of a solution's
 * run and give the verdicts that need no comparison.
 */
#include "tools/run/judge.h"

#include <algorithm>
#include <set>

#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/run/compare.h"
#include "tools/run/output.h"
#include "tools/run/schedule.h"

namespace run {
namespace {

// A checker has this long, whatever the solutions' limit, and on the clock
// twice that and a second, as a solution has.
constexpr int64_t kCheckerCpuMs = 10000;

// A task is one solution on one test, numbered s * tests_ + t: with 4 tests, task 6 is solution 1
// on test 2. The runner's ids are twice that, plus 1 for the checker, so 12 and 13 both lead back
// to task 6. The object serves one Run, which moves the result out.
class Judging {
 public:
  Judging(const Options& options, const TestList& list, const std::vector<std::string>& answers,
          const std::vector<KnownFile>& known_answers, Runner& runner, RunFolders& folders)
      : options_(options),
        list_(list),
        answers_(answers),
        known_answers_(known_answers),
        runner_(runner),
        folders_(folders),
        tests_(list.tests.size()),
        folders_of_(options.solutions.size() * tests_),
        left_(options.solutions.size(), tests_) {
    for (const Test& test : list.tests)
      judged_.results.tests.push_back({test.number, test.name, test.facts, test.group});
    for (const Solution& solution : options.solutions)
      judged_.results.solutions.push_back({solution.name, solution.expected});
    // The grid has its full size before any run, so cells are reached by index in whatever order
    // the runs end.
    judged_.results.cells.assign(options.solutions.size(), std::vector<Cell>(tests_));
  }

  Judged Run() {
    Drive(
        runner_, options_.solutions.size() * tests_, [this](size_t task) { return Start(task); },
        [this](const Runner::Finished& finished) { return Finish(finished); });
    // Close empties a task's entry, so what still has a folder here was never closed, as when an
    // error or an interrupt stops the judging.
    for (size_t task = 0; task < folders_of_.size(); ++task) {
      const Pending& pending = folders_of_[task];
      if (!pending.folder.empty()) folders_.RemoveLater(task, pending.folder, pending.output);
    }
    // Read after the last RemoveLater, so that the folders handed over just above are counted too.
    // A folder that stays adds to the cell's note and leaves its verdict alone.
    for (const auto& [task, stays] : folders_.Removed()) {
      Cell& cell = judged_.results.cells[task / tests_][task % tests_];
      cell.note = JoinedNotes(cell.note, "its folder stays: " + stays);
    }
    judged_.interrupt = tool_os::InterruptSignal();
    return std::move(judged_);
  }

 private:
  struct Pending {
    std::string folder;
    std::string output;  // the file of standard output, with --stdio
  };

  bool Start(size_t task) {
    const size_t s = task / tests_;
    const size_t t = task % tests_;
    std::string error;
    Pending& pending = folders_of_[task];
    pending.folder = folders_.MakeRunFolder(list_.tests[t].input_bytes, &error);
    if (pending.folder.empty()) {
      judged_.error = error;
      return false;
    }
    // The file lies beside the run's folder, not in it, so it is not among the files the solution
    // leaves there.
    pending.output = pending.folder + ".out";
    // Noted before the start, so that a change seen while this run is still going names its
    // solution too.
    since_check_.insert(s);
    runner_.Start(task * 2, SolutionRequest(options_, options_.solutions[s].path, pending.folder, pending.output));
    return true;
  }

  // Returns whether the judging goes on. Each path closes the task once, except the one that has
  // just started a checker, whose own end closes it; a second Close would take left_ below the
  // true count.
  bool Finish(const Runner::Finished& finished) {
    const size_t task = finished.id / 2;
    const size_t s = task / tests_;
    const size_t t = task % tests_;
    const RunOutcome& outcome = finished.outcome;
    folders_.MakeUsable();
    if (outcome.end == RunOutcome::End::kNotStarted) {
      judged_.error = finished.id % 2 == 0 ? StartFailure("solution", options_.solutions[s].path, outcome.error)
                                           : StartFailure("checker", options_.checker, outcome.error);
      Close(task);
      return false;
    }
    if (outcome.end == RunOutcome::End::kInterrupted) {
      Close(task);
      return false;
    }
    Cell& cell = judged_.results.cells[s][t];
    // An odd id is a checker's end: the cell already holds the solution's times and memory, so
    // only its verdict and note change.
    if (finished.id % 2 == 1) {
      std::string note;
      cell.verdict = CheckerVerdict(outcome, &note);
      cell.note = JoinedNotes(note, cell.note);
      Close(task);
      return true;
    }
    cell.cpu_ms = outcome.cpu_ms;
    cell.wall_ms = outcome.wall_ms;
    cell.peak_memory_bytes = outcome.peak_memory_bytes;
    const Pending& pending = folders_of_[task];
    // An empty optional leaves the verdict to the output; one with a value, such as RE, ends the
    // task with the output never compared.
    if (const std::optional<Verdict> verdict =
            SolutionVerdict(options_, outcome, OutputPath(options_, pending.folder, pending.output), &cell.note)) {
      cell.verdict = *verdict;
    } else if (JudgeOutput(task, &cell)) {
      return true;  // its checker runs
    }
    Close(task);
    return true;
  }

  // The verdict of the output of `task`'s run, into `*cell`; true when its
  // checker was started instead.
  bool JudgeOutput(size_t task, Cell* cell) {
    const size_t t = task % tests_;
    const Pending& pending = folders_of_[task];
    const std::string path = OutputPath(options_, pending.folder, pending.output);
    const bool exact = options_.comparison == Comparison::kExact;
    OutputComparer comparer(answers_[t], exact);
    // The output is read even for a checker, with its parts dropped, because its size and kind are
    // settled before the checker is started.
    const OutputRead read = ReadOutput(path, options_.limits.output_bytes, [&](std::string_view part) {
      if (options_.comparison != Comparison::kChecker) comparer.Add(part);
    });
    switch (read.kind) {
      case OutputRead::Kind::kTooBig:
        cell->verdict = Verdict::kOLE;
        return false;
      case OutputRead::Kind::kMissing:
        cell->verdict = Verdict::kNOOUT;
        cell->note = JoinedNotes(options_.stdio ? "no standard output" : std::string("no ") + kOutputName, cell->note);
        return false;
      case OutputRead::Kind::kNotRegular:
        cell->verdict = Verdict::kNOOUT;
        cell->note = JoinedNotes(std::string(kOutputName) + " is not a regular file", cell->note);
        return false;
      case OutputRead::Kind::kFailed:
        cell->verdict = Verdict::kNOOUT;
        cell->note = JoinedNotes(std::string(kOutputName) + " cannot be read: " + read.reason, cell->note);
        return false;
      case OutputRead::Kind::kRead:
        break;
    }
    // Only with --stdio does an empty output count as none, even where the answer is empty as
    // well; an empty output file in the folder goes on to the comparison or the checker.
    if (options_.stdio && read.size == 0) {
      cell->verdict = Verdict::kNOOUT;
      cell->note = JoinedNotes("nothing on standard output", cell->note);
      return false;
    }
    if (options_.comparison == Comparison::kChecker) {
      // The odd id brings the checker's end back to Finish as the same task. The task stays open
      // until then, since the checker reads the output that Close would hand over for removal.
      runner_.Start(task * 2 + 1, CheckerRequest(t, path));
      return true;
    }
    cell->verdict = comparer.Same() ? Verdict::kAC : Verdict::kWA;
    return false;
  }

  // The checker's run on test `t` and the output at `output`: in the
  // scratch folder, which the solution's run may have made unusable no
  // more than its own, with the checker's own time, the solutions' memory,
  // and its standard output read and dropped.
  RunRequest CheckerRequest(size_t t, const std::string& output) const {
    RunRequest request;
    request.program = options_.checker;
    // Absolute, because the checker runs in another folder, from which a relative path would lead
    // elsewhere.
    request.arguments = {tool_os::AbsolutePath(list_.tests[t].input), tool_os::AbsolutePath(output),
                         tool_os::AbsolutePath(list_.tests[t].answer)};
    request.folder = folders_.Scratch();
    request.limits.cpu_ms = kCheckerCpuMs;
    // 10000 ms of CPU time gives 21000 ms on the clock.
    request.limits.wall_ms = 2 * kCheckerCpuMs + 1000;
    request.limits.memory_bytes = options_.limits.memory_bytes;
    request.limits.output_bytes = 0;
    return request;
  }

  // The end of `task`: its folder handed to be removed, and after a
  // solution's last run, the set's files looked at.
  void Close(size_t task) {
    Pending& pending = folders_of_[task];
    if (!pending.folder.empty()) folders_.RemoveLater(task, pending.folder, pending.output);
    // Emptied before the check below, which takes a folder still set as a run still going, and so
    // that Run does not hand it over a second time.
    pending = Pending{};
    if (--left_[task / tests_] == 0) CheckTheSet();
  }

  // With runs side by side a change cannot be laid to one of them, so it names all the solutions
  // noted since the last check.
  void CheckTheSet() {
    std::string names;
    for (const size_t s : since_check_) names += (names.empty() ? "" : ", ") + options_.solutions[s].name;
    since_check_.clear();
    for (const std::string& change : ChangedFiles(list_, known_answers_, options_.limits.output_bytes)) {
      // The same text from a later check is dropped, so a file that stays changed is reported
      // once, with the solutions of its first sighting.
      if (!reported_.insert(change).second) continue;
      judged_.changed.push_back(change + " while " + names + " ran");
    }
    // A run still open may change a file after this check, so its solution is noted again: if
    // solution 0 ends while solution 1 has a folder open, 1 is named at the next check even if it
    // starts nothing more.
    for (size_t s = 0; s < left_.size(); ++s) {
      if (left_[s] != 0 && std::any_of(folders_of_.begin() + static_cast<std::ptrdiff_t>(s * tests_),
                                       folders_of_.begin() + static_cast<std::ptrdiff_t>((s + 1) * tests_),
                                       [](const Pending& p) { return !p.folder.empty(); })) {
        since_check_.insert(s);
      }
    }
  }

  const Options& options_;
  const TestList& list_;
  const std::vector<std::string>& answers_;
  const std::vector<KnownFile>& known_answers_;
  Runner& runner_;
  RunFolders& folders_;
  // Declared before folders_of_ and left_, whose initializers use it: members are initialized in
  // the order of their declaration.
  const size_t tests_;
  std::vector<Pending> folders_of_;  // by task: solution, then test
  std::vector<size_t> left_;         // runs left of each solution
  std::set<size_t> since_check_;     // the solutions that ran since the set was last looked at
  std::set<std::string> reported_;
  Judged judged_;
};

}  // namespace

RunRequest SolutionRequest(const Options& options, const std::string& program, const std::string& folder,
                           const std::string& output_file) {
  RunRequest request;
  request.program = program;
  request.arguments = options.arguments;
  request.folder = folder;
  // Without --stdio the request's input keeps its default.
  if (options.stdio) request.input = tool_os::JoinPath(folder, kInputName);
  request.output = output_file;
  request.limits = options.limits;
  return request;
}

std::optional<Verdict> SolutionVerdict(const Options& options, const RunOutcome& outcome, const std::string& output,
                                       std::string* note) {
  const std::optional<Verdict> verdict = RunVerdict(outcome, note);
  // An empty verdict differs from kRE too, so it goes back unchanged like the other verdicts; only
  // a failed run has the size of its output looked at.
  if (verdict != Verdict::kRE) return verdict;
  uint64_t size = 0;
  const tool_os::FileRead end = tool_os::ReadRegularFileAt(output, options.limits.output_bytes, 1, &size);
  // An output of exactly the limit is within it and leaves RE standing, while one byte more makes
  // it OLE. An output that cannot be read leaves RE as well.
  if (end.outcome != tool_os::ReadOutcome::kRead || size <= options.limits.output_bytes) return verdict;
  *note = "its output passed the limit, and " + *note;
  return Verdict::kOLE;
}

std::string OutputPath(const Options& options, const std::string& folder, const std::string& output_file) {
  return options.stdio ? output_file : tool_os::JoinPath(folder, kOutputName);
}

Judged Judge(const Options& options, const TestList& list, const std::vector<std::string>& answers,
             const std::vector<KnownFile>& known_answers, Runner& runner, RunFolders& folders) {
  return Judging(options, list, answers, known_answers, runner, folders).Run();
}

}  // namespace run
