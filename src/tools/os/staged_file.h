// A file of the tools' own, written whole under a temporary name and then
// renamed to its final name in one step, so that the final name only ever
// holds a whole file: the file of a test placed in its set, a manifest, the
// rows of a record kept aside. Built on the tools' OS layer, the same on
// every system.
//
// The calling sequence:
//
//   1. Choose the temporary name, beside the final one (the rename must not
//      cross file systems), of a form that a later run can find: a run
//      killed before step 3 leaves the file there. Where a record must name
//      it before it exists (a journal), put it on record now.
//   2. StagedFile::Create(temporary, &error) makes the file new at that
//      name: never through a link, never over anything there. Null, with
//      the reason, when it cannot; what is there is left alone.
//   3. Write(bytes, &error), as often as needed.
//   4. Place(final, replace, &error) closes it and renames it to `final`.
//      Without `replace` nothing there is replaced: kExists, and the file
//      stays at its temporary name, to be placed at another final name.
//   5. Destroying the object (at the end of its scope, or as a failure
//      unwinds it) removes the temporary file when it was not placed: a
//      write that failed, a placement refused, a caller that gave up.
//
// Writing and placing are separate steps so that whatever must hold before
// the file is in place (its row on record) is done between them.
#ifndef TERVALO_TOOLS_OS_STAGED_FILE_H_
#define TERVALO_TOOLS_OS_STAGED_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "tools/os/file.h"

namespace tool_os {

class StagedFile {
 public:
  // Step 2: the file made new at `temporary`; null with `*error` when
  // something is there or it cannot be made.
  static std::unique_ptr<StagedFile> Create(const std::string& temporary, std::string* error);

  // Step 5: removes the temporary file unless it was placed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Step 3: appends all of `bytes`; false with `*error` naming the file and
  // the cause.
  bool Write(std::string_view bytes, std::string* error);

  // Step 4: closes the file and moves it to `final` in one step, replacing
  // a file there only with `replace`. After kPlaced the object owns no file;
  // after anything else the file stays at its temporary name until the
  // object goes, and may be placed again.
  Placement Place(const std::string& final, bool replace, std::string* error);

  // The temporary name.
  const std::string& Path() const { return temporary_; }

 private:
  StagedFile(std::string temporary, std::unique_ptr<NewFile> file)
      : temporary_(std::move(temporary)), file_(std::move(file)) {}

  const std::string temporary_;
  std::unique_ptr<NewFile> file_;  // null once closed
  bool placed_ = false;
};

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_STAGED_FILE_H_
