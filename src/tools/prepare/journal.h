// The journal of a batch: .tervalo-prepare.journal in the set's folder,
// beside the lock. While the batch runs it is the set's record on disk; the
// manifest is made from it at the end. A batch keeps one when it has a
// manifest, when it replaces files (--force), and when its generator runs
// outside the set's folder.
//
// Its lines, in version 4, each ended by its end mark, TAB "." LF:
//
//   tervalo-prepare journal v4 TAB manifest TAB digest
//       The first line: the manifest the rows belong to (an absolute path,
//       its bytes below 0x20, DEL and % written %XX; empty for a batch
//       without one, and the digest with it), and the digest of what that
//       path held when the batch read it (16 hex digits; empty when it is
//       not known, in a journal taken over from one of version 1).
//   name TAB N TAB hundreds TAB two_hundreds TAB tick
//       A row, as a manifest writes it: a file of the folder and its record.
//   .tervalo-prepare temporary TAB path
//       A temporary file about to be made beside the manifest (the path
//       written as above). No row begins so: no file of a set is named so.
//   .tervalo-prepare new TAB name
//       A file of the set about to be placed by a batch that replaces files
//       of its set (--force), beside the old files it has not replaced yet,
//       or over an old file that repeats a new one (the name written as a
//       path is).
//   .tervalo-prepare run folder TAB path
//       A folder for the generator's runs, about to be made outside the set's
//       folder.
//
// Earlier versions, still read: version 1, whose first line is
// "tervalo-prepare journal" TAB manifest; version 2, whose first line adds
// TAB digest; and version 3, "tervalo-prepare journal v3" TAB manifest TAB
// digest. Their lines end with LF alone, and have rows and temporary files
// only.
//
// The rules, each for a run killed at any moment, SIGKILL and power cuts
// aside: the page cache keeps what was written when the process dies.
//
//  1. The journal is made new (never through a link), under the folder's
//     lock, before any file of the set is made or replaced: its first line
//     and the rows known then are written whole under a temporary name
//     beside it (.tervalo-prepare-journal-XXXXXXXX), then renamed to its
//     name. So the rows of the files kept are on record before anything
//     changes, and a journal is never cut in them: a run killed before the
//     rename leaves the temporary file, which the next run removes, and the
//     manifest as it found it. (Earlier versions wrote the first write in
//     place: one cut in its first line recorded nothing, one cut after it
//     records only a part of the rows known, which rule 9 makes good.)
//  2. A file's row is written, in one write, before the file is placed
//     under its name. So every file placed has its row: no tick is lost. A
//     row whose file was never placed is harmless, by rule 4.
//  3. A line without its end mark was cut by the process's death, in a
//     write the system took in part, wherever it stands (a later run may
//     have added lines after it, each after a line end of its own): the
//     file it would have recorded was never placed (rule 2), and it is
//     dropped. In the earlier versions only a last line without its line
//     end is known to be cut. Any other line that is none of the kinds, or
//     a first line of no version, makes the journal damaged: it is left
//     alone, and the run that finds it says so.
//  4. A row counts only while its file is what it says (its tick's file,
//     or a valid file of its counts): rows are matched against the folder
//     when the journal is read, and a later row for a name stands for an
//     earlier one. So a row of a file never placed, or replaced since,
//     records nothing.
//  5. The name of a temporary file beside the manifest is written before
//     the file is made. So what a killed run leaves beside the manifest is
//     found; of it, only this user's regular files of the manifest's
//     temporary names are removed, so that no line can have another file
//     removed. The same holds for a folder of runs outside the set's
//     folder: only this user's folder of the tool's scratch names is
//     removed.
//  6. The journal is removed only once its rows are in the manifest (placed
//     by a rename over it) or in a manifest of their own beside the
//     journal. So the ticks are on disk at every moment: in the journal,
//     in the manifest, or in both.
//  7. The digest tells whether the manifest's path changed after the batch
//     read it: what the batch found there it may replace, what was put
//     there since only when it is this set's record. A journal of version
//     1 has no digest, and its manifest's path is taken as changed.
//  8. The first line names the version, and a reader takes every version up
//     to its own; a journal of a later version is refused, not guessed at,
//     and left as it is.
//  9. A record is placed over a manifest only as the union of the two: the
//     rows of the manifest at the path, read once more under its lock just
//     before the rename, and the rows of the record, for the files the
//     folder holds as they say; a row with a tick is never replaced by one
//     without, and a record with fewer rows than the manifest's rows of such
//     files is never placed over it, but kept in a manifest of its own. So
//     neither a journal that a kill left short nor a manifest that a backup
//     put back, poorer than the record, loses a tick the other holds. Only
//     --force replaces the manifest that the batch found with its own
//     record.
// 10. A batch that replaces files of its set names each file it places in a
//     new line, in the write of its row, before it is placed, with a
//     manifest or without. One that ends with its set incomplete, when an
//     old file of a slot it has not made yet repeats a new one, keeps those
//     names in a journal without a manifest; the next run takes them over,
//     and --resume makes the old file that repeats a new one again, instead
//     of refusing the two, until a batch completes the set.
#ifndef TERVALO_TOOLS_PREPARE_JOURNAL_H_
#define TERVALO_TOOLS_PREPARE_JOURNAL_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/os/file.h"
#include "tools/prepare/manifest.h"

