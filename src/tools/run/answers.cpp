/*
 * Runs one solution over a list of tests and turns its outputs into their answers, in two phases.
 * While Drive calls Start and Finish, an output is checked, hashed, compared with the answer
 * already there and written to a staged file, and no answer is touched. Once the runs are over and
 * ChangedFiles reports nothing, Place updates the manifest and then moves the staged files. The
 * vectors for the results, folders and earlier answers run parallel: their index is the test's
 * position in the list, which is also the id of its run.
 */
#include "tools/run/answers.h"

#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "tools/cli/messages.h"
#include "tools/digest/digest.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/os/staged_file.h"
#include "tools/run/compare.h"
#include "tools/run/judge.h"
#include "tools/run/output.h"
#include "tools/run/schedule.h"

namespace run {
namespace {

using tool_cli::Error;

// How long the answers' record waits for another tool that replaces the
// manifest: it holds the lock for a read and a rename.
constexpr int kManifestLockWaitMs = 10000;

// What came of one test. kNone stays when its run did not finish or was interrupted. A staged file
// is left only for kNew and kDiffers, a digest for kSame as well. The states index the five counts
// in Place, so adding one means enlarging that array.
struct Made {
  enum class State { kNone, kFailed, kSame, kNew, kDiffers };
  State state = State::kNone;
  std::unique_ptr<tool_os::StagedFile> staged;
  std::string digest;
  bool placed = false;
};

class AnswerMaking {
 public:
  AnswerMaking(const Options& options, const TestList& list, Runner& runner, RunFolders& folders)
      : options_(options),
        list_(list),
        runner_(runner),
        folders_(folders),
        made_(list.tests.size()),
        folder_of_(list.tests.size()) {}

  int Run() {
    if (!ReadExisting()) return 1;
    Drive(
        runner_, list_.tests.size(), [this](size_t t) { return Start(t); },
        [this](const Runner::Finished& finished) { return Finish(finished); });
    // Removes the folders of runs that Finish did not close, such as one whose program could not
    // be started. Those already closed have an empty name and are passed over.
    for (size_t t = 0; t < folder_of_.size(); ++t) Close(t);
    if (tool_os::InterruptSignal() != 0) return 128 + tool_os::InterruptSignal();
    if (!error_.empty()) {
      Error(error_ + "; no answer was placed");
      return 2;
    }
    // Compares against what ReadExisting recorded before the first run. One change holds back all
    // answers, since later runs may have worked on altered files.
    const std::vector<std::string> changed = ChangedFiles(list_, existing_known_, options_.limits.output_bytes);
    for (const std::string& change : changed) Error(change + " while " + options_.solutions[0].name + " ran");
    if (!changed.empty()) {
      Error("no answer was placed: a run changed the set");
      return 1;
    }
    return Place();
  }

 private:
  // The answers there before the runs, with their digests.
  bool ReadExisting() {
    for (const Test& test : list_.tests) {
      // The limit on a run's output holds for existing answers too: a larger one ends the batch
      // before anything runs.
      const tool_os::FileRead file = tool_os::ReadRegularFile(test.answer, options_.limits.output_bytes);
      if (file.outcome == tool_os::ReadOutcome::kMissing) {
        // A missing answer still takes an entry in both vectors, or the index of every later test
        // would be off by one.
        existing_.emplace_back();
        existing_known_.emplace_back();
        continue;
      }
      if (file.outcome != tool_os::ReadOutcome::kRead) {
        Error("cannot read the answer " + test.answer + ": " +
              (file.outcome == tool_os::ReadOutcome::kTooBig       ? "it holds more than the output limit"
               : file.outcome == tool_os::ReadOutcome::kNotRegular ? "it is not a regular file"
                                                                   : file.reason));
        return false;
      }
      existing_known_.push_back({digest::Sha256Hex(file.bytes), file.stamp});
      existing_.push_back(file.bytes);
    }
    return true;
  }

  bool Start(size_t t) {
    std::string error;
    folder_of_[t] = folders_.MakeRunFolder(list_.tests[t].input_bytes, &error);
    if (folder_of_[t].empty()) {
      error_ = error;
      return false;
    }
    runner_.Start(t, SolutionRequest(options_, options_.solutions[0].path, folder_of_[t], Stdout(t)));
    return true;
  }

  // Lies beside the run's folder, not in it: folder r1 gives r1.out. It needs folder_of_[t], so it
  // must be called before Close clears that name.
  std::string Stdout(size_t t) const { return folder_of_[t] + ".out"; }

