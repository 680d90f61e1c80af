// tervalo-run FOLDER SOLUTION[=VERDICTS]...: every solution run on every
// test of a set, its output judged against the test's answer; or, with
// --answers, one solution's outputs placed as the answers.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/console.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/program.h"
#include "tools/os/staged_file.h"
#include "tools/os/terminal.h"
#include "tools/prepare/names.h"
#include "tools/run/answers.h"
#include "tools/run/judge.h"
#include "tools/run/names.h"
#include "tools/run/options.h"
#include "tools/run/report.h"
#include "tools/run/summary.h"
#include "tools/run/table.h"
#include "tools/run/tsv.h"

#ifndef TERVALO_VERSION
// Must be a string literal: main joins it to the literals beside it at compile time.
#define TERVALO_VERSION "unknown"
#endif

namespace {

using tool_cli::Error;

// Each program made absolute, as the system finds it; why one cannot be
// run, or empty.
std::string ResolvePrograms(run::Options* options) {
  // Stops at the first program that cannot be run. The solutions before it already hold their
  // absolute paths by then, so the options are not to be used after a failure.
  for (run::Solution& solution : options->solutions) {
    const std::string path = tool_os::AbsolutePath(tool_os::ProgramNamed(solution.path));
    if (const std::string problem = tool_os::ProgramProblem(path); !problem.empty()) {
      return "cannot run the solution " + solution.path + ": " + problem;
    }
    // Replaced only after the check, so that the message above names the program as the user wrote
    // it.
    solution.path = path;
  }
  // No checker was named, and the empty path stays empty.
  if (options->checker.empty()) return "";
  const std::string checker = tool_os::AbsolutePath(tool_os::ProgramNamed(options->checker));
  if (const std::string problem = tool_os::ProgramProblem(checker); !problem.empty()) {
    return "cannot run the checker " + options->checker + ": " + problem;
  }
  options->checker = checker;
  return "";
}

// Writes `bytes` to the file at `path`, whole under a temporary name first.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::string error;
  // The temporary name extends `path`, so the staged file lies in the same folder as its target.
  const auto staged = tool_os::StagedFile::Create(path + ".partial-" + tool_os::UniqueSuffix(), &error);
  // The order matters: Place is reached only when every byte was written, so a failed write never
  // puts a partial file at `path`. Whichever step fails leaves its reason in `error`.
  if (!staged || !staged->Write(bytes, &error) || staged->Place(path, true, &error) != tool_os::Placement::kPlaced) {
    Error(error);
    return false;
  }
  return true;
}

// The judging's results on standard output, and in the files asked for.
int Show(const run::Options& options, const run::Judged& judged) {
  // One summary serves the terminal, the table and the report, so they cannot disagree on what was
  // met.
  const run::Summary summary = run::Summarize(judged.results);
  if (!options.quiet) {
    std::cout << run::TerminalTable(judged.results, summary, tool_os::StandardOutputShowsColour()) << '\n';
  }
  for (size_t s = 0; s < judged.results.solutions.size(); ++s) {
    // Escaped before it is wrapped, so that lines are measured as they will be shown.
    const std::string line = tool_cli::Escaped(run::SolutionLine(judged.results, summary, s));
    if (!options.quiet) std::cout << run::Wrapped(line);
    // With --quiet only the solutions that missed their expectation are named, and on standard
    // error.
    if (options.quiet && !summary.met[s]) std::cerr << line << '\n';
  }
  if (!options.quiet) {
    for (const std::string& line : run::KillLines(judged.results, summary)) {
      std::cout << run::Wrapped(tool_cli::Escaped(line));
    }
  }
  // The status starts from the verdicts and can only get worse below: a file changed during the
  // runs, or a table or report that could not be written, makes it 1 even when every expectation
  // was met.
  int status = summary.AllMet() && !summary.checker_failed ? 0 : 1;
  if (summary.checker_failed) Error("the checker failed: the cells marked CF judge nothing of their solutions");
  for (const std::string& change : judged.changed) Error(change);
  if (!judged.changed.empty()) status = 1;
  // A table that fails to be written does not keep the report from being tried.
  if (!options.table.empty() && !WriteWhole(options.table, run::TsvTable(judged.results, summary))) status = 1;
  if (!options.report.empty() && !WriteWhole(options.report, run::HtmlReport(judged.results, summary))) status = 1;
  return tool_cli::FinishOutput(status);
}

// Why the file `path` that --table or --report names cannot be written, or
// empty: it would replace a file of the set or its manifest.
std::string WrittenFileProblem(const std::string& path, const run::Options& options, const run::TestList& list) {
  const prepare::NameKeys keys = prepare::NameKeys::Of(options.folder);
  const std::string key = keys.Key(tool_os::ResolvedPath(path));
  // Either test is enough: the files are the same by SameFile, or their resolved paths have one
  // key under the name rules of the set's folder.
  const auto same = [&](const std::string& other) {
    return tool_os::SameFile(path, other) || key == keys.Key(tool_os::ResolvedPath(other));
  };
  if (!options.manifest.empty() && same(options.manifest)) return "is the set's manifest";
  for (const run::Test& test : list.tests) {
    if (same(test.input)) return "is the test " + test.input;
    if (same(test.answer)) return "is the answer " + test.answer;
  }
  // A name of the set's form in its folder would be a test, or an answer,
  // of the next run.
  const std::filesystem::path resolved = tool_os::FsPath(tool_os::ResolvedPath(path));
  const std::string name = tool_os::PathText(resolved.filename());
  // Only the set's own folder matters here, since that is where FromFolder looks for names of the
  // pattern. A file of the same name in another folder is let through.
  if (tool_os::SameFile(tool_os::PathText(resolved.parent_path()), options.folder) &&
      (run::DigitsIn(options.pattern, name) || run::DigitsIn(options.answer_pattern, name))) {
    return "has the form of the names of the set's files in " + options.folder;
  }
  return "";
}

