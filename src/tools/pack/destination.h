// A path a package goes to, a folder (--out) or an archive (--zip), and the
// way it gets there, by the rules of journal.h: the path checked before
// anything is written, one run at a time on it, the package built under a
// name of its own beside it and moved into place at the end, a package
// that --force replaces moved aside and removed after, and what a killed
// run left there finished first.
#ifndef TERVALO_TOOLS_PACK_DESTINATION_H_
#define TERVALO_TOOLS_PACK_DESTINATION_H_

#include <memory>
#include <string>
#include <vector>

#include "tools/os/file.h"
#include "tools/pack/journal.h"
#include "tools/pack/options.h"
#include "tools/pack/package.h"
#include "tools/pack/set.h"

namespace pack {

class Destination {
 public:
  enum class Kind { kFolder, kArchive };
  Destination(Kind kind, const std::string& path);
  // Removes what Start made, unless it was placed; releases the lock.
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // The path as it was given, and the option that gave it.
  const std::string& Shown() const { return shown_; }
  const char* Option() const { return kind_ == Kind::kFolder ? "--out" : "--zip"; }

  // Why the package of `tests` by `options` cannot go to the path, or
  // empty: a path that ends in no name, or one too long for the names
  // kept beside it, and what paths.h refuses.
  std::string PlaceProblem(const Options& options, const std::vector<Test>& tests) const;

  // Takes the lock beside the path, finishes what a killed run left there
  // (said unless `quiet`), and checks what stands at the path: nothing, or
  // with `force` a package this tool wrote. False, with the message said
  // and `*status` 1, when the package cannot go there.
  bool Prepare(bool force, bool quiet, int* status);

  // Begins the package under its name of its own (rule 1): the writer of
  // its files, or null with `*error`.
  std::unique_ptr<PackageWriter> Start(std::string* error);

  // Moves the package, whose writer is gone, into place (rules 2 to 4);
  // false with `*error`, the package that was there kept where it can be.
  bool Place(std::string* error);

 private:
  bool FinishEarlierRun(bool quiet);
  bool CheckWhatStands(bool force);
  bool PlaceFolder(std::string* error);

  const Kind kind_;
  const std::string shown_;
  std::string path_;    // absolute
  std::string parent_;  // the folder that holds it
  std::string name_;    // its last name
  const OwnNames names_;
  std::unique_ptr<tool_os::FolderLock> lock_;
  std::unique_ptr<Journal> journal_;
  std::string building_;   // the package being built, its path
  bool replaces_ = false;  // a package of this tool's is at the path
  bool placed_ = false;
  bool left_ = false;  // the journal and the package stay for the next run
};

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_DESTINATION_H_
