// The record of a set: the row of a manifest for each file of the folder
// whose record is known, the new files of a batch that replaces the set's, and
// where that record is kept: the journal while a batch runs (journal.h,
// whose rules it follows), the manifest when it ends, or, when the
// manifest's path now holds another set's record, a manifest of its own
// beside the journal. One object owns it all; the batch tells it what
// happens and asks it what to say.
#ifndef TERVALO_TOOLS_PREPARE_RECORD_H_
#define TERVALO_TOOLS_PREPARE_RECORD_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/os/staged_file.h"
#include "tools/prepare/journal.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"
#include "tools/prepare/producer.h"
#include "tools/prepare/test_set.h"

namespace prepare {

// `*row` with what `was`, a manifest's row of the same file (the same
// counts and tick), holds beyond a batch's own columns where `*row` has
// none: the record of its answer, which tervalo-run made, the columns of
// other names, and, where `*row` has no item, how the file is rebuilt and
// its group. A row of another file is left as it is.
void FillFromRowOfTheFile(const ManifestRow& was, ManifestRow* row);

class Record {
 public:
  // The record of the set in `folder`, kept in the manifest that the user
  // named `shown` (as messages name it), at the absolute path `manifest`;
  // with both empty, a set without a manifest, which keeps rows of none.
  // With `replaces`, the batch replaces the manifest it finds (--force)
  // instead of adding to its record (rule 9).
  Record(std::string folder, std::string shown, std::string manifest, bool replaces = false);

  // The record a killed run left in the journal at `journal`, whose lines
  // are `lines`: the rows of the files that `folder` still holds as they
  // say, for the manifest the journal names, and the files it names as
  // new that are there. Null, with `*error` the message,
  // when a file a row names is in use by another program, or a line of the
  // journal is damaged.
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

  // The fewest digits of a number in the names of the rows known that have
  // the form of `pattern`, or nothing when none has: the width of the set
  // on record, which --resume keeps.
  std::optional<int> WidthOnRecord(const std::string& pattern) const;

  // Why the batch of `slots` may not continue the record it read, or empty:
  // rows of files of the folder, as they say, that are none of the set's
  // (made with another --name, or numbered past its count), which a
  // manifest that lost them would drop. Named with the --name that made
  // them, where their names show it.
  std::string ForeignRowsProblem(const Options& options, const std::vector<Slot>& slots) const;

  // The row of the file `name`, or null when its record is not known.
  const ManifestRow* Known(const std::string& name) const;

  // `row` is the record of a file the batch keeps.
  void Know(const ManifestRow& row);

  // Whether the file `name` is new beside old files of the set: placed by
  // this batch over an old file or as it replaces the set's files, or by
  // an unfinished --force whose record an earlier run left (rule 10).
  bool IsNew(const std::string& name) const { return new_keys_.count(keys_.Key(name)) != 0; }
  bool HasNew() const { return !new_keys_.empty(); }
  // Those files, as an earlier run's record names them: taken over, and
  // kept on record until a batch ends with its set complete.
  void Carry(const std::vector<std::string>& names);
  const std::vector<std::string>& Carried() const { return carried_; }

  // Starts the journal, when the batch needs one: it has a manifest,
  // `replaces_files` (a file of the set is there to be replaced), it
  // carries an earlier run's names, or `runs_outside` (runs of the
  // generator in a folder outside the set's). It holds the rows known and
  // the names carried. With a manifest it also makes sure the manifest can
  // be placed: a file at its path and its lock are ones this user may
  // replace and take, and a file can be made beside it (made, its name on
  // record first, and removed again). False with `*error` the message.
  bool Start(bool replaces_files, bool runs_outside, std::string* error);

  // Puts on record a folder about to be made for the generator's runs
  // outside the set's folder. False with `*error`: it must not be made.
  bool NoteRunFolder(const std::string& path, std::string* error);

