// Where the runs take place: a scratch folder of this program's own in the
// system's temporary folder, and in it a fresh folder for each run that
// holds the test as TERVALO.INP, removed after the run, whatever the run
// left in it or did to it.
#ifndef TERVALO_TOOLS_RUN_RUN_FOLDERS_H_
#define TERVALO_TOOLS_RUN_RUN_FOLDERS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/os/file.h"
#include "tools/os/held_folder.h"

namespace run {

// The file a run reads, and the file it leaves as its output.
inline constexpr const char* kInputName = "TERVALO.INP";
inline constexpr const char* kOutputName = "TERVALO.OUT";

class RunFolders {
 public:
  RunFolders();
  // Removes the scratch folder and all that is left in it, wherever a run
  // moved it, and what stands at its name.
  ~RunFolders();
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;

  // Makes the scratch folder, and removes those of this user's runs that
  // were killed; false with `*error`.
  bool Make(std::string* error);

  // A fresh folder for a run, holding `input` as TERVALO.INP; empty with
  // `*error` when it cannot be made.
  std::string MakeRunFolder(const std::string& input, std::string* error);

  // Gives the scratch folder back its rights, which a run may have taken
  // away (chmod 0 ..), so that the run's output can be read, its folder
  // removed and the next one made: after each run.
  void MakeUsable();

  // Removes the folder of a run and all it holds, with `extra` (a file
  // beside it) when given; the message when something stays, or empty.
  std::string Remove(const std::string& folder, const std::string& extra = "");

  // Hands the folder of a run, with `extra` when given, to a removal that
  // goes on beside the runs, so that the next run does not wait for it;
  // `key` names it in what Removed() returns. While many are still to be
  // removed it waits; without a thread for it, it removes them at once.
  void RemoveLater(size_t key, const std::string& folder, const std::string& extra = "");

  // Waits until every folder handed to RemoveLater() is removed, or has
  // failed to be: the message of each that stays, with its key.
  std::vector<std::pair<size_t, std::string>> Removed();

  const std::string& Scratch() const { return scratch_; }

 private:
  struct Removals;  // the thread that removes runs' folders, and its queue

  std::string scratch_;
  std::unique_ptr<tool_os::HeldFolder> held_;  // the scratch folder
  std::unique_ptr<tool_os::FolderLock> lock_;
  std::unique_ptr<Removals> removals_;
};

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_RUN_FOLDERS_H_
