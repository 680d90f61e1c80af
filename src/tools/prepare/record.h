// The record of a set: the row of a manifest for each file of the folder
// whose record is known, and where that record is kept: the journal while
// a batch runs (journal.h, whose rules it follows), the manifest when it
// ends, or, when the manifest's path now holds another set's record, a
// manifest of its own beside the journal. One object owns it all; the
// batch tells it what happens and asks it what to say.
#ifndef TERVALO_TOOLS_PREPARE_RECORD_H_
#define TERVALO_TOOLS_PREPARE_RECORD_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/os/staged_file.h"
#include "tools/prepare/journal.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"
#include "tools/prepare/test_set.h"

namespace prepare {

class Record {
 public:
  // The record of the set in `folder`, kept in the manifest that the user
  // named `shown` (as messages name it), at the absolute path `manifest`;
  // with both empty, a set without a manifest, which keeps no record.
  Record(std::string folder, std::string shown, std::string manifest);

  // The record a killed run left in the journal at `journal`, whose lines
  // are `lines`: the rows of the files that `folder` still holds as they
  // say, for the manifest the journal names. Null, with `*error` the
  // message, when a file a row names is in use by another program, or a
  // line of the journal is damaged.
  static std::unique_ptr<Record> Left(const std::string& folder, const std::string& journal, const JournalLines& lines,
                                      std::string* error);

  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  bool HasManifest() const { return !manifest_.empty(); }

  // Reads the manifest at its path, before anything changes: the rows of
  // the files still as they say become known, and what the path holds is
  // noted, so that a change is seen at the end. 0, or the status the batch
  // ends with and `*error` the message: the manifest is damaged or is no
  // regular file (2), it cannot be read, a file it names is in use, or it
  // holds the record of a set that the options do not let the batch
  // replace or continue (1).
  int Read(const Options& options, std::string* error);

  // The row of the file `name`, or null when its record is not known.
  const ManifestRow* Known(const std::string& name) const;

  // `row` is the record of a file the batch keeps.
  void Know(const ManifestRow& row);

  // Starts the journal with the rows known, and makes sure the manifest
  // can be placed: a file at its path is one this user may replace, and a
  // file can be made beside it (made, its name on record first, and
  // removed again). False with `*error` the message, and no journal.
  bool Start(std::string* error);

  // Puts `row` on record before its file is placed: in the journal, and
  // room for it among the rows known, so that running out of memory never
  // leaves a placed file off the record. Placed() follows, with whether
  // the file was placed. False with `*error` when the journal takes no
  // line: the file must not be placed.
  bool WillPlace(const ManifestRow& row, std::string* error);
  void Placed(bool placed);

  // Closes the journal's file, which stays: what ends the batch may need
  // the descriptor.
  void CloseJournal();

  // The end of the batch: the manifest placed from the record, of the
  // whole `set` when it is `complete`, else of every file the folder holds
  // with a known record, old and new, when the batch changed the folder;
  // then the journal goes. False with `*error` the message when the
  // manifest could not be placed: the journal stays for the next run, or,
  // when the manifest's path now holds another set's record, the rows go
  // to a manifest of their own (KeepAside).
  bool Keep(const TestSet& set, bool complete, std::string* error);

  // The rows known, sorted by name as the folder's file system compares
  // names.
  std::vector<ManifestRow> KnownRows() const;

  // Places `rows` as the manifest, through a temporary file beside it whose
  // name is on record in the journal before it is made. Just before the
  // rename, when the manifest's path changed since it was read (or since
  // the run that left the journal read it), what it holds now is replaced
  // only when it is no record of another set: else `*another` and
  // `*error` say why, and nothing is placed. False with `*error`.
  bool PlaceManifest(const std::vector<ManifestRow>& rows, std::string* another, std::string* error);

  // `rows` as a manifest of their own, made new beside the journal
  // (.tervalo-prepare.journal.kept-N, written whole under a name of its
  // own first): its path, or empty with `*error`.
  std::string KeepAside(const std::vector<ManifestRow>& rows, std::string* error) const;

  // Whether the journal is the record still: from Start until Keep.
  bool Journaling() const { return journal_ != nullptr; }
  const std::string& JournalPath() const { return journal_path_; }

 private:
  std::string In(const std::string& name) const { return tool_os::JoinPath(folder_, name); }
  std::unique_ptr<tool_os::StagedFile> CreateTemporary(std::string* error);

  const std::string folder_;
  const NameKeys keys_;  // names as the folder's file system compares them
  // The manifest, as the user named it and as an absolute path; empty
  // without one.
  std::string shown_;
  std::string manifest_;
  // The digest of what the manifest's path held when the batch read it, or
  // empty when that is not known.
  std::string digest_;
  std::string journal_path_;
  std::unique_ptr<Journal> journal_;
  // The name of the manifest's temporary files, kept while it is free, so
  // that the file that shows a manifest can be made and the one that
  // places it share one line of the journal.
  std::string temporary_suffix_;
  // Every file of the folder with a known record, by its name's key: what
  // the manifest held of files still as it says, the files kept, the files
  // placed.
  std::unordered_map<std::string, ManifestRow> known_;
  // Between WillPlace and Placed: the row, its place among the rows known
  // (made then, so that Placed needs no memory), and whether that place is
  // new.
  ManifestRow pending_;
  std::unordered_map<std::string, ManifestRow>::iterator pending_at_;
  bool pending_added_ = false;
  bool changed_ = false;  // a file was placed
};

enum class RowCheck { kMatches, kDiffers, kInUse };

// Whether the file `folder`/`row.name` is the one the row describes: its
// tick's file, or, for a row without a tick, a valid file of its counts.
// kInUse: another program holds it, and it cannot be read.
RowCheck RowMatchesFile(const ManifestRow& row, const std::string& folder);

// Why the record of the set in `folder` may not replace what the path
// `manifest` holds, or empty: it is there and is no manifest, or a
// manifest with a row that is no file of `folder` as it records it: the
// record of another set, or of more than this one. Sets share names, so a
// row is this set's only when its file is.
std::string ReplaceManifestProblem(const std::string& manifest, const std::string& folder);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_RECORD_H_
