#include "tools/prepare/batch.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/console.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/staged_file.h"
#include "tools/prepare/earlier_run.h"
#include "tools/prepare/names.h"
#include "tools/prepare/plan.h"
#include "tools/prepare/progress.h"
#include "tools/prepare/record.h"
#include "tools/prepare/survey.h"
#include "tools/prepare/test_set.h"
#include "tools/prepare/workspace.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

using tool_cli::Error;

// Room for the ending of a batch that ran out of memory: its messages, the
// removal of its folders, the manifest of a set of some thousand files.
// Never written, it takes address space but no memory until it is needed.
constexpr size_t kEndingReserve = 1024 * 1024;

// The status of a batch that the user interrupted, or 0.
int Stopped() { return tool_os::InterruptSignal() != 0 ? 128 + tool_os::InterruptSignal() : 0; }

// The batch: the loop that makes the files of a plan, checks each, keeps it
// distinct from the rest, puts it on record, places it and shows progress;
// and what comes before and after it. Each part it works with has one job:
// the folders, the record, the set, the progress line.
class Batch {
 public:
  Batch(const Options& options, Plan plan)
      : options_(options),
        plan_(std::move(plan)),
        workspace_(options.folder),
        record_(options.folder, plan_.manifest.empty() ? "" : options.manifest, plan_.manifest, options.force),
        progress_(std::cerr, static_cast<int>(plan_.slots.size()),
                  !options.quiet && tool_os::StandardErrorIsTerminal()) {}

  int Run();

 private:
  int RunInTheFolder();
  int RunLocked(bool stale);
  int ReadTheRecord();
  int EndAfter(const std::exception& failure);
  int MakeSlot(const Slot& slot);
  int Place(const Slot& slot, const Made& made);
  int Finish(int status);
  bool OldFileRepeatsANewOne() const;
  void Warn(const std::string& message) const {
    if (!options_.quiet) Error(message);
  }

  const Options& options_;
  Plan plan_;
  Workspace workspace_;
  Record record_;
  TestSet set_;
  Progress progress_;
  // Released for the ending after a failure, out of memory above all.
  std::unique_ptr<char[]> reserve_ = std::make_unique_for_overwrite<char[]>(kEndingReserve);
};

int Batch::Run() {
  // A run of the generator in a folder the system cannot let it work in is
  // found before anything is made.
  if (plan_.runs_a_program) {
    if (const std::string problem = workspace_.ChooseWhereRunsGo(); !problem.empty()) {
      Error("the generator cannot run in a scratch folder of " + workspace_.Folder() + ": " + problem +
            "; nothing was made (a shorter FOLDER works)");
      return 1;
    }
  }
  std::string reason;
  if (!workspace_.Make(&reason)) {
    Error(reason);
    return 1;
  }
  int status = 0;
  if (const std::string problem = plan_.manifest.empty() ? "" : ManifestPlaceProblem(options_, plan_);
      !problem.empty()) {
    Error("the manifest " + options_.manifest + " " + problem + "; nothing was written");
    status = 2;
  } else {
    status = RunInTheFolder();
  }
  if (status != 0) workspace_.Abandon();
  return status;
}

int Batch::RunInTheFolder() {
  bool stale = false;
  std::string reason;
  if (!workspace_.Lock(&stale, &reason)) {
    Error(reason);
    return 1;
  }
  try {
    return RunLocked(stale);
  } catch (const std::exception& failure) {
    return EndAfter(failure);
  }
}

// What the standard library throws, out of memory above all, ends the
// batch with its ending all the same, where memory allows, once more when
// it was ending already: what that ending did is not done again. A failure
// in this ending leaves the journal, which the next run places.
int Batch::EndAfter(const std::exception& failure) {
  // Memory kept for this moment, and the contents of the set, the most the
  // batch holds, which its ending after a failure needs none of.
  reserve_.reset();
  set_ = TestSet();
  try {
    Error(std::string("stopped: ") + failure.what());
    return Finish(1);
  } catch (const std::exception&) {
  }
  try {
    if (record_.Journaling()) {
      Error("the record of the set stays in " + record_.JournalPath() + ", and the next run on " + workspace_.Folder() +
            " places it in " + plan_.manifest);
    }
  } catch (const std::exception&) {
    std::cerr << "tervalo-prepare: the record of the set stays in the folder's journal\n";
  }
  return 1;
}

