// The record a batch with --manifest keeps of its files while it runs: a
// journal in the set's folder, beside the lock, that holds a manifest row
// for every file the folder holds with a known tick, each written before
// the file it records is placed, and the name of each temporary file the
// batch makes beside the manifest, written before the file is made. The
// page cache keeps it when the process dies, so a run killed at any moment
// leaves every known tick on record, and the next run on the folder places
// it in the manifest it was kept for and removes those temporary files.
#ifndef TERVALO_TOOLS_PREPARE_RECORD_H_
#define TERVALO_TOOLS_PREPARE_RECORD_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/os/file.h"
#include "tools/prepare/manifest.h"

namespace prepare {

class Journal {
 public:
  // A new journal at `path` for the manifest `manifest` (an absolute path),
  // which held `manifest_state` (a ManifestState) when the batch read it,
  // holding `rows`; null with `*error` when it cannot be made.
  static std::unique_ptr<Journal> Start(const std::string& path, const std::string& manifest,
                                        const std::string& manifest_state, const std::vector<ManifestRow>& rows,
                                        std::string* error);

  // The journal a run left at `path`, which this user owns, to add to.
  static std::unique_ptr<Journal> Left(const std::string& path) {
    return std::unique_ptr<Journal>(new Journal(path, nullptr));
  }

  // Puts `row` on record; a later row for a name stands for the earlier.
  bool Add(const ManifestRow& row, std::string* error) { return Write(ManifestLine(row), error); }

  // Puts on record that a temporary file of the manifest's is about to be
  // made at `path`: a WriteManifest's NoteTemporary. A path on record
  // already is not written again.
  bool NoteTemporary(const std::string& path, std::string* error);

  // Closes its file, which stays: what ends the batch may need the
  // descriptor. A later line opens it again.
  void Close() { file_.reset(); }

  const std::string& Path() const { return path_; }

 private:
  Journal(std::string path, std::unique_ptr<tool_os::NewFile> file) : path_(std::move(path)), file_(std::move(file)) {}
  bool Write(const std::string& line, std::string* error);

  std::string path_;
  std::unique_ptr<tool_os::NewFile> file_;  // null once closed
  std::vector<std::string> temporaries_;    // on record
};

// What the journal a killed run left says.
struct LeftRecord {
  std::string manifest;                     // where its rows belong; empty: nothing was on record
  std::string manifest_digest;              // of what it held at the run's start; empty: not on record
  std::map<std::string, ManifestRow> rows;  // by name's key, those that match their files
  std::vector<std::string> temporaries;     // files it was about to make beside the manifest
};

// The journal at `path`: nothing when there is none, else its manifest and
// the rows of the files that `folder` still holds as recorded (the last row
// of a name that matches its file, names compared as `folder`'s file system
// compares them). An error says why it cannot be read, or that a file it
// records is in use by another program, and so cannot be told.
std::optional<LeftRecord> ReadLeftJournal(const std::string& path, const std::string& folder, std::string* error);

enum class RowCheck { kMatches, kDiffers, kInUse };

// Whether the file `folder`/`row.name` is the one the row describes: its
// tick's file, or, for a row without a tick, a valid file of its counts.
// kInUse: another program holds it, and it cannot be read.
RowCheck RowMatchesFile(const ManifestRow& row, const std::string& folder);

// What the path `manifest` holds, the kind of file with its bytes, to tell
// whether anything changed it since.
std::string ManifestState(const std::string& manifest);

// Why the file at `manifest` is no place for the record of the set in
// `folder`, or empty: it is there and is no manifest, or a manifest with a
// row that is no file of `folder` as it records it: the record of another
// set, or of more than this one, which that record would replace. Sets
// share names, so a row is this set's only when its file is.
std::string AnotherSetsManifest(const std::string& manifest, const std::string& folder);

// `rows`, the record kept in `journal`, as a manifest of their own made new
// beside it (.tervalo-prepare.journal.kept-N): its path, or empty with
// `*error`.
std::string KeepRows(const std::string& journal, const std::vector<ManifestRow>& rows, std::string* error);

// Cleans `folder`, locked, of what an earlier run left: a killed run its
// scratch and staging folders, its journal and the temporary files beside
// the manifest that the journal names (this user's regular files only); a
// run whose manifest could not be placed its journal. The journal's rows
// go to the manifest it was kept for, or, when that cannot be written or,
// changed since that run's start, now holds another set's record
// (AnotherSetsManifest), to a manifest of
// their own made new beside the journal
// (.tervalo-prepare.journal.kept-N), so that no tick is lost and the folder
// can be used again. `*cleaned` says what was cleaned, or is empty;
// `*stays` gets a message for each thing that could not be cleaned, or
// was kept so, which does not keep the batch from running; false with
// `*error` when a journal can be neither read nor taken for this user's.
bool CleanUpAfterAnEarlierRun(const std::string& folder, std::string* cleaned, std::vector<std::string>* stays,
                              std::string* error);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_RECORD_H_