// Everything that can be refused is refused before the first run: the paths of the two result
// files, then the answers. Those give status 2, and nothing has been judged or written by then.
int JudgeSet(const run::Options& options, const run::TestList& list, run::Runner& runner, run::RunFolders& folders) {
  for (const auto& [option, path] : {std::pair{"--table ", options.table}, std::pair{"--report ", options.report}}) {
    // An empty path means that the option was not given, so there is nothing to check.
    if (const std::string problem = path.empty() ? "" : WrittenFileProblem(path, options, list); !problem.empty()) {
      Error(option + path + " " + problem + ": the results are never written over a file of the set");
      return 2;
    }
  }
  // The second file written would replace the first. Asking first whether the table is named keeps
  // two absent options from counting as one file.
  if (!options.table.empty() && tool_os::ResolvedPath(options.table) == tool_os::ResolvedPath(options.report)) {
    Error("--table and --report name one file: " + options.table);
    return 2;
  }
  // Both are filled in the order of list.tests, so one index serves a test, its answer and what is
  // known of that file.
  std::vector<std::string> answers;
  std::vector<run::KnownFile> known;
  std::string error;
  if (!run::ReadAnswers(options, list, &answers, &known, &error)) {
    Error(error);
    return 2;
  }
  const run::Judged judged = run::Judge(options, list, answers, known, runner, folders);
  // The shells' form for a program ended by a signal: 2 gives 130. Looked at before the error and
  // before Show, so an interrupted judging shows no results and writes no files.
  if (judged.interrupt != 0) return 128 + judged.interrupt;
  if (!judged.error.empty()) {
    Error(judged.error);
    return 2;
  }
  return Show(options, judged);
}

// Holds the folder's lock until it returns, through the listing and the making of the answers,
// because `lock` lives as long as the function.
int AnswerSet(const run::Options& options, run::Runner& runner, run::RunFolders& folders) {
  bool in_use = false;
  bool stale = false;
  std::string error;
  const std::unique_ptr<tool_os::FolderLock> lock =
      tool_os::LockFolder(options.folder, prepare::kLockName, &in_use, &stale, &error);
  if (!lock) {
    Error(in_use ? options.folder + " is in use by another run of the tools; nothing was changed" : error);
    return 1;
  }
  // Only once the lock is held: before that, partial answers could belong to another run still at
  // work.
  run::RemovePartialAnswers(options.folder);
  // Read under the lock too, so that the digests and stamps in the list are not from before
  // another run's changes.
  const std::optional<run::TestList> list = run::ListTests(options, &error);
  if (!list) {
    Error(error);
    return 2;
  }
  return run::MakeAnswers(options, *list, runner, folders);
}

// Takes its own copy of the options, since ResolvePrograms rewrites the paths in them.
int Run(run::Options options) {
  if (const std::string problem = ResolvePrograms(&options); !problem.empty()) return tool_cli::Misuse(problem);
  std::string error;
  // Declared before the runner, so it is destroyed after it: the folders outlast whatever runs in
  // them.
  run::RunFolders folders;
  if (!folders.Make(&error)) {
    Error(error);
    return 1;
  }
  const std::unique_ptr<run::Runner> runner = run::MakeRunner(options.jobs);
  // Leaves before the listing below, as AnswerSet must take the lock before it lists the tests.
  if (options.mode == run::Mode::kAnswers) return AnswerSet(options, *runner, folders);
  const std::optional<run::TestList> list = run::ListTests(options, &error);
  if (!list) {
    Error(error);
    return 2;
  }
  return JudgeSet(options, *list, *runner, folders);
}

}  // namespace

int main(int argc, char** argv) {
  tool_cli::SetProgramName("tervalo-run");
  tool_os::SetUpStandardStreams();
  tool_os::IgnoreBrokenWrites();
  tool_os::CatchInterrupts();
  std::string unreadable;
  const std::vector<std::string> arguments = tool_os::CommandLineWords(argc, argv, &unreadable);
  if (!unreadable.empty()) return tool_cli::Misuse(unreadable);
  const run::ParsedOptions parsed = run::ParseOptions(arguments);
  if (!parsed.options) return tool_cli::Misuse(parsed.error);
  // Help and version end here, before any job slot is prepared; help wins when both are asked for.
  if (parsed.options->help) {
    std::cout << run::Usage();
    return tool_cli::FinishOutput(0);
  }
  if (parsed.options->version) {
    std::cout << "tervalo-run " TERVALO_VERSION "\n";
    return tool_cli::FinishOutput(0);
  }
  // Before anything else, while this program has one thread: on Linux each
  // slot's supervisor is forked from it.
  tool_os::PrepareJobSlots(parsed.options->jobs);
  try {
    // Catching the exception here makes sure that Run is unwound first, so its run folders and the
    // folder lock are destroyed before the program ends. Left uncaught, it could end the program
    // without that.
    return Run(*parsed.options);
  } catch (const std::exception& failure) {
    return tool_cli::Stopped(failure);
  }
}
