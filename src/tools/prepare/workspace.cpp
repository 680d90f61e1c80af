#include "tools/prepare/workspace.h"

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

bool Workspace::Make(std::string* error) { return tool_os::MakeFolders(folder_, &made_folders_, error); }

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
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    if (!tool_os::RemovePath(*folder)) break;
  }
}

}  // namespace prepare
