// The folders of a batch: the set's folder, made when it is missing and
// removed again after a failure when the batch made it and it is empty;
// the lock that keeps a second batch out of it; and the batch's private
// folders: the scratch folder, which holds a new, empty folder for each run
// of the generator, and the staging folder in the set's folder, where
// checked bytes wait under names no run can foresee, so that nothing a run
// leaves behind can change them or keep them from being placed.
#ifndef TERVALO_TOOLS_PREPARE_WORKSPACE_H_
#define TERVALO_TOOLS_PREPARE_WORKSPACE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/staged_file.h"
#include "tools/prepare/producer.h"

namespace prepare {

class Workspace : public RunFolders {
 public:
  explicit Workspace(std::string folder) : folder_(std::move(folder)), prefix_(tool_os::JoinPath(folder_, "")) {}

  const std::string& Folder() const { return folder_; }
  // The path of the file `name` in the folder, as JoinPath gives it.
  std::string In(const std::string& name) const { return prefix_ + name; }

  // Chooses where the generator runs, asked before anything is made: in
  // the scratch folder of the set's folder, or, where a child cannot work
  // in a path that long (Windows), in a scratch folder of this user's
  // temporary folder (RunsOutside). Why neither serves, or empty.
  std::string ChooseWhereRunsGo();
  bool RunsOutside() const { return runs_outside_; }

  // Makes the folder and those above it that are missing; false with
  // `*error`.
  bool Make(std::string* error);

  // Takes the folder's lock; `*stale` is set when a killed run's lock was
  // taken over. False with `*error` the message: another batch holds it,
  // or it cannot be taken.
  bool Lock(bool* stale, std::string* error);

  // Puts the path of a folder on record before it is made; false with
  // `*error` when it cannot be, and the folder is not made.
  using Note = std::function<bool(const std::string& path, std::string* error)>;

  // Makes the scratch and the staging folder, a scratch folder outside the
  // set's folder put on record with `note` first; false with `*error`.
  bool MakePrivateFolders(const Note& note, std::string* error);

  // A new, empty folder for one run of the generator, in the scratch
  // folder; empty with `*error`. The folders of the runs before it are
  // removed while it runs (RunFolders), or with the scratch folder.
  std::string Next(std::string* error) override;
  void WhileARunGoesOn() override;

  // A new file in the staging folder, for checked bytes before they are
  // placed, under a name drawn anew; a name that is taken is drawn again.
  // Null with `*error`.
  std::unique_ptr<tool_os::StagedFile> Stage(std::string* error) const;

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
  bool runs_outside_ = false;
  std::vector<std::string> made_folders_;  // outermost first
  std::unique_ptr<tool_os::FolderLock> lock_;
  std::string scratch_;
  std::string run_;                 // the folder of the last run, in the scratch folder
  std::vector<std::string> spent_;  // those of the runs before it, to be removed
  std::string staging_;
  std::string in_staging_;  // the staging folder joined to an empty name, as prefix_ is
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_WORKSPACE_H_
