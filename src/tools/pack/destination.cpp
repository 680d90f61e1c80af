/*
 * Puts a package at its path in steps that a later run can finish or undo if this one is cut
 * short. Prepare takes the lock, settles what an earlier journal names and checks what stands at
 * the path; Start writes a journal and makes the new package beside the path; Place marks it ready
 * and moves it in. They must run in that order, as each uses what the one before has set. The
 * destructor reads the same state to choose between cleaning up and leaving the journal.
 */
#include "tools/pack/destination.h"

#include <filesystem>

#include "tools/cli/messages.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/pack/paths.h"

namespace pack {
namespace {

using tool_cli::Error;
using tool_os::FileKind;
using tool_os::Placement;

constexpr const char* kNothing = "; nothing was written";

// `path` without the separators after its last name.
std::string Trimmed(std::string path) {
  const std::string separators = tool_os::WindowsNames() ? "/\\" : "/";
  while (path.size() > 1 && separators.find(path.back()) != std::string::npos) path.pop_back();
  return path;
}

std::string LastName(const std::string& path) { return tool_os::PathText(tool_os::FsPath(Trimmed(path)).filename()); }

std::string Parent(const std::string& path) { return tool_os::PathText(tool_os::FsPath(path).parent_path()); }

// An empty path counts as missing, which lets FinishEarlierRun ask about names its journal does
// not hold.
bool There(const std::string& path) { return !path.empty() && tool_os::KindOf(path) != FileKind::kMissing; }

// Removes `path`, a file or a tree, when it is this user's.
bool RemoveOwn(const std::string& path, std::string* error) {
  if (!tool_os::OwnedByThisUser(path)) {
    *error = path + " is another user's, and is left";
    return false;
  }
  return tool_os::RemoveTree(path, error);
}

bool Moved(const std::string& from, const std::string& to, std::string* error) {
  return tool_os::PlaceFile(from, to, false, error) == Placement::kPlaced;
}

}  // namespace

// parent_ is worked out from path_ and names_ from name_, so the class must declare them in that
// order. name_ comes from the path as given, so that PlaceProblem sees a final "." or "..".
Destination::Destination(Kind kind, const std::string& path)
    : kind_(kind),
      shown_(path),
      path_(tool_os::AbsolutePath(Trimmed(path))),
      parent_(Parent(path_)),
      name_(LastName(path)),
      names_(name_) {}

Destination::~Destination() {
  // placed_ or left_ with a journal still held means an old package may remain aside, so the
  // journal stays for the next run. Otherwise the building goes before the journal that names it,
  // and the lock last, so that no other run meets a half-done cleanup.
  if (!placed_ && !left_ && journal_) {
    if (!building_.empty()) {
      std::string ignored;
      tool_os::RemoveTree(building_, &ignored);
    }
    journal_->Remove();
  }
  journal_.reset();
  lock_.reset();
}

std::string Destination::PlaceProblem(const Options& options, const std::vector<Test>& tests) const {
  if (name_.empty() || name_ == "." || name_ == "..") return "does not end in a name";
  if (name_.size() > kLongestPackageName) {
    return "ends in a name longer than " + std::to_string(kLongestPackageName) +
           " bytes, too long for the names tervalo-pack keeps beside it";
  }
  if (name_.rfind(".tervalo-pack.", 0) == 0) return "begins like the names tervalo-pack keeps beside a package";
  if (std::string problem =
          kind_ == Kind::kFolder ? FolderPlaceProblem(path_, options) : ArchivePlaceProblem(path_, options, tests);
      !problem.empty()) {
    return problem;
  }
  std::error_code ignored;
  if (!std::filesystem::is_directory(tool_os::FsPath(parent_), ignored)) {
    return "is in a folder that does not exist: " + parent_;
  }
  return "";
}

bool Destination::Prepare(bool force, bool quiet, int* status) {
  *status = 1;
  bool in_use = false;
  bool stale = false;
  std::string error;
  // The lock comes first, since a journal found without it could belong to a run still at work.
  // Finishing an earlier run may put a package at the path, so CheckWhatStands comes after.
  lock_ = tool_os::LockFolder(parent_, names_.lock, &in_use, &stale, &error);
  if (!lock_) {
    Error((in_use ? "another tervalo-pack is at work on " + shown_ : error) + kNothing);
    return false;
  }
  const bool journal_left = There(tool_os::JoinPath(parent_, names_.journal));
  if (!FinishEarlierRun(quiet) || !CheckWhatStands(force)) return false;
  if (stale && !journal_left && !quiet) Error("cleaned up after an earlier run on " + shown_ + ": its lock");
  *status = 0;
  return true;
}

bool Destination::FinishEarlierRun(bool quiet) {
  const std::string journal = tool_os::JoinPath(parent_, names_.journal);
  if (!There(journal)) return true;
  std::string error;
  const std::optional<JournalState> state = ReadJournal(journal, names_, &error);
  if (!state) {
    Error("the journal " + journal + " of an earlier run on " + shown_ + ": " + error + "; it is left as it is" +
          kNothing);
    return false;
  }
  const std::string building = state->building.empty() ? "" : tool_os::JoinPath(parent_, state->building);
  const std::string aside = state->aside.empty() ? "" : tool_os::JoinPath(parent_, state->aside);
  std::string done = "its journal";
  bool finished = true;
  if (There(aside)) {
    // Rule 3: the old package aside; the new one at the path, or whole
    // beside it, or else the old one goes back.
    if (There(path_)) {
      done = "the package it replaced, left aside";
    } else if (state->ready && There(building)) {
      // Only the ready mark shows that the building is whole; without it the old package goes back
      // and the building is removed below.
      finished = Moved(building, path_, &error);
      done = "its package, now in place, and the one it replaced";
    } else {
      finished = Moved(aside, path_, &error);
      done = "the package it was replacing, put back";
    }
    finished = finished && (!There(aside) || RemoveOwn(aside, &error));
  }
  // A building moved into place is gone by now; one still here is dropped, even a ready one if no
  // old package was aside. After a failed move nothing is deleted.
  if (finished && There(building)) {
    finished = RemoveOwn(building, &error);
    if (done == "its journal") done = "its unfinished package";
  }
  if (!finished) {
    Error("cannot finish what an earlier run left beside " + shown_ + ": " + error + kNothing);
    return false;
  }
  // Last, so that a failure or a cut above leaves the journal for another try.
  tool_os::RemovePath(journal);
  if (!quiet) Error("cleaned up after an earlier run on " + shown_ + ": " + done);
  return true;
}

bool Destination::CheckWhatStands(bool force) {
  const FileKind kind = tool_os::KindOf(path_);
  if (kind == FileKind::kMissing) return true;
  const bool folder = kind_ == Kind::kFolder;
  if (kind != (folder ? FileKind::kFolder : FileKind::kFile)) {
    Error(shown_ + " exists and is " +
          (kind == FileKind::kOther ? "a link or a special file, which is not replaced"
           : folder                 ? "a file, not a folder"
                                    : "a folder, not a file") +
          kNothing);
    return false;
  }
  if (!force) {
    Error(shown_ + " exists" + kNothing + " (--force replaces a package that tervalo-pack wrote)");
    return false;
  }
  if (const std::string problem = NotAPackageProblem(path_, folder); !problem.empty()) {
    Error(shown_ + " is no package that tervalo-pack wrote: " + problem + ", and is not replaced" + kNothing);
    return false;
  }
  replaces_ = true;
  return true;
}

std::unique_ptr<PackageWriter> Destination::Start(std::string* error) {
  const std::string building = names_.building + tool_os::UniqueSuffix();
  // Written before anything is made, so that whatever a cut leaves has a name the next run can
  // find.
  journal_ = Journal::Start(tool_os::JoinPath(parent_, names_.journal), building, error);
  if (!journal_) return nullptr;
  const std::string path = tool_os::JoinPath(parent_, building);
  if (kind_ == Kind::kFolder) {
    if (!tool_os::MakeNewFolder(path, error)) return nullptr;
    // Set only once this run has made the folder, so that the destructor does not delete something
    // that stood there before.
    building_ = path;
    return FolderWriter(path);
  }
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(path, error);
  if (!file) return nullptr;
  building_ = path;
  return ArchiveWriter(std::move(file));
}

bool Destination::Place(std::string* error) {
  if (!journal_->Ready(error)) return false;
  if (kind_ == Kind::kFolder) {
    if (!PlaceFolder(error)) return false;
  } else {
    placed_ = tool_os::PlaceFile(building_, path_, replaces_, error) == Placement::kPlaced;
    if (!placed_) return false;
  }
  journal_->Remove();
  journal_.reset();
  return true;
}

bool Destination::PlaceFolder(std::string* error) {
  std::string aside;
  if (replaces_) {
    const std::string name = names_.aside + tool_os::UniqueSuffix();
    aside = tool_os::JoinPath(parent_, name);
    // The name is journalled before the move; the other way round, a cut between them would leave
    // the old package where no run looks for it.
    if (!journal_->Aside(name, error) || !Moved(path_, aside, error)) return false;
  }
  // If the old package does go back, left_ stays false and the destructor drops the building and
  // the journal.
  if (!Moved(building_, path_, error)) {
    std::string ignored;
    // Where the old package cannot go back, the journal stays, and the
    // next run finishes the move.
    left_ = !aside.empty() && !Moved(aside, path_, &ignored);
    return false;
  }
  // Set before the removal, so that if that fails the destructor leaves the journal, and the next
  // run finds both packages and removes the old one.
  placed_ = true;
  if (!aside.empty() && !tool_os::RemoveTree(aside, error)) {
    *error = "the package is in place, but the one it replaced is not removed: " + *error +
             "; the next run on it removes it";
    return false;
  }
  return true;
}

}  // namespace pack