namespace prepare {

// The version this program writes, and the newest it reads.
constexpr int kJournalVersion = 4;

struct JournalLines;

// A journal this program writes to.
class Journal {
 public:
  // A new journal at `path` (rule 1) holding what `lines` name: its
  // manifest (an absolute path, or empty for a batch without one) and the
  // digest of what that path held when the batch read it, the rows, the
  // new files and the folders of runs. Placed over a journal at
  // `path` only with `replace`, as the run that takes over an earlier
  // run's journal does. Null with `*error` when it cannot be made.
  static std::unique_ptr<Journal> Start(const std::string& path, const JournalLines& lines, bool replace,
                                        std::string* error);

  // Puts on record, in one write, before a file is placed (rules 2 and
  // 10): its row (null for a set without a manifest), and, for a new file
  // of a batch that replaces the set's, its name (`new_file`, or null).
  bool Add(const ManifestRow* row, const std::string* new_file, std::string* error);

  // Puts on record that a temporary file is about to be made at `path`
  // (rule 5). A path on record already is not written again.
  bool NoteTemporary(const std::string& path, std::string* error);

  // Puts on record that a folder for runs is about to be made at `path`
  // outside the set's folder (rule 5).
  bool NoteRunFolder(const std::string& path, std::string* error);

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

// What a journal holds, line by line.
struct JournalLines {
  int version = 0;       // 0: cut before its first line was whole (rule 1)
  std::string manifest;  // where its rows belong; empty for version 0, or a batch without one
  std::string digest;    // of what the manifest's path held; empty: none (rule 7)
  // Every row in the order written, a later one for a name after the
  // earlier, with the line it is on (from 1).
  std::vector<ManifestRow> rows;
  std::vector<size_t> row_lines;
  std::vector<std::string> temporaries;  // in the order written
  std::vector<std::string> new_files;    // names of the new files of a batch that replaces the set's
  std::vector<std::string> run_folders;  // in the order written
  // The first damaged line after the first, "line 4: not a row of a
  // manifest (...)", or empty; the lines before it are read.
  std::string damage;
};

// The lines of the journal `bytes`, of any version up to kJournalVersion;
// nothing, with `*error` saying why ("is not a record of tervalo-prepare"),
// when its first line is no journal's of those versions.
std::optional<JournalLines> ParseJournal(std::string_view bytes, std::string* error);

// The journal a run left at `path`, this user's regular file of at most the
// size a journal takes: nothing, with `*error` empty, when there is none;
// nothing, with `*error` the message to say, when it is anything else or
// cannot be read, or its first line is no journal's. Damage after the
// first line is the caller's to say, with the path, after what the rows
// before it ask for.
std::optional<JournalLines> ReadJournal(const std::string& path, std::string* error);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_JOURNAL_H_
