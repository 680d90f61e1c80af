// The journal of a batch with --manifest: .tervalo-prepare.journal in the
// set's folder, beside the lock. While the batch runs it is the set's
// record on disk; the manifest is made from it at the end.
//
// Its lines, in version 3, each ended by LF:
//
//   tervalo-prepare journal v3 TAB manifest TAB digest
//       The first line: the manifest the rows belong to (an absolute path,
//       its bytes below 0x20, DEL and % written %XX), and the digest of
//       what that path held when the batch read it (16 hex digits).
//   name TAB N TAB hundreds TAB two_hundreds TAB tick
//       A row, as a manifest writes it: a file of the folder and its record.
//   .tervalo-prepare temporary TAB path
//       A temporary file about to be made beside the manifest (the path
//       written as above). No row begins so: no file of a set is named so.
//
// Earlier versions, still read: version 1, whose first line is
// "tervalo-prepare journal" TAB manifest, and version 2, whose first line
// adds TAB digest. Their other lines are those of version 3.
//
// The rules, each for a run killed at any moment, SIGKILL and power cuts
// aside: the page cache keeps what was written when the process dies.
//
//  1. The journal is made new (never through a link), under the folder's
//     lock, before any file of the set is made or replaced, and its first
//     line goes with the rows known then in one write. So the rows of the
//     files kept are on record before anything changes, and a journal
//     whose first line has no line end was cut before anything was on
//     record: it records nothing, and the manifest is as the run found it.
//  2. A file's row is written, in one write, before the file is placed
//     under its name. So every file placed has its row: no tick is lost. A
//     row whose file was never placed is harmless, by rule 4.
//  3. A last line without its line end was cut by the process's death: the
//     file it would have recorded was never placed (rule 2), and it is
//     dropped. Any other line that is none of the three kinds, or a first
//     line of no version, makes the journal damaged: it is left alone, and
//     the run that finds it says so.
//  4. A row counts only while its file is what it says (its tick's file,
//     or a valid file of its counts): rows are matched against the folder
//     when the journal is read, and a later row for a name stands for an
//     earlier one. So a row of a file never placed, or replaced since,
//     records nothing.
//  5. The name of a temporary file beside the manifest is written before
//     the file is made. So what a killed run leaves beside the manifest is
//     found; of it, only this user's regular files of the manifest's
//     temporary names are removed, so that no line can have another file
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
constexpr int kJournalVersion = 3;

// A journal this program writes to.
class Journal {
 public:
  // A new journal at `path` (rule 1) for the manifest at the absolute path
  // `manifest`, which held what `digest` digests when the batch read it,
  // holding `rows`; null with `*error` when it cannot be made.
  static std::unique_ptr<Journal> Start(const std::string& path, const std::string& manifest, const std::string& digest,
                                        const std::vector<ManifestRow>& rows, std::string* error);

  // The journal a killed run left at `path`, to add lines to.
  static std::unique_ptr<Journal> Left(const std::string& path) {
    return std::unique_ptr<Journal>(new Journal(path, nullptr));
  }

  // Puts `row` on record, before its file is placed (rule 2).
  bool Add(const ManifestRow& row, std::string* error) { return Write(ManifestLine(row), error); }

  // Puts on record that a temporary file is about to be made at `path`
  // (rule 5). A path on record already is not written again.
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

// What a journal holds, line by line.
struct JournalLines {
  int version = 0;       // 0: cut before its first line was whole (rule 1)
  std::string manifest;  // where its rows belong; empty for version 0
  std::string digest;    // of what the manifest's path held; empty: none (rule 7)
  // Every row in the order written, a later one for a name after the
  // earlier, with the line it is on (from 1).
  std::vector<ManifestRow> rows;
  std::vector<size_t> row_lines;
  std::vector<std::string> temporaries;  // in the order written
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
