/*
 * Ties a temporary file's life to an object: the open handle decides whether writes are taken, the
 * placed flag whether destruction removes the file.
 */
#include "tools/os/staged_file.h"

#include "tools/os/remove.h"

namespace tool_os {

std::unique_ptr<StagedFile> StagedFile::Create(const std::string& temporary, std::string* error) {
  std::unique_ptr<NewFile> file = CreateNewFile(temporary, error);
  if (!file) return nullptr;
  return std::unique_ptr<StagedFile>(new StagedFile(temporary, std::move(file)));
}

StagedFile::~StagedFile() {
  // Closed first: Windows removes no file that is open.
  file_.reset();
  if (!placed_) RemovePath(temporary_);
}

bool StagedFile::Write(std::string_view bytes, std::string* error) {
  // Null after any Place, even a refused one, so no bytes can be added between two tries.
  if (!file_) {
    *error = "cannot write " + temporary_ + ": it is closed";
    return false;
  }
  return file_->Write(bytes, error);
}

Placement StagedFile::Place(const std::string& final, bool replace, std::string* error) {
  // Windows renames no file that is open.
  file_.reset();
  const Placement placement = PlaceFile(temporary_, final, replace, error);
  // On kExists, say, this is false, and the destructor still removes the temporary file.
  placed_ = placement == Placement::kPlaced;
  return placement;
}

}  // namespace tool_os