  // Puts `row` on record before its file is placed, over a file of that
  // name when `replaces`: in the journal, with its name as a new file's
  // when it replaces one or the batch replaces the set's files, and room
  // for it among the rows known, so that running out of memory never leaves
  // a placed file off the record. Placed() follows, with whether the file
  // was placed. False with `*error` when the journal takes no line: the
  // file must not be placed.
  bool WillPlace(const ManifestRow& row, bool replaces, std::string* error);
  void Placed(bool placed);

  // Closes the journal's file, which stays: what ends the batch may need
  // the descriptor.
  void CloseJournal();

  // The end of the batch: the manifest placed from the record, of the
  // whole `set` when it is `complete`, else of every file the folder holds
  // with a known record, old and new, when the batch changed the folder;
  // then the journal goes, or, with `keep_new`, keeps the names of the new
  // files alone (rule 10). False with `*error` the
  // message when the manifest could not be placed: the journal stays for
  // the next run, or, when the manifest's path now holds another set's
  // record, the rows go to a manifest of their own (KeepAside).
  bool Keep(const TestSet& set, bool complete, bool keep_new, std::string* error);

  // The rows known, sorted by name as the folder's file system compares
  // names.
  std::vector<ManifestRow> KnownRows() const;

  ManifestRow WithColumnsOfOthers(ManifestRow row) const;

  // Writes the journal that a killed run left anew, whole, with the rows
  // that still count and the names still carried, before anything is added
  // to it (rules 1 and 3). False with `*error`.
  bool TakeOverJournal(std::string* error);

  // Places `*rows` as the manifest, through a temporary file beside it
  // whose name is on record in the journal before it is made, holding the
  // manifest's lock from its last read to the rename (rule 9): the rows of
  // what the path holds then, for files as they say, are added to `*rows`
  // (unless the batch replaces what it found), and its comments kept.
  // When the path changed since it was read (or since the run that left
  // the journal read it), what it holds is replaced only when it is no
  // record of another set, and no manifest is replaced by fewer rows than
  // it records of files as they say: else `*another` and `*error` say why,
  // and nothing is placed. False with `*error`.
  bool PlaceManifest(std::vector<ManifestRow>* rows, std::string* another, std::string* error);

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
  bool MergeManifest(bool unchanged, std::vector<ManifestRow>* rows, ManifestComments* comments, size_t* on_record,
                     std::string* another, std::string* error) const;
  std::vector<std::string> NewNames() const;
  void EndJournal(bool keep_new);

  const std::string folder_;
  const NameKeys keys_;  // names as the folder's file system compares them
  // The manifest, as the user named it and as an absolute path; empty
  // without one.
  std::string shown_;
  std::string manifest_;
  const bool replaces_;
  bool left_ = false;  // a killed run's record, which its manifest's rows join at the end
  // The digest of what the manifest's path held when the batch read it, or
  // empty when that is not known; the comments it held, and how many of
  // its rows were of files as they say.
  std::string digest_;
  ManifestComments comments_;
  size_t on_record_ = 0;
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
  // The new files: placed by this batch, and by an unfinished --force
  // before it; and the keys of both.
  bool marks_new_ = false;  // every file placed is new
  std::vector<std::string> placed_new_;
  std::vector<std::string> carried_;
  std::unordered_set<std::string> new_keys_;
  // Between WillPlace and Placed: the row, its place among the rows known
  // (made then, so that Placed needs no memory), whether that place is
  // new, and whether the file is new.
  ManifestRow pending_;
  std::unordered_map<std::string, ManifestRow>::iterator pending_at_;
  bool pending_added_ = false;
  bool pending_new_ = false;
  bool changed_ = false;  // a file was placed
};

enum class RowCheck { kMatches, kDiffers, kInUse };

// Whether the file `folder`/`row.name` is the one the row describes: its
// tick's file, or, for a row without a tick, a valid file of its counts.
// kInUse: another program holds it, and it cannot be read.
RowCheck RowMatchesFile(const ManifestRow& row, const std::string& folder);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_RECORD_H_
