// Judging: each solution run on every test, its output compared with the
// test's answer as it is read (by tokens, byte for byte, or by the setter's
// checker), and the verdict of each run, in the results' grid.
#ifndef TERVALO_TOOLS_RUN_JUDGE_H_
#define TERVALO_TOOLS_RUN_JUDGE_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/run/options.h"
#include "tools/run/results.h"
#include "tools/run/run_folders.h"
#include "tools/run/runner.h"
#include "tools/run/test_list.h"
#include "tools/run/verdict.h"

namespace run {

struct Judged {
  Results results;
  // Why the judging stopped before its end (a solution that cannot be run,
  // a folder that cannot be made), or empty.
  std::string error;
  int interrupt = 0;  // the signal that interrupted this program, or 0
  // The inputs and answers that a run changed, each with the solutions
  // that ran since they were last seen whole.
  std::vector<std::string> changed;
};

// Runs every solution of `options` (each program an absolute path) on every
// test of `list`, whose answers are `answers` (what each file held:
// `known_answers`), on `runner`, in folders of `folders`. Solution by
// solution, in the order of the tests; the set's files are checked after
// each solution's last run.
Judged Judge(const Options& options, const TestList& list, const std::vector<std::string>& answers,
             const std::vector<KnownFile>& known_answers, Runner& runner, RunFolders& folders);

// The request of a run of `program` in `folder`: the options' limits and
// arguments, standard input as --stdio asks, standard output to
// `output_file` (held to the output limit, with or without --stdio).
RunRequest SolutionRequest(const Options& options, const std::string& program, const std::string& folder,
                           const std::string& output_file);

// The verdict of the run of `outcome` before its output is compared, with
// its note, as RunVerdict gives it; but a run that failed (RE) with an
// output past the output limit in `output` (a process of it stopped by the
// system for the size of its file) is OLE, the verdict that comes first.
std::optional<Verdict> SolutionVerdict(const Options& options, const RunOutcome& outcome, const std::string& output,
                                       std::string* note);

// The file a run's output is read from: TERVALO.OUT in its folder, or with
// --stdio the file its standard output went to.
std::string OutputPath(const Options& options, const std::string& folder, const std::string& output_file);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_JUDGE_H_