  bool Finish(const Runner::Finished& finished) {
    const size_t t = finished.id;
    const RunOutcome& outcome = finished.outcome;
    folders_.MakeUsable();
    // The same program serves every test, so one that cannot be started ends the batch through
    // error_ instead of failing a single test.
    if (outcome.end == RunOutcome::End::kNotStarted) {
      error_ = StartFailure("solution", options_.solutions[0].path, outcome.error);
      return false;
    }
    // An interrupted run says nothing about the solution, so it is not judged, only its folder is
    // removed.
    if (outcome.end != RunOutcome::End::kInterrupted) Take(t, outcome);
    Close(t);
    return outcome.end != RunOutcome::End::kInterrupted;
  }

  // Fails one test and lets the batch go on: the other answers can still be placed, and Place then
  // gives status 1.
  void Fail(size_t t, const std::string& why) {
    made_[t].state = Made::State::kFailed;
    Error("no answer for " + list_.tests[t].input + ": " + why);
  }

  // The output of test `t`'s run, checked and staged when it is new.
  void Take(size_t t, const RunOutcome& outcome) {
    std::string note;
    if (const std::optional<Verdict> verdict =
            SolutionVerdict(options_, outcome, OutputPath(options_, folder_of_[t], Stdout(t)), &note)) {
      Fail(t, std::string(VerdictName(*verdict)) + (note.empty() ? "" : " (" + note + ")"));
      return;
    }
    std::string error;
    Made& made = made_[t];
    // Staged in the set's folder because Close removes the run's folder long before Place moves
    // the file. The prefix lets RemovePartialAnswers find it after a killed run.
    made.staged = tool_os::StagedFile::Create(
        tool_os::JoinPath(options_.folder, kPartialAnswerPrefix + tool_os::UniqueSuffix()), &error);
    if (!made.staged) {
      Fail(t, error);
      return;
    }
    digest::Sha256 sha;
    // With no earlier answer this compares against nothing, and its result goes unused: the state
    // below looks at existing_ first.
    OutputComparer same(existing_[t] ? std::string_view(*existing_[t]) : std::string_view(), true);
    bool written = true;
    const OutputRead read = ReadOutput(OutputPath(options_, folder_of_[t], Stdout(t)), options_.limits.output_bytes,
                                       [&](std::string_view part) {
                                         sha.Add(part);
                                         same.Add(part);
                                         // After a failed write the rest is not written, so error
                                         // keeps the first message; hashing and comparing go on,
                                         // but their results are dropped.
                                         written = written && made.staged->Write(part, &error);
                                       });
    // Under stdio an output of size 0 counts as no output. Otherwise an empty output file passes
    // this check.
    if (read.kind != OutputRead::Kind::kRead || !written || (options_.stdio && read.size == 0)) {
      made.staged.reset();
      Fail(t, !written                                 ? error
              : read.kind == OutputRead::Kind::kTooBig ? "OLE (more than the output limit)"
              : read.kind == OutputRead::Kind::kNotRegular
                  ? std::string("NOOUT (") + kOutputName + " is not a regular file)"
              : read.kind == OutputRead::Kind::kFailed ? "NOOUT (its output cannot be read: " + read.reason + ")"
                                                       : std::string("NOOUT (no output)"));
      return;
    }
    made.digest = sha.Hex();
    // An identical output gives up its staged file, so the old answer is not touched, but its
    // digest stays because Record writes it for unchanged answers too.
    made.state = !existing_[t] ? Made::State::kNew : same.Same() ? Made::State::kSame : Made::State::kDiffers;
    if (made.state == Made::State::kSame) made.staged.reset();
  }

  void Close(size_t t) {
    if (folder_of_[t].empty()) return;
    if (const std::string stays = folders_.Remove(folder_of_[t], Stdout(t)); !stays.empty()) Error(stays);
    folder_of_[t].clear();
  }

  // Whether the answer in place at the end is to be this run's output; kSame counts although
  // nothing moves. Record and Place both ask it, so a differing answer without --force is neither
  // recorded nor replaced.
  bool Placed(const Made& made) const {
    return made.state == Made::State::kSame || made.state == Made::State::kNew ||
           (made.state == Made::State::kDiffers && options_.force);
  }

