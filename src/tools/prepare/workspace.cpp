#include "tools/prepare/workspace.h"

#include "tools/os/remove.h"
#include "tools/prepare/names.h"

namespace prepare {

std::string Workspace::ScratchProblem() const {
  return tool_os::ChildFolderProblem(In(kScratchPrefix + std::string(8, 'x')), "TERVALO.INP");
}

bool Workspace::Make(std::string* error) { return tool_os::MakeFolders(folder_, &made_folders_, error); }

bool Workspace::Lock(bool* stale, std::string* error) {
  bool in_use = false;
  lock_ = tool_os::LockFolder(folder_, kLockName, &in_use, stale, error);
  if (!lock_ && in_use) *error = "another tervalo-prepare is at work in " + folder_ + "; nothing was written";
  return lock_ != nullptr;
}

bool Workspace::MakePrivateFolders(std::string* error) {
  scratch_ = tool_os::MakeScratchFolder(folder_, kScratchPrefix, error);
  staging_ = scratch_.empty() ? "" : tool_os::MakeScratchFolder(folder_, kStagingPrefix, error);
  staged_ = staging_.empty() ? "" : tool_os::JoinPath(staging_, "placed");
  return !staging_.empty();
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
  return stays;
}

void Workspace::Abandon() {
  lock_.reset();
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    if (!tool_os::RemovePath(*folder)) break;
  }
}

}  // namespace prepare