int Batch::RunLocked(bool stale) {
  std::string reason;
  std::string cleaned = stale ? "its lock" : "";
  std::vector<std::string> left;
  std::vector<std::string> carried;
  const bool cleaned_up = CleanUpAfterAnEarlierRun(workspace_.Folder(), &cleaned, &left, &carried, &reason);
  for (const std::string& problem : left) Error(problem);
  if (!cleaned_up) {
    Error(reason);
    return 1;
  }
  if (!cleaned.empty()) Warn("cleaned up what an earlier run left in " + workspace_.Folder() + ": " + cleaned);
  record_.Carry(carried);
  if (const int status = ReadTheRecord(); status != 0) return status;
  if (!SurveyFolder(options_, workspace_, &plan_, &record_, &set_)) return 1;
  const bool replaces = std::any_of(plan_.slots.begin(), plan_.slots.end(), [](const Slot& s) { return s.replaces; });
  if (!record_.Start(replaces, workspace_.RunsOutside(), &reason)) {
    Error(reason);
    return 1;
  }
  const auto note = [this](const std::string& path, std::string* error) { return record_.NoteRunFolder(path, error); };
  if (!workspace_.MakePrivateFolders(note, &reason)) {
    Error(reason);
    return Finish(1);
  }
  progress_.Update(set_.Size());
  for (const Slot& slot : plan_.slots) {
    if (set_.Has(slot.number)) continue;
    if (Stopped() != 0) break;
    if (const int status = MakeSlot(slot); status != 0) return Finish(status);
    progress_.Update(set_.Size());
  }
  return Finish(Stopped());
}

// Reads the manifest's record; a --resume keeps the width of the numbers
// on record, and continues no record that holds files the set does not
// name. 0, or the status the batch ends with, its reason said.
int Batch::ReadTheRecord() {
  std::string reason;
  if (const int status = record_.Read(options_, &reason); status != 0) {
    Error(reason);
    return status;
  }
  if (!options_.resume || plan_.manifest.empty()) return 0;
  if (PatternDigits(options_.pattern) == 0) {
    if (const std::optional<int> width = record_.WidthOnRecord(options_.pattern)) {
      NameSlots(options_, *width, &plan_);
    }
  }
  if (const std::string problem = options_.force ? "" : record_.ForeignRowsProblem(options_, plan_.slots);
      !problem.empty()) {
    Error(problem);
    return 1;
  }
  return 0;
}

// What the batch says of a producer's try that gave no file, or empty when
// it says nothing (an interrupt, which the ending of the batch reports).
std::string EndingText(const Made& made, const Slot& slot) {
  const std::string test = std::to_string(slot.number);
  const std::string& generator = made.program;
  const std::string removed = "; what it wrote is removed with the scratch folder";
  const std::string report = made.report.empty() ? "" : "; its report:";
  switch (made.ending) {
    case Ending::kFile:
    case Ending::kInterrupted:
      return "";
    case Ending::kNotStarted:
      return made.reason;
    case Ending::kNoFile:
      return generator + " wrote no TERVALO.INP for test " + test;
    case Ending::kNotRegular:
      return "the TERVALO.INP that " + generator + " made for test " + test + ", " + made.path +
             ", is not a regular file";
    case Ending::kUnreadable:
      return "cannot read " + made.path + ": " + made.reason;
    case Ending::kLeftRunning:
    case Ending::kLeftRunningAfterInterrupt:
      return generator + " did not end on test " + test + " when it was killed, and is left running";
    case Ending::kSentASignal:
      return "the generator sent " + tool_os::SignalName(made.code) + " to tervalo-prepare on test " + test +
             ", and a generator's signal is no user's interrupt: " + generator + " was stopped and the run failed" +
             removed;
    case Ending::kTimedOut:
      return generator + " did not end within " + std::to_string(made.code) + " s on test " + test +
             " and was stopped" + removed + " (--timeout gives it longer)";
    case Ending::kOverLimit:
      return generator + " went past a limit on test " + test + " and was stopped" + removed;
    case Ending::kSignalled:
      return generator + " was ended by signal " + std::to_string(made.code) + " on test " + test + removed + report;
    case Ending::kFailed:
      return generator + " failed on test " + test + " with status " + tool_os::StatusText(made.code) + removed +
             report;
    case Ending::kNoSuchTick:
      return "no tick within " + std::to_string(made.code) + " of " + std::to_string(made.tick.value_or(0)) +
             " gives " + slot.producer->Case();
  }
  return "";
}

