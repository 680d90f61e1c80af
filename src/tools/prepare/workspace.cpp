#include "tools/prepare/workspace.h"

#include "tools/cli/messages.h"
#include "tools/os/remove.h"
#include "tools/prepare/names.h"

namespace prepare {
namespace {

// Why the generator cannot write its file in a run's folder of a scratch
// folder in `parent`, the names at their longest, or empty.
std::string RunProblem(const std::string& parent) {
  const std::string scratch = tool_os::JoinPath(parent, kScratchPrefix + std::string(8, 'x'));
  return tool_os::ChildFolderProblem(tool_os::JoinPath(scratch, kRunPrefix + std::string(8, 'x')), "TERVALO.INP");
}

}  // namespace

std::string Workspace::ChooseWhereRunsGo() {
  const std::string here = RunProblem(folder_);
  if (here.empty()) return "";
  // Only the generator's folder needs a short path: what it writes is
  // checked and written anew in the staging folder, in the set's.
  if (const std::string temporary = tool_os::TemporaryFolder(); !temporary.empty() && RunProblem(temporary).empty()) {
    runs_outside_ = true;
    return "";
  }
  return here;
}

bool Workspace::Make(std::string* error) {
  held_ = tool_os::HeldFolder::Open(folder_, /*make=*/true, error);
  return held_ != nullptr;
}

void Workspace::HoldManifestFolder(const std::string& manifest) {
  const std::string folder = tool_os::PathText(tool_os::FsPath(manifest).parent_path());
  std::string ignored;
  manifest_folder_ = tool_os::HeldFolder::Reach(folder.empty() ? "." : folder, &ignored);
}

bool Workspace::Moved() {
  for (const tool_os::HeldFolder* folder : {held_.get(), manifest_folder_.get()}) {
    if (moved_.empty() && folder != nullptr && folder->Moved(&moved_to_)) moved_ = folder->Path();
  }
  return !moved_.empty();
}

// The set's folder moved: the set and the journal are in it, and the
// batch's own folders and lock are removed from it. A manifest's folder
// moved keeps the record in the journal, as the record's message says.
std::string Workspace::WhereThingsAre(int files, bool journal_stays) const {
  const std::string moved = moved_ + (moved_to_.empty() ? " was moved away or removed while the batch ran"
                                                        : " was moved away while the batch ran, to " + moved_to_);
  if (moved_ != folder_) return "the folder of the manifest, " + moved + ": the batch stopped";
  const std::string there = moved_to_.empty() ? "where it is now" : moved_to_;
  const std::string journal = moved_to_.empty() ? there : tool_os::JoinPath(moved_to_, kJournalName);
  return moved + ": the batch stopped, with " + tool_cli::Counted(files, "file") + " of the set there; " +
         (journal_stays ? "its journal stays in " + journal + ", and the next run there places it; " : "") +
         "its scratch and staging folders and its lock, there as well, are removed from there; the folder now at " +
         moved_ + ", if any, is left alone";
}

bool Workspace::Lock(bool* stale, std::string* error) {
  bool in_use = false;
  lock_ = tool_os::LockFolder(folder_, kLockName, &in_use, stale, error);
  if (!lock_ && in_use) *error = "another tervalo-prepare is at work in " + folder_ + "; nothing was written";
  return lock_ != nullptr;
}

bool Workspace::MakePrivateFolders(const Note& note, std::string* error) {
  if (!runs_outside_) {
    scratch_ = tool_os::MakeScratchFolder(folder_, kScratchPrefix, error);
  } else {
    // Outside the set's folder its path goes on record first, so that the
    // next run finds what a killed one left there.
    const std::string temporary = tool_os::TemporaryFolder();
    for (int attempt = 0; attempt < 100 && scratch_.empty(); ++attempt) {
      const std::string path = tool_os::JoinPath(temporary, kScratchPrefix + tool_os::UniqueSuffix());
      bool taken = false;
      if (!note(path, error)) return false;
      if (tool_os::MakeNewPrivateFolder(path, &taken, error)) scratch_ = path;
      if (scratch_.empty() && !taken) return false;
    }
    if (scratch_.empty()) *error = "cannot make a scratch folder in " + temporary + ": every name tried is taken";
  }
  staging_ = scratch_.empty() ? "" : tool_os::MakeScratchFolder(folder_, kStagingPrefix, error);
  in_staging_ = tool_os::JoinPath(staging_, "");
  return !staging_.empty();
}

std::string Workspace::Next(std::string* error) {
  if (!run_.empty()) spent_.push_back(std::move(run_));
  run_ = tool_os::MakeScratchFolder(scratch_, kRunPrefix, error);
  return run_;
}

void Workspace::WhileARunGoesOn() {
  for (const std::string& folder : spent_) {
    // What the run left in it goes with it; what cannot go (a mount) stays
    // for the removal of the scratch folder to name.
    std::string ignored;
    if (!tool_os::RemovePath(folder)) tool_os::RemoveTree(folder, &ignored);
  }
  spent_.clear();
}

std::unique_ptr<tool_os::StagedFile> Workspace::Stage(std::string* error) const {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = in_staging_ + tool_os::UniqueSuffix();
    std::unique_ptr<tool_os::StagedFile> file = tool_os::StagedFile::Create(path, error);
    if (file || tool_os::KindOf(path) == tool_os::FileKind::kMissing) return file;
  }
  *error = "cannot make a file in " + staging_ + ": every name tried is taken";
  return nullptr;
}

std::vector<std::string> Workspace::RemovePrivateFolders() {
  std::vector<std::string> stays;
  for (std::string* folder : {&scratch_, &staging_}) {
    std::string reason;
    if (folder->empty()) continue;
    if (tool_os::RemoveTree(*folder, &reason)) {
      folder->clear();
    } else {
      stays.push_back(reason + "; " + *folder + " stays, and the next run on " + folder_ + " removes it");
    }
  }
  run_.clear();
  spent_.clear();
  return stays;
}

void Workspace::Abandon() {
  lock_.reset();
  manifest_folder_.reset();
  if (held_) held_->RemoveMade();
}

}  // namespace prepare
