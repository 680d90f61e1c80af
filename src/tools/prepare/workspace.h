// The folders of a batch: the set's folder, made when it is missing and
// removed again after a failure when the batch made it and it is empty;
// the lock that keeps a second batch out of it; and the batch's private
// folders in it: the scratch folder the generator runs in, and the staging
// folder where checked bytes wait, which no run is given, so that nothing
// a run leaves behind can change them before they are placed.
#ifndef TERVALO_TOOLS_PREPARE_WORKSPACE_H_
#define TERVALO_TOOLS_PREPARE_WORKSPACE_H_

#include <memory>
#include <string>
#include <vector>

#include "tools/os/file.h"
#include "tools/os/path.h"

namespace prepare {

class Workspace {
 public:
  explicit Workspace(std::string folder) : folder_(std::move(folder)), prefix_(tool_os::JoinPath(folder_, "")) {}

  const std::string& Folder() const { return folder_; }
  // The path of the file `name` in the folder, as JoinPath gives it.
  std::string In(const std::string& name) const { return prefix_ + name; }

  // Why the generator cannot run in a scratch folder of the folder, or
  // empty: asked before anything is made.
  std::string ScratchProblem() const;

  // Makes the folder and those above it that are missing; false with
  // `*error`.
  bool Make(std::string* error);

  // Takes the folder's lock; `*stale` is set when a killed run's lock was
  // taken over. False with `*error` the message: another batch holds it,
  // or it cannot be taken.
  bool Lock(bool* stale, std::string* error);

  // Makes the scratch and the staging folder; false with `*error`.
  bool MakePrivateFolders(std::string* error);
  const std::string& Scratch() const { return scratch_; }
  // Where a checked file is written before it is placed, in the staging
  // folder.
  const std::string& Staged() const { return staged_; }

  // Removes the scratch and the staging folder: a message for each that
  // stays, which the next run on the folder removes.
  std::vector<std::string> RemovePrivateFolders();

  // After a failure: the lock is released, and the folders that Make made
  // are removed, innermost first, while they are empty.
  void Abandon();

 private:
  const std::string folder_;
  // The folder joined to an empty name, which ends with the separator
  // where one is needed: a file's path is this and its name, at the cost
  // of a copy, once per file of the set.
  const std::string prefix_;
  std::vector<std::string> made_folders_;  // outermost first
  std::unique_ptr<tool_os::FolderLock> lock_;
  std::string scratch_;
  std::string staging_;
  std::string staged_;
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_WORKSPACE_H_
