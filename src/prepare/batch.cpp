/*
 * Fills a folder with the test files of a plan, one slot after another, and ends with a manifest
 * and a summary. A survey first refuses the folder or puts the files worth keeping into the set;
 * each slot still open then goes through its producer, a format check, a check for repeats and a
 * move out of a scratch folder. The set is the shared record: it tells which slots to skip, which
 * bytes are taken and what the manifest lists. The folder is locked before the survey, and once
 * the progress display exists every way out passes through the same closing step.
 */
#include "prepare/batch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prepare/manifest.h"
#include "prepare/progress.h"
#include "prepare/test_set.h"
#include "test_file/test_file.h"
#include "tool_cli/messages.h"
#include "tool_os/tool_os.h"

namespace fs = std::filesystem;

namespace prepare {
namespace {

// Finish goes by this value alone, so a producer that fails with the same status also gets the
// message about an interrupt.
constexpr int kInterruptedStatus = 130;

using tool_cli::Error;

// An empty file gives an empty string, which is not the same as the null result for a file that
// cannot be opened.
std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string Shown(const fs::path& path) { return path.string(); }

class Batch {
 public:
  Batch(const Options& options, Plan plan)
      : options_(options), plan_(std::move(plan)), folder_(options.folder) {}

  int Run();

 private:
  bool SurveyFolder();
  std::map<std::string, uint32_t> TicksOfTheOldManifest() const;
  int MakeSlot(const Slot& slot);
  int Place(const Slot& slot, const Made& made);
  int Finish(int status);
  void ListLeftovers() const;
  // Quiet drops warnings only; the errors that end a batch call Error directly and are still
  // shown.
  void Warn(const std::string& message) const {
    if (!options_.quiet) Error(message);
  }

