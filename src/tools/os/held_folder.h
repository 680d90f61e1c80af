// A folder that a tool works in, held open from the moment its path is
// walked until the tool is done with it, so that no later step takes the
// path by name again: on Linux its descriptor, from which every function of
// this layer reaches what lies in it; on Windows a handle of the folder and
// of each folder on its way, which shares no deletion, so that none of them
// can be moved, removed or replaced by a link while the tool works.
#ifndef TERVALO_TOOLS_OS_HELD_FOLDER_H_
#define TERVALO_TOOLS_OS_HELD_FOLDER_H_

#include <memory>
#include <string>

namespace tool_os {

class HeldFolder {
 public:
  // The folder `path`, walked once, a part at a time, each part opened from
  // the folder before it, a link never followed by its name: a link met on
  // the way is followed from its own folder, unless PlantedLinkProblem would
  // refuse it (another user made it in a sticky folder everyone may write),
  // and at most as many links are followed as the kernel follows (40). With
  // `make`, the folders missing on the way are made, as MakeNewFolder makes
  // them. Null with `*error`, a whole message, when it cannot be held.
  //
  // While it is held, every function of this layer given a path that starts
  // with `path` (as it was given here, then a separator and names in it)
  // reaches what it names from the held folder, wherever that is now.
  static std::unique_ptr<HeldFolder> Open(const std::string& path, bool make, std::string* error);

  // The folder `path`, opened as Open opens it, for a folder that other
  // programs may need to move or remove while the tool works (the folder a
  // manifest lies in may be anyone's): on Windows it is not held, but
  // reached by its path, and Moved tells whether the path still names it.
  static std::unique_ptr<HeldFolder> Reach(const std::string& path, std::string* error);

  virtual ~HeldFolder() = default;  // no longer held
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  const std::string& Path() const { return path_; }

  // Whether the folder is no longer at its path, which another program
  // moved or removed, or gave to another folder; `*now` is its path now, as
  // the system tells it, or empty when it cannot tell (a removed folder).
  virtual bool Moved(std::string* now) const = 0;

  // Removes the folders that Open made, innermost first, while each is
  // empty and still the one made at its name: a folder that another program
  // made in the place of one moved away stays.
  virtual void RemoveMade() = 0;

 protected:
  explicit HeldFolder(std::string path) : path_(std::move(path)) {}

 private:
  const std::string path_;
};

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_HELD_FOLDER_H_