  // The manifest's record of every answer that will be in place, written
  // over the manifest as it is now, under the lock tervalo-prepare takes to
  // replace it: its rows, their other columns and its comments as another
  // tool may have left them since they were read.
  bool Record() {
    if (!list_.manifest) return true;
    bool held = false;
    std::string error;
    // Held until Record returns, so the manifest cannot be replaced by another holder of this lock
    // between the read and the write below.
    const std::unique_ptr<tool_os::FolderLock> lock =
        tool_os::WaitForLock(options_.manifest + prepare::kLockSuffix, kManifestLockWaitMs, &held, &error);
    if (!lock) {
      Error((held ? options_.manifest + " is being replaced by another run of the tools" : error) +
            "; no answer was placed");
      return false;
    }
    prepare::ManifestRead now = prepare::ReadManifest(options_.manifest, prepare::RulesFor(options_.folder));
    if (!now.rows) {
      Error(options_.manifest + " is no manifest now (" + now.error + "); no answer was placed");
      return false;
    }
    const prepare::NameKeys keys = prepare::NameKeys::Of(options_.folder);
    std::map<std::string, prepare::ManifestRow*> by_name;
    // The map points into now.rows, so edits through it reach the rows that are written; the
    // vector must not grow meanwhile.
    for (prepare::ManifestRow& row : *now.rows) by_name.emplace(keys.Key(row.name), &row);
    for (size_t t = 0; t < made_.size(); ++t) {
      if (!Placed(made_[t]) || !list_.tests[t].row) continue;
      const auto at = by_name.find(keys.Key(list_.tests[t].name));
      // Other facts mean the answer was made for a different test than the row now describes. One
      // such row abandons the whole record, and as the edits so far are only in memory, the
      // manifest stays as it was.
      if (at == by_name.end() || at->second->facts != list_.tests[t].facts) {
        Error(options_.manifest + " no longer records " + list_.tests[t].name +
              " as it was when the runs began; no answer was placed");
        return false;
      }
      at->second->answer = list_.tests[t].answer_name;
      at->second->answer_sha256 = made_[t].digest;
      at->second->input_sha256 = list_.tests[t].input_sha256;
    }
    const auto staged =
        tool_os::StagedFile::Create(options_.manifest + prepare::kTemporarySuffix + tool_os::UniqueSuffix(), &error);
    if (!staged || !staged->Write(prepare::ManifestBytes(*now.rows, now.comments, keys), &error) ||
        staged->Place(options_.manifest, true, &error) != tool_os::Placement::kPlaced) {
      Error(error + "; no answer was placed");
      return false;
    }
    return true;
  }

  int Place() {
    // The manifest goes first, so a failure there leaves every answer as it was. Past this point a
    // file that cannot be placed sets status 1 and the rest still go on.
    if (!Record()) return 1;
    int status = 0;
    size_t counts[5] = {};
    for (size_t t = 0; t < made_.size(); ++t) {
      Made& made = made_[t];
      ++counts[static_cast<int>(made.state)];
      if (made.state == Made::State::kFailed) status = 1;
      if (made.state == Made::State::kDiffers && !options_.force) {
        Error(list_.tests[t].answer + " differs from the output of " + options_.solutions[0].name +
              " (--force replaces it)");
        status = 1;
      }
      if (!made.staged || !Placed(made)) continue;
      std::string error;
      // Replacing is asked for only where an answer was there before the runs and differs, which
      // Placed lets through only with --force.
      if (made.staged->Place(list_.tests[t].answer, made.state == Made::State::kDiffers, &error) !=
          tool_os::Placement::kPlaced) {
        Error(error);
        status = 1;
      }
    }
    if (!options_.quiet) {
      std::cerr << tool_cli::ProgramName() << ": " << tool_cli::Counted(list_.tests.size(), "test") << ": "
                << counts[static_cast<int>(Made::State::kNew)] << " answers made, "
                << counts[static_cast<int>(Made::State::kSame)] << " the same as before, "
                << counts[static_cast<int>(Made::State::kDiffers)] << (options_.force ? " replaced, " : " differing, ")
                << counts[static_cast<int>(Made::State::kFailed)] << " failed\n";
    }
    return status;
  }

  const Options& options_;
  const TestList& list_;
  Runner& runner_;
  RunFolders& folders_;
  std::vector<Made> made_;
  std::vector<std::string> folder_of_;
  // No value means there was no answer, which is not the same as an answer that was there and
  // empty.
  std::vector<std::optional<std::string>> existing_;
  std::vector<KnownFile> existing_known_;  // what each held; no digest where none was there
  // A failure that ends the whole batch, kept for Run to report after the folders are closed;
  // those of single tests go through Fail.
  std::string error_;
};

}  // namespace

int MakeAnswers(const Options& options, const TestList& list, Runner& runner, RunFolders& folders) {
  return AnswerMaking(options, list, runner, folders).Run();
}

// The caller must hold the folder's lock, or this would delete the staged answers of a batch still
// at work. Other users' files, and anything under the prefix that is not a file, are left alone.
void RemovePartialAnswers(const std::string& folder) {
  const std::string prefix = kPartialAnswerPrefix;
  for (const std::string& name : tool_os::FolderNames(folder)) {
    const std::string path = tool_os::JoinPath(folder, name);
    if (name.compare(0, prefix.size(), prefix) == 0 && tool_os::KindOf(path) == tool_os::FileKind::kFile &&
        tool_os::OwnedByThisUser(path)) {
      tool_os::RemovePath(path);
    }
  }
}

}  // namespace run