// The generator's report as the terminal is shown it: its CR LF line ends
// made the stream's own, and nothing else in it able to move the terminal.
std::string TextLines(std::string report) {
  for (size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos;) report.erase(at, 1);
  return tool_cli::Escaped(report, true);
}

// Which file the candidate of `made` is, in a message.
std::string WhatWasMade(const Made& made, const Slot& slot) {
  return made.program.empty() ? "the file made for " + slot.name : "the file of test " + std::to_string(slot.number);
}

// A file not in the format ends the batch; one from the generator is kept
// for inspection, its first bytes in a folder of its own in `folder`.
int Reject(const Made& made, const Slot& slot, const std::string& problem, const std::string& folder) {
  std::string kept;
  if (!made.program.empty()) {
    std::string reason;
    const std::string inspect = tool_os::MakeScratchFolder(folder, kRejectedPrefix, &reason);
    std::unique_ptr<tool_os::NewFile> file =
        inspect.empty() ? nullptr : tool_os::CreateNewFile(tool_os::JoinPath(inspect, "TERVALO.INP"), &reason);
    if (file && file->Write(made.bytes, &reason)) {
      kept = "; " + std::string(made.bytes.size() < 4096 ? "it is" : "its first 4096 bytes are") +
             " kept for inspection as " + file->Path();
    } else {
      kept = "; it could not be kept for inspection: " + reason;
    }
  }
  Error(WhatWasMade(made, slot) + " is not in the generator's format: " + problem + kept);
  return 1;
}

// Tries the slot's producer until it gives a file in the format that
// repeats no file of the set, then places it. Gives 0, or the status the
// batch ends with.
int Batch::MakeSlot(const Slot& slot) {
  for (int attempt = 1;; ++attempt) {
    const Made made = slot.producer->Make(slot, attempt, workspace_);
    if (made.ending != Ending::kFile) {
      progress_.Clear();
      if (const std::string said = EndingText(made, slot); !said.empty()) Error(said);
      std::cerr << TextLines(made.report) << std::flush;
      const bool interrupted = made.ending == Ending::kInterrupted || made.ending == Ending::kLeftRunningAfterInterrupt;
      return interrupted ? 128 + tool_os::InterruptSignal() : 1;
    }
    if (const std::string problem = test_file::Problem(made.bytes); !problem.empty()) {
      progress_.Clear();
      return Reject(made, slot, problem, workspace_.Folder());
    }
    if (const std::string* holder = set_.Holder(made.bytes)) {
      switch (slot.producer->OnRepeat(attempt)) {
        case Repeat::kTryAgain:
          set_.CountRerun();
          if (Stopped() != 0) return Stopped();
          continue;
        case Repeat::kLeaveOut:
          Warn(workspace_.In(*holder) + " already holds " + slot.producer->Case() + "; " + slot.name + " is left out");
          return 0;
        case Repeat::kGiveUp:
          progress_.Clear();
          Error("test " + std::to_string(slot.number) + " still repeats " + workspace_.In(*holder) +
                (made.program.empty()
                     ? " at tick " + std::to_string(*made.tick) + ", after " + std::to_string(attempt) + " ticks"
                     : " after " + std::to_string(attempt) + " runs") +
                "; giving up");
          return 1;
        case Repeat::kKeep:
          break;
      }
    }
    if (!made.tick) {
      Warn("no tick from " + std::to_string(made.before) + " to " + std::to_string(made.after) +
           " makes the file of test " + std::to_string(slot.number) + "; it is kept without one");
    }
    return Place(slot, made);
  }
}

