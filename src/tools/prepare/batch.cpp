#include "tools/prepare/batch.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/console.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/prepare/progress.h"
#include "tools/prepare/record.h"
#include "tools/prepare/test_set.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

using tool_cli::Error;

// Room for the ending of a batch that ran out of memory: its messages, the
// removal of its folders, the manifest of a set of some thousand files.
// Never written, it takes address space but no memory until it is needed.
constexpr size_t kEndingReserve = 1024 * 1024;

class Batch {
 public:
  Batch(const Options& options, Plan plan)
      : options_(options), plan_(std::move(plan)), folder_(options.folder), keys_(NameKeys::Of(options.folder)) {}

  int Run();

 private:
  int RunInTheFolder();
  int RunLocked(bool stale);
  int EndAfter(const std::exception& failure);
  std::string In(const std::string& name) const { return tool_os::JoinPath(folder_, name); }
  int ReadTheRecord();
  std::string AnotherSetsRecord(bool has_rows, bool of_this_folder) const;
  bool SurveyFolder();
  int StartTheRecord();
  int MakeSlot(const Slot& slot);
  int Reject(const Made& made, const std::string& problem);
  int Place(const Slot& slot, const Made& made);
  int Finish(int status);
  bool KeepTheRecord(bool complete);
  void ListLeftovers() const;
  void Warn(const std::string& message) const {
    if (!options_.quiet) Error(message);
  }
  int Stopped() const { return tool_os::InterruptSignal() != 0 ? 128 + tool_os::InterruptSignal() : 0; }
  // Puts a temporary file of the manifest's on record in the journal.
  prepare::NoteTemporary NoteTemporary() {
    return [this](const std::string& path, std::string* error) { return journal_->NoteTemporary(path, error); };
  }

  const Options& options_;
  Plan plan_;
  const std::string folder_;
  // Names as the folder's file system compares them.
  const NameKeys keys_;
  // The folders this batch made, outermost first: removed again when it
  // fails and they are empty.
  std::vector<std::string> made_folders_;
  std::unique_ptr<tool_os::FolderLock> lock_;
  // The generator runs in the scratch folder; checked bytes wait in the
  // staging folder, which no run is given, so that nothing a run leaves
  // behind can change them before they are placed.
  std::string scratch_;
  std::string staging_;
  TestSet set_;
  // Every file of the folder with a known record, by the key of its name:
  // what the manifest held of files still as it said, the files kept, the
  // files made.
  std::map<std::string, ManifestRow> known_;
  std::unique_ptr<Journal> journal_;
  std::string manifest_at_start_;  // what its path held when the batch read it
  std::unique_ptr<Progress> progress_;
  // Released for the ending after a failure, out of memory above all.
  std::unique_ptr<char[]> reserve_ = std::make_unique_for_overwrite<char[]>(kEndingReserve);
  int written_ = 0;
  int reruns_ = 0;
  int missing_ticks_ = 0;
};

int Batch::Run() {
  // A run of the generator in a folder the system cannot let it work in is
  // found before anything is made.
  if (plan_.runs_a_program) {
    const std::string scratch = In(kScratchPrefix + std::string(8, 'x'));
    if (const std::string problem = tool_os::ChildFolderProblem(scratch, "TERVALO.INP"); !problem.empty()) {
      Error("the generator cannot run in a scratch folder of " + folder_ + ": " + problem +
            "; nothing was made (a shorter FOLDER works)");
      return 1;
    }
  }
  std::string reason;
  if (!tool_os::MakeFolders(folder_, &made_folders_, &reason)) {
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
  if (status != 0) {
    lock_.reset();
    for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
      if (!tool_os::RemovePath(*folder)) break;
    }
  }
  return status;
}

