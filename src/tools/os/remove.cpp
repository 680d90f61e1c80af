// The removal of a tree, the same on every system: a walk of bounded depth
// above the primitives of remove_system.h. Below its depth a folder is moved
// up into the tree's top folder and removed from there, so that a tree of
// any depth takes a bounded stack and a bounded number of descriptors.
#include "tools/os/remove.h"

#include "tools/os/remove_system.h"

namespace tool_os {
namespace {

using remove_system::Folder;
using remove_system::Identity;
using remove_system::Kind;
using remove_system::Step;

// Below this depth of folders a removal goes no deeper.
constexpr int kRemovalDepth = 64;

// One removal of a tree.
struct Removal {
  const std::string* path;      // the tree as the caller named it
  Identity mount;               // of the folder that holds the tree: the tree's mount
  const Folder* top = nullptr;  // the tree's top folder, open while it is emptied
  bool moved = false;           // a deeper folder was moved up into the top in this pass
  unsigned moved_names = 0;
  std::string* error;
};

// An entry of the tree: `name` in its parent's folder, the top's parent
// being the folder that holds the tree.
struct Place {
  const Place* parent;
  const char* name;
};

// The path of `place` for a message, made only when one is said.
std::string Shown(const Removal& removal, const Place& place) {
  return place.parent == nullptr ? *removal.path : remove_system::Inside(Shown(removal, *place.parent), place.name);
}

bool Fail(Removal* removal, const Place& place, const std::string& why) {
  *removal->error = "cannot remove " + Shown(*removal, place) + ": " + why;
  return false;
}

// Moves the folder at `place` in `at`, as deep as a removal goes, up into
// the top folder under a name of its own: the top's next pass removes it
// from there.
bool MoveUp(Removal* removal, const Folder& at, const Place& place) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string fresh = "deeper-" + std::to_string(++removal->moved_names);
    std::string why;
    switch (remove_system::MoveInto(at, place.name, *removal->top, fresh, &why)) {
      case Step::kDone:
        removal->moved = true;
        return true;
      case Step::kGone:  // removed meanwhile
        return true;
      case Step::kBusy:
        continue;
      case Step::kFailed:
        return Fail(removal, place, why);
    }
  }
  return Fail(removal, place, "no free name in " + *removal->path + " to move it up to");
}

bool RemoveEntry(Removal* removal, const Folder& at, const Place& place, int depth);

// Empties the folder `folder` at `place`, every entry in it removed; false
// once one cannot be.
bool Empty(Removal* removal, const Folder& folder, const Place& place, int depth) {
  std::vector<std::string> names;
  if (std::string why; !remove_system::ReadNames(folder, &names, &why)) return Fail(removal, place, why);
  for (const std::string& child : names) {
    if (!RemoveEntry(removal, folder, Place{&place, child.c_str()}, depth + 1)) return false;
  }
  return true;
}

// Empties the folder at `place` in `at`, looked at as `entry`, then removes
// it; emptied again when something was put in it meanwhile, and, for the
// top, as long as folders from deeper down are moved up into it.
bool RemoveFolder(Removal* removal, const Folder& at, const Place& place, const Identity& entry, int depth) {
  for (int idle = 0; idle < 3;) {
    Folder folder;
    std::string why;
    if (!remove_system::OpenFolder(at, place.name, removal->mount, entry, &folder, &why)) {
      return Fail(removal, place, why);
    }
    if (depth == 0) removal->top = &folder;
    const bool emptied = Empty(removal, folder, place, depth);
    if (depth == 0) removal->top = nullptr;
    remove_system::CloseFolder(&folder);
    if (!emptied) return false;
    switch (remove_system::RemoveFolder(at, place.name, &why)) {
      case Step::kDone:
      case Step::kGone:
        return true;
      case Step::kFailed:
        return Fail(removal, place, why);
      case Step::kBusy:
        break;
    }
    if (depth == 0 && removal->moved) {
      removal->moved = false;
    } else {
      ++idle;
    }
  }
  return Fail(removal, place, "something keeps putting files in it");
}

// Removes the entry at `place` in `at`, a folder with all it holds; a link
// is removed, never followed, and nothing on another mount is touched.
bool RemoveEntry(Removal* removal, const Folder& at, const Place& place, int depth) {
  Identity entry;
  std::string why;
  switch (remove_system::Look(at, place.name, removal->mount, &entry, &why)) {
    case Kind::kGone:
      return true;
    case Kind::kFailed:
      return Fail(removal, place, why);
    case Kind::kFolder:
      return depth < kRemovalDepth ? RemoveFolder(removal, at, place, entry, depth) : MoveUp(removal, at, place);
    case Kind::kOther:
      break;
  }
  return remove_system::RemoveOther(at, place.name, &why) || Fail(removal, place, why);
}

}  // namespace

bool RemoveTree(const std::string& path, std::string* error) {
  // The tree is removed from the folder that holds it, whose mount the tree
  // must be on: a mount on the tree's top is not entered either.
  Removal removal{&path, {}, nullptr, false, 0, error};
  Folder holder;
  std::string name;
  std::string why;
  switch (remove_system::OpenHolder(path, &holder, &removal.mount, &name, &why)) {
    case Step::kGone:
      return true;
    case Step::kFailed:
      *error = "cannot remove " + path + ": " + why;
      return false;
    case Step::kDone:
    case Step::kBusy:
      break;
  }
  const bool removed = RemoveEntry(&removal, holder, Place{nullptr, name.c_str()}, 0);
  remove_system::CloseFolder(&holder);
  return removed;
}

}  // namespace tool_os