// Writes the checked bytes to a new file of the staging folder, puts them on
// record, then moves them to the slot's name in one step that replaces
// nothing unless the slot replaces a file: the bytes placed are the bytes
// checked, whoever made them.
int Batch::Place(const Slot& slot, const Made& made) {
  std::string reason;
  const std::unique_ptr<tool_os::StagedFile> file = workspace_.Stage(&reason);
  if (!file || !file->Write(made.bytes, &reason) ||
      !record_.WillPlace(ManifestRow{slot.name, test_file::FactsOf(made.bytes), made.tick}, slot.replaces, &reason)) {
    Error(reason + "; the file of " + slot.name + " was not placed");
    return 1;
  }
  const std::string target = workspace_.In(slot.name);
  const tool_os::Placement placement = file->Place(target, slot.replaces, &reason);
  record_.Placed(placement == tool_os::Placement::kPlaced);
  switch (placement) {
    case tool_os::Placement::kPlaced:
      set_.Add(slot.number, slot.name, made.bytes, made.tick, false);
      return 0;
    case tool_os::Placement::kExists:
      Error(target + " appeared while the batch ran and was left alone");
      return 1;
    case tool_os::Placement::kNoSpace:
      Error("no room to place " + target + ": the disk is full; the file was removed");
      return 1;
    case tool_os::Placement::kFailed:
      break;
  }
  Error(reason);
  return 1;
}

// Files that have the form of the set's names but are not among them: what
// an earlier, larger or differently numbered set left behind.
void ListLeftovers(const Options& options, const Plan& plan) {
  const NameKeys keys = NameKeys::Of(options.folder);
  std::unordered_set<std::string> names;
  names.reserve(plan.slots.size());
  for (const Slot& slot : plan.slots) names.insert(keys.Key(slot.name));
  const std::string pattern = keys.Key(options.pattern);
  std::vector<std::string> leftovers;
  for (const std::string& name : tool_os::FolderNames(options.folder)) {
    const std::string key = keys.Key(name);
    if (NumberInName(pattern, key) && names.count(key) == 0) leftovers.push_back(name);
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) {
    Error(tool_os::JoinPath(options.folder, name) + " is left from another set: not part of this one, not replaced");
  }
}

// Whether a file of a slot the batch has not made yet, an old one, repeats
// a new file of this batch, or of an unfinished --force before it: then
// --resume must know which is new (rule 10 of journal.h).
bool Batch::OldFileRepeatsANewOne() const {
  if (!record_.HasNew()) return false;
  for (const Slot& slot : plan_.slots) {
    if (set_.Has(slot.number)) continue;
    const tool_os::FileRead file = tool_os::ReadRegularFile(workspace_.In(slot.name), test_file::kLargestSize);
    if (file.outcome != tool_os::ReadOutcome::kRead) continue;
    if (const std::string* holder = set_.Holder(file.bytes); holder != nullptr && record_.IsNew(*holder)) return true;
  }
  return false;
}

// Whatever ended the batch: the scratch and staging folders go, the
// manifest and the summary tell what the folder now holds. The journal is
// closed first, so that a limit on descriptors that ended the batch leaves
// one for the removal.
int Batch::Finish(int status) {
  progress_.Clear();
  record_.CloseJournal();
  for (const std::string& stays : workspace_.RemovePrivateFolders()) Error(stays);
  const bool keep_new = status != 0 && record_.Journaling() && OldFileRepeatsANewOne();
  if (std::string reason; !record_.Keep(set_, status == 0, keep_new, &reason)) {
    Error(reason);
    if (status == 0) status = 1;
  }
  if (status > 128) {
    // The files of ticks are the same again: made anew, they replace their
    // like; a set from a tick goes on from its record.
    const bool resumes = options_.mode == Mode::kBatch || (options_.mode == Mode::kFromTick && record_.HasManifest());
    Error("interrupted with " + std::to_string(set_.Size()) + " of " + std::to_string(plan_.slots.size()) +
          " files in " + workspace_.Folder() + ", each complete; " +
          (resumes ? "--resume makes the rest" : "the same command with --force makes the whole set"));
  }
  if (status != 0 || options_.quiet) return status;
  if (plan_.lists_leftovers) ListLeftovers(options_, plan_);
  std::cerr << "tervalo-prepare: " << tool_cli::Counted(set_.Size(), "file") << " in "
            << tool_cli::Escaped(workspace_.Folder());
  if (set_.WithoutTick() > 0) std::cerr << ", " << set_.WithoutTick() << " of them without a tick";
  std::cerr << '\n';
  PrintSummary(std::cerr, set_);
  return 0;
}

}  // namespace

int RunBatch(const Options& options, Plan plan) { return Batch(options, std::move(plan)).Run(); }

}  // namespace prepare