int Batch::RunInTheFolder() {
  bool in_use = false;
  bool stale = false;
  std::string reason;
  lock_ = tool_os::LockFolder(folder_, kLockName, &in_use, &stale, &reason);
  if (!lock_) {
    Error(in_use ? "another tervalo-prepare is at work in " + folder_ + "; nothing was written" : reason);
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
    if (journal_) {
      Error("the record of the set stays in " + journal_->Path() + ", and the next run on " + folder_ +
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
  const bool cleaned_up = CleanUpAfterAnEarlierRun(folder_, &cleaned, &left, &reason);
  for (const std::string& problem : left) Error(problem);
  if (!cleaned_up) {
    Error(reason);
    return 1;
  }
  if (!cleaned.empty()) Warn("cleaned up what an earlier run left in " + folder_ + ": " + cleaned);
  if (const int status = ReadTheRecord(); status != 0) return status;
  if (!SurveyFolder()) return 1;
  if (const int status = StartTheRecord(); status != 0) return status;
  scratch_ = tool_os::MakeScratchFolder(folder_, kScratchPrefix, &reason);
  staging_ = scratch_.empty() ? "" : tool_os::MakeScratchFolder(folder_, kStagingPrefix, &reason);
  if (staging_.empty()) {
    Error(reason);
    return Finish(1);
  }

  progress_ = std::make_unique<Progress>(std::cerr, static_cast<int>(plan_.slots.size()),
                                         !options_.quiet && tool_os::StandardErrorIsTerminal());
  progress_->Update(static_cast<int>(set_.Entries().size()));
  for (const Slot& slot : plan_.slots) {
    if (set_.Has(slot.number)) continue;
    if (Stopped() != 0) break;
    if (const int status = MakeSlot(slot); status != 0) return Finish(status);
    progress_->Update(static_cast<int>(set_.Entries().size()));
  }
  return Finish(Stopped());
}

// The manifest there already, whose rows of files still as it says stay on
// record: a damaged one stops the batch before anything changes.
int Batch::ReadTheRecord() {
  if (plan_.manifest.empty()) return 0;
  manifest_at_start_ = ManifestState(plan_.manifest);
  if (tool_os::KindOf(plan_.manifest) == tool_os::FileKind::kMissing) return 0;
  const ManifestRead manifest = ReadCheckedManifest(plan_.manifest, RulesFor(folder_));
  if (!manifest.rows) {
    Error(manifest.error + "; nothing was written");
    // What is not a regular file cannot be a manifest, and is none to
    // replace.
    return manifest.outcome == tool_os::ReadOutcome::kNotRegular ? 2 : manifest.status;
  }
  for (const ManifestRow& row : *manifest.rows) {
    switch (RowMatchesFile(row, folder_)) {
      case RowCheck::kMatches:
        known_[keys_.Key(row.name)] = row;
        break;
      case RowCheck::kInUse:
        Error(In(row.name) + " is in use by another program; nothing was written");
        return 1;
      case RowCheck::kDiffers:
        break;
    }
  }
  if (const std::string problem = AnotherSetsRecord(!manifest.rows->empty(), !known_.empty()); !problem.empty()) {
    Error(options_.manifest + " " + problem);
    return 1;
  }
  return 0;
}

// Why a manifest with rows (`has_rows`), of which some are files of this
// folder as they record them or none (`of_this_folder`), must not be
// replaced unasked, or empty: like a file of the set, a manifest with rows
// is the record of a set, which --force replaces and --resume continues,
// when it is this folder's.
std::string Batch::AnotherSetsRecord(bool has_rows, bool of_this_folder) const {
  if (!has_rows || options_.force) return "";
  if (!options_.resume) {
    return "holds the record of a set; nothing was written (--force replaces it" +
           std::string(options_.mode == Mode::kBatch ? ", --resume continues that set)" : ")");
  }
  if (of_this_folder) return "";
  return "records another set: none of its rows is a file of " + folder_ +
         "; nothing was written (--force replaces it)";
}

// Which files need making, before anything runs: an existing file stops
// the batch unless --force replaces it or --resume keeps it.
bool Batch::SurveyFolder() {
  int untracked = 0;
  for (Slot& slot : plan_.slots) {
    const std::string path = In(slot.name);
    const tool_os::FileKind kind = tool_os::KindOf(path);
    if (kind == tool_os::FileKind::kMissing) continue;
    if (kind != tool_os::FileKind::kFile) {
      Error(path + " exists and is not a file; nothing was written");
      return false;
    }
    if (options_.resume) {
      const tool_os::FileRead file = tool_os::ReadRegularFile(path, test_file::kLargestSize);
      // Neither missing nor invalid: what it holds cannot be told.
      if (file.outcome == tool_os::ReadOutcome::kInUse) {
        Error(path + " is in use by another program; nothing was written");
        return false;
      }
      const std::string problem = file.outcome == tool_os::ReadOutcome::kTooBig
                                      ? " (it holds more than " + std::to_string(test_file::kLargestSize) + " bytes)"
                                      : "";
      if (file.outcome == tool_os::ReadOutcome::kRead && test_file::Problem(file.bytes).empty() &&
          slot.producer->Fits(file.bytes)) {
        if (const std::string* holder = set_.Holder(file.bytes)) {
          Error(In(*holder) + " and " + path +
                " are the same file; nothing was changed: " + "remove one of them, and --resume makes it again");
          return false;
        }
        const auto old = known_.find(keys_.Key(slot.name));
        std::optional<uint32_t> tick = old == known_.end() ? std::nullopt : old->second.tick;
        if (!tick) {
          ++missing_ticks_;
          ++untracked;
          if (!plan_.manifest.empty()) {
            Warn(path + " is kept without a tick: no manifest names the tick that makes it");
          }
        }
        set_.Add(slot.number, slot.name, file.bytes, tick, true);
        known_[keys_.Key(slot.name)] = ManifestRow{slot.name, test_file::FactsOf(file.bytes), tick};
        continue;
      }
      if (!options_.force && file.outcome == tool_os::ReadOutcome::kFailed) {
        Error("cannot read " + path + ": " + file.reason + "; nothing was written (--force replaces it)");
        return false;
      }
      if (!options_.force) {
        Error(path + " is not a valid test file" + slot.producer->Requirement() + problem +
              "; nothing was written (--force replaces it)");
        return false;
      }
    } else if (!options_.force) {
      Error(path + " exists; nothing was written (--force replaces it" + plan_.existing_hint);
      return false;
    }
    slot.replaces = true;
  }
  if (plan_.manifest.empty() && untracked > 0) {
    Warn("the " + tool_cli::Counted(untracked, "file") + " kept " + (untracked == 1 ? "has" : "have") +
         " no tick on record (there is no --manifest): the set cannot be verified");
  }
  return true;
}

// The record of the batch, before its first run: the journal holds what is
// known now, and the manifest must be placeable (the file that shows it is
// on record in the journal before it is made).
int Batch::StartTheRecord() {
  if (plan_.manifest.empty()) return 0;
  std::string reason;
  std::vector<ManifestRow> rows;
  for (const auto& [name, row] : known_) rows.push_back(row);
  journal_ = Journal::Start(In(kJournalName), plan_.manifest, manifest_at_start_, rows, &reason);
  if (!journal_) {
    Error(reason + "; nothing was written");
    tool_os::RemovePath(In(kJournalName));
    return 1;
  }
  if (!CanWriteManifest(plan_.manifest, NoteTemporary(), &reason)) {
    Error("cannot write the manifest " + plan_.manifest + ": " + reason + "; nothing was written");
    journal_.reset();
    tool_os::RemovePath(In(kJournalName));
    return 1;
  }
  return 0;
}

// Tries the slot's producer until it gives a file in the format that
// repeats no file of the set, then places it. Gives 0, or the status the
// batch ends with.
int Batch::MakeSlot(const Slot& slot) {
  for (int attempt = 1;; ++attempt) {
    const Made made = slot.producer->Make(slot, attempt, scratch_);
    if (made.status != 0) {
      progress_->Clear();
      if (!made.reason.empty()) Error(made.reason);
      std::cerr << made.report << std::flush;
      return made.status;
    }
    if (const std::string problem = test_file::Problem(made.bytes); !problem.empty()) {
      return Reject(made, problem);
    }
    if (const std::string* holder = set_.Holder(made.bytes)) {
      std::string why;
      switch (slot.producer->OnRepeat(slot, attempt, In(*holder), &why)) {
        case Repeat::kTryAgain:
          ++reruns_;
          if (Stopped() != 0) return Stopped();
          continue;
        case Repeat::kLeaveOut:
          Warn(why);
          return 0;
        case Repeat::kGiveUp:
          progress_->Clear();
          Error("test " + std::to_string(slot.number) + " still repeats " + In(*holder) + why + "; giving up");
          return 1;
        case Repeat::kKeep:
          break;
      }
    }
    if (!made.tick) {
      ++missing_ticks_;
      Warn(made.no_tick);
    }
    return Place(slot, made);
  }
}

// A file not in the format ends the batch; one from the generator is kept
// for inspection, its first bytes in a folder of its own.
int Batch::Reject(const Made& made, const std::string& problem) {
  progress_->Clear();
  std::string kept;
  if (made.inspect) {
    std::string reason;
    const std::string folder = tool_os::MakeScratchFolder(folder_, kRejectedPrefix, &reason);
    std::unique_ptr<tool_os::NewFile> file =
        folder.empty() ? nullptr : tool_os::CreateNewFile(tool_os::JoinPath(folder, "TERVALO.INP"), &reason);
    if (file && file->Write(made.bytes, &reason)) {
      kept = "; " + std::string(made.bytes.size() < 4096 ? "it is" : "its first 4096 bytes are") +
             " kept for inspection as " + file->Path();
    } else {
      kept = "; it could not be kept for inspection: " + reason;
    }
  }
  Error(made.what + " is not in the generator's format: " + problem + kept);
  return 1;
}

// Writes the checked bytes to a new file of the staging folder, puts them on
// record, then moves them to the slot's name in one step that replaces
// nothing unless the slot replaces a file: the bytes placed are the bytes
// checked, whoever made them.
int Batch::Place(const Slot& slot, const Made& made) {
  const std::string path = tool_os::JoinPath(staging_, "placed");
  std::string reason;
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(path, &reason);
  if (!file || !file->Write(made.bytes, &reason)) {
    file.reset();
    tool_os::RemovePath(path);
    Error(reason + "; the file of " + slot.name + " was not placed");
    return 1;
  }
  file.reset();
  ManifestRow row{slot.name, test_file::FactsOf(made.bytes), made.tick};
  if (journal_ && !journal_->Add(row, &reason)) {
    Error(reason + "; the file of " + slot.name + " was not placed");
    return 1;
  }
  const std::string target = In(slot.name);
  // The batch's record has room for the file before it is placed, so that
  // running out of memory never leaves a placed file off it.
  const auto [known, added] = known_.try_emplace(keys_.Key(slot.name));
  const tool_os::Placement placement = tool_os::PlaceFile(path, target, slot.replaces, &reason);
  if (placement == tool_os::Placement::kPlaced) {
    known->second = std::move(row);
    ++written_;
    set_.Add(slot.number, slot.name, made.bytes, made.tick, false);
    return 0;
  }
  if (added) known_.erase(known);
  if (placement == tool_os::Placement::kExists) {
    Error(target + " appeared while the batch ran and was left alone");
  } else if (placement == tool_os::Placement::kNoSpace) {
    Error("no room to place " + target + ": the disk is full; the file was removed");
  } else {
    Error(reason);
  }
  return 1;
}

// Whatever ended the batch: the scratch and staging folders go, the
// manifest and the summary tell what the folder now holds. The journal is
// closed first, so that a limit on descriptors that ended the batch leaves
// one for the removal.
int Batch::Finish(int status) {
  if (progress_) progress_->Clear();
  if (journal_) journal_->Close();
  for (std::string* folder : {&scratch_, &staging_}) {
    std::string reason;
    if (folder->empty()) continue;
    if (tool_os::RemoveTree(*folder, &reason)) {
      folder->clear();
    } else {
      Error(reason + "; " + *folder + " stays, and the next run on " + folder_ + " removes it");
    }
  }
  if (!KeepTheRecord(status == 0) && status == 0) status = 1;
  if (status > 128) {
    Error("interrupted with " + std::to_string(set_.Entries().size()) + " of " + std::to_string(plan_.slots.size()) +
          " files in " + folder_ + ", each complete; " + plan_.rest_hint);
  }
  if (status != 0) return status;
  if (plan_.lists_leftovers) ListLeftovers();
  if (!options_.quiet) {
    std::cerr << "tervalo-prepare: " << tool_cli::Counted(set_.Entries().size(), "file") << " in "
              << tool_cli::Escaped(folder_);
    if (missing_ticks_ > 0) std::cerr << ", " << missing_ticks_ << " of them without a tick";
    std::cerr << '\n';
    PrintSummary(std::cerr, set_, written_, reruns_);
  }
  return 0;
}

// The manifest from the record: of the whole set when it is complete, else
// of every file the folder holds with a known record, old and new, when the
// batch changed the folder. The journal goes once the manifest is placed,
// and stays when it cannot be.
bool Batch::KeepTheRecord(bool complete) {
  if (!journal_) return true;
  const std::string journal = journal_->Path();
  std::vector<ManifestRow> rows;
  rows.reserve(complete ? set_.Entries().size() : known_.size());
  if (complete) {
    for (const auto& [number, entry] : set_.Entries()) rows.push_back(ManifestRow{entry.name, entry.facts, entry.tick});
  } else {
    for (const auto& [name, row] : known_) rows.push_back(row);
  }
  std::string reason;
  // Another batch may have placed a manifest at the same path while this
  // one ran: the record of another set it holds is not replaced. Asked
  // when only the rename is left, so that little time remains for another
  // to come in between.
  std::string other;
  const auto unchanged = [this, &other](std::string* why) {
    if (ManifestState(plan_.manifest) != manifest_at_start_) other = AnotherSetsManifest(plan_.manifest, folder_);
    *why = other;
    return other.empty();
  };
  const bool placed =
      !(complete || written_ > 0) || WriteManifest(plan_.manifest, rows, NoteTemporary(), &reason, unchanged);
  journal_.reset();
  if (placed) {
    tool_os::RemovePath(journal);
    return true;
  }
  if (!other.empty()) {
    if (const std::string kept = KeepRows(journal, rows, &reason); !kept.empty()) {
      Error(other + ", placed there while the batch ran; the record of this set is kept in " + kept +
            ", a manifest of its own: move it where it belongs");
      tool_os::RemovePath(journal);
      return false;
    }
    reason = other + "; " + reason;
  }
  Error(reason + "; the record of the set stays in " + journal + ", and the next run on " + folder_ +
        (other.empty() ? " places it in " + plan_.manifest : " keeps it in a manifest of its own"));
  return false;
}

// Files that have the form of the set's names but are not among them: what
// an earlier, larger or differently numbered set left behind.
void Batch::ListLeftovers() const {
  std::vector<std::string> leftovers;
  const std::string pattern = keys_.Key(options_.pattern);
  for (const std::string& name : tool_os::FolderNames(folder_)) {
    if (!NumberInName(pattern, keys_.Key(name))) continue;
    const auto slot = std::find_if(plan_.slots.begin(), plan_.slots.end(),
                                   [this, &name](const Slot& s) { return keys_.Same(s.name, name); });
    if (slot == plan_.slots.end()) leftovers.push_back(name);
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) {
    Warn(In(name) + " is left from another set: not part of this one, not replaced");
  }
}

}  // namespace

int RunBatch(const Options& options, Plan plan) { return Batch(options, std::move(plan)).Run(); }

}  // namespace prepare