  // A reference: the caller's Options must outlive the Batch.
  const Options& options_;
  // An own copy, because the survey marks in its slots which files are to be replaced.
  Plan plan_;
  const fs::path folder_;
  // A member, so that it lives through the placements and the writing of the manifest, not just
  // the survey.
  std::unique_ptr<tool_os::FolderLock> lock_;
  fs::path scratch_;
  bool keep_scratch_ = false;
  TestSet set_;
  std::unique_ptr<Progress> progress_;
  // Counts placed files only, not kept ones. With 5 slots, 2 kept and 1 left out as a repeat, this
  // ends at 2 while the set holds 4.
  int written_ = 0;
  int reruns_ = 0;
  int missing_ticks_ = 0;
};

int Batch::Run() {
  std::error_code error;
  fs::create_directories(folder_, error);
  // Success is judged by the error code and the folder itself, since create_directories also
  // returns false when the folder was already there.
  if (error || !fs::is_directory(folder_)) {
    Error("cannot make the folder " + Shown(folder_) + (error ? ": " + error.message() : ""));
    return 1;
  }
  bool in_use = false;
  std::string reason;
  lock_ = tool_os::LockFolder(folder_.string(), &in_use, &reason);
  if (!lock_) {
    Error(in_use ? "another tervalo-prepare is at work in " + Shown(folder_) + "; nothing was written"
                 : reason);
    return 1;
  }
  // Comes before the scratch folder is made, so a refusal leaves none behind.
  if (!SurveyFolder()) return 1;
  scratch_ = tool_os::MakeScratchFolder(folder_.string(), &reason);
  if (scratch_.empty()) {
    Error(reason);
    return 1;
  }

  progress_ = std::make_unique<Progress>(std::cerr, static_cast<int>(plan_.slots.size()),
                                         !options_.quiet && tool_os::StandardErrorIsTerminal());
  tool_os::CatchInterrupts();
  progress_->Update(static_cast<int>(set_.Entries().size()));
  for (const Slot& slot : plan_.slots) {
    // The survey has already put this slot's kept file into the set.
    if (set_.Has(slot.number)) continue;
    if (tool_os::Interrupted()) break;
    // Status 0 can also mean that the slot was left out, so the count shown need not grow with
    // each slot.
    if (const int status = MakeSlot(slot); status != 0) return Finish(status);
    progress_->Update(static_cast<int>(set_.Entries().size()));
  }
  // Asked again after the loop: an interrupt during the last slot still gives the interrupted
  // status, even if that file was placed.
  return Finish(tool_os::Interrupted() ? kInterruptedStatus : 0);
}

// Which files need making, before anything runs: an existing file stops
// the batch unless --force replaces it or --resume keeps it.
bool Batch::SurveyFolder() {
  const std::map<std::string, uint32_t> old_ticks = TicksOfTheOldManifest();
  for (Slot& slot : plan_.slots) {
    const fs::path path = folder_ / slot.name;
    std::error_code error;
    // Does not follow links, so a symbolic link is refused below even when it leads to a regular
    // file.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) continue;
    if (!fs::is_regular_file(status)) {
      Error(Shown(path) + " exists and is not a file; nothing was written");
      return false;
    }
    if (options_.resume) {
      const std::optional<std::string> bytes = ReadBytes(path);
      // Resume keeps a file only if it can be read, is in the format and suits this slot's
      // producer. Otherwise the batch stops, or with --force as well the file is made anew.
      if (bytes && test_file::Problem(*bytes).empty() && slot.producer->Fits(*bytes)) {
        std::optional<uint32_t> tick;
        const auto old = old_ticks.find(slot.name);
        // The recorded tick counts only if rendering it gives exactly these bytes; the file may
        // have changed since the manifest was written.
        if (old != old_ticks.end() && test_file::Render(old->second) == *bytes) tick = old->second;
        if (!tick) {
          ++missing_ticks_;
          Warn(Shown(path) + " is kept without a tick: no manifest names the tick that makes it");
        }
        set_.Add(slot.number, slot.name, *bytes, tick, true);
        continue;
      }
      if (!options_.force) {
        Error(Shown(path) + " is not a valid test file" + slot.producer->Requirement() +
              "; nothing was written (--force replaces it)");
        return false;
      }
    } else if (!options_.force) {
      Error(Shown(path) + " exists; nothing was written (--force replaces it" + plan_.existing_hint);
      return false;
    }
    slot.replaces = true;
  }
  return true;
}

// Resuming with the manifest of the earlier batch: the ticks it recorded.
std::map<std::string, uint32_t> Batch::TicksOfTheOldManifest() const {
  std::map<std::string, uint32_t> ticks;
  std::error_code ignored;
  if (plan_.old_manifest.empty() || !fs::exists(plan_.old_manifest, ignored)) return ticks;
  std::string reason;
  const auto rows = ReadManifest(plan_.old_manifest, &reason);
  if (!rows) {
    Warn(reason + "; the kept files get no tick from it");
    return ticks;
  }
  for (const ManifestRow& row : *rows) {
    // Rows without a tick are passed over; if a name comes twice, the later tick wins.
    if (row.tick) ticks[row.name] = *row.tick;
  }
  return ticks;
}

// Tries the slot's producer until it gives a file in the format that
// repeats no file of the set, then places it. Gives 0, or the status the
// batch ends with.
int Batch::MakeSlot(const Slot& slot) {
  // Nothing here limits the attempts: the producer does, through its answer to a repeat, and only
  // kTryAgain comes round again.
  for (int attempt = 1;; ++attempt) {
    const Made made = slot.producer->Make(slot, attempt, scratch_.string());
    if (made.status != 0) {
      progress_->Clear();
      Error(made.reason);
      std::cerr << made.report << std::flush;
      return made.status;
    }
    if (const std::string problem = test_file::Problem(made.bytes); !problem.empty()) {
      progress_->Clear();
      const bool inspect = !made.inspect.empty();
      Error(made.what + " is not in the generator's format: " + problem +
            (inspect ? "; it is kept for inspection as " + made.inspect : ""));
      // Tells Finish to spare the scratch folder.
      keep_scratch_ = inspect;
      return 1;
    }
    if (const std::string* holder = set_.Holder(made.bytes)) {
      std::string why;
      switch (slot.producer->OnRepeat(slot, attempt, Shown(folder_ / *holder), &why)) {
        case Repeat::kTryAgain:
          ++reruns_;
          continue;
        case Repeat::kLeaveOut:
          Warn(why);
          // The batch goes on, with no entry in the set for this slot.
          return 0;
        case Repeat::kGiveUp:
          progress_->Clear();
          Error("test " + std::to_string(slot.number) + " still repeats " + Shown(folder_ / *holder) + why +
                "; giving up");
          return 1;
        case Repeat::kKeep:
          // Leaves only the switch: the repeated file is placed like any other.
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

// Writes the checked bytes to the scratch folder, then moves them to the
// slot's name in one step that replaces nothing unless the slot replaces a
// file: the bytes placed are the bytes checked, whoever made them.
int Batch::Place(const Slot& slot, const Made& made) {
  const fs::path path = scratch_ / "TERVALO.INP";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << made.bytes;
  // Closed before the test, since buffered bytes may fail to reach the disk only now.
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(path, ignored);
    Error("cannot write the file of " + slot.name + " in " + Shown(scratch_) +
          " (is the disk full?); it was removed");
    return 1;
  }
  const fs::path target = folder_ / slot.name;
  std::string reason;
  switch (tool_os::PlaceFile(path.string(), target.string(), slot.replaces, &reason)) {
    case tool_os::Placement::kPlaced:
      // Added only once the file is in place, so the manifest never lists one that failed to get
      // there.
      set_.Add(slot.number, slot.name, made.bytes, made.tick, false);
      ++written_;
      return 0;
    case tool_os::Placement::kExists:
      Error(Shown(target) + " appeared while the batch ran and was left alone");
      return 1;
    case tool_os::Placement::kNoSpace: {
      std::error_code ignored;
      fs::remove(path, ignored);
      Error("no room to place " + Shown(target) + ": the disk is full; the file was removed");
      return 1;
    }
    case tool_os::Placement::kFailed:
      break;
  }
  Error(reason);
  return 1;
}

// Whatever ended the batch: the scratch folder goes (unless it holds a file
// to inspect), the manifest and the summary tell what the folder now holds.
int Batch::Finish(int status) {
  progress_->Clear();
  if (!keep_scratch_) {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
  // Also done after a failure or an interrupt, so the ticks of the finished files are recorded. An
  // empty set leaves an earlier manifest untouched.
  if (!plan_.manifest.empty() && !set_.Entries().empty()) {
    std::string reason;
    if (!WriteManifest(plan_.manifest, set_, &reason)) {
      Error(reason);
      // An earlier status is kept, as it tells why the batch ended.
      if (status == 0) status = 1;
    }
  }
  if (status == kInterruptedStatus) {
    Error("interrupted with " + std::to_string(set_.Entries().size()) + " of " +
          std::to_string(plan_.slots.size()) + " files in " + Shown(folder_) +
          ", each complete; --resume makes the rest");
  }
  if (status != 0) return status;
  if (plan_.lists_leftovers) ListLeftovers();
  if (!options_.quiet) {
    std::cerr << "tervalo-prepare: " << set_.Entries().size() << " files in " << Shown(folder_);
    if (missing_ticks_ > 0) std::cerr << ", " << missing_ticks_ << " of them without a tick";
    std::cerr << '\n';
    PrintSummary(std::cerr, set_, written_, reruns_);
  }
  return 0;
}

// Files that have the form of the set's names but are not among them: what
// an earlier, larger or differently numbered set left behind.
void Batch::ListLeftovers() const {
  std::vector<std::string> leftovers;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (!NumberInName(options_.pattern, name)) continue;
    const auto slot = std::find_if(plan_.slots.begin(), plan_.slots.end(),
                                   [&name](const Slot& s) { return s.name == name; });
    // Compared with the plan, not the set: an old file under the name of a left-out slot is not
    // reported.
    if (slot == plan_.slots.end()) leftovers.push_back(name);
  }
  // Directory iteration has no fixed order; sorting makes the messages repeatable.
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) {
    Error(Shown(folder_ / name) + " is left from another set: not part of this one, not replaced");
  }
}

}  // namespace

int RunBatch(const Options& options, Plan plan) { return Batch(options, std::move(plan)).Run(); }

}  // namespace prepare
