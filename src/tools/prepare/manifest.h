// The manifest of a test set: one line per file, tab-separated under a
// header that names its columns, in any order: name, N, number of 100s,
// number of 200s, and the tick whose run of the generator wrote the file
// (empty when it is not known), in every manifest; then, where some row
// needs them, the optional columns source, group, item, answer,
// answer_sha256 and input_sha256, and columns of other names, kept as they
// are. Everything in it is checked before it is used: it may come from
// anywhere.
#ifndef TERVALO_TOOLS_PREPARE_MANIFEST_H_
#define TERVALO_TOOLS_PREPARE_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/names.h"
#include "tools/test_file/test_file.h"

namespace prepare {

struct ManifestRow {
  std::string name;
  test_file::Facts facts;
  std::optional<uint32_t> tick;
  // The optional columns, each empty where the row has none: how the file
  // is rebuilt from the row alone (tick:T, make:..., bits:...), its group
  // (ASCII letters, digits, - and _), the recipe line that made it, and its
  // answer's name in the set's folder with the SHA-256 of the answer and of
  // the input it was made from (all three, or none).
  std::string source{};
  std::string group{};
  std::string item{};
  std::string answer{};
  std::string answer_sha256{};
  std::string input_sha256{};
  // The fields of the columns of other names, as (column, field), in the
  // order of their columns.
  std::vector<std::pair<std::string, std::string>> unknown{};
};

// As many rows as a set has files at most, and the bytes such a manifest
// takes at most, with the longest names, CR LF line ends, and for the
// optional columns and those of other names as much on average as an
// answer of the longest name and its two digests take.
constexpr size_t kLargestManifestRows = 32767;
constexpr size_t kLongestOptionalFields = 512;
constexpr size_t kLargestManifestBytes =
    4096 + kLargestManifestRows * (kLongestName + 3 * 3 + 10 + 4 + 2 + kLongestOptionalFields);

// The comments of a manifest: its lines that begin with #, which the tool
// keeps where they stand when it writes the manifest anew.
struct ManifestComments {
  std::vector<std::string> top;  // before the header
  struct Comment {
    size_t row;  // the index of the row it stands before; the count of rows: at the end
    std::string line;
  };
  std::vector<Comment> lines;          // after the header, in order
  std::vector<std::string> row_names;  // the names of the rows read, in order
};

// The text of `bytes`, read from `shown`, as a Windows editor saves text:
// without the byte-order mark of UTF-8, and UTF-16 with its mark made
// UTF-8. Nothing, with `*error`, for UTF-16 without its mark or broken.
std::optional<std::string> EditorText(std::string_view bytes, const std::string& shown, std::string* error);

// The tab-separated fields of `line`, one more than its tabs.
std::vector<std::string_view> TabFields(std::string_view line);

// Whether `text` is a group's name as a manifest records it: one to
// kLongestName ASCII letters, digits, - and _.
bool IsGroupName(std::string_view text);

// The header of today's five columns, without its line end.
std::string ManifestHeader();

// One row in today's five columns, LF included.
std::string ManifestLine(const ManifestRow& row);

// One row in today's five columns, then source, group and item, LF
// included: a row of the journal, and the row of such a line.
std::string RecordLine(const ManifestRow& row);
std::optional<ManifestRow> ParseRecordLine(std::string_view line, std::string* error,
                                           bool windows = tool_os::WindowsNames());

// The bytes of a manifest of `rows`: the header, then a line for each; and
// the comments of the manifest it replaces, each before the first row of
// `rows` that followed it there (names compared by `keys`), at the end when
// none did. The header is today's five columns when no row needs another;
// otherwise the five, then the optional columns that some row needs, in the
// order of ManifestRow, then the other columns in the order the rows first
// give them.
std::string ManifestBytes(const std::vector<ManifestRow>& rows, const ManifestComments& comments = {},
                          const NameKeys& keys = NameKeys(false));

// How a manifest is read where it is read: with Windows' rules for names
// and the habits of its editors (a UTF-8 byte-order mark, blank lines, a
// file saved as UTF-16 with its byte-order mark), and with names that
// differ only in case taken for one name where the set's file system takes
// them so.
struct ManifestRules {
  bool windows = tool_os::WindowsNames();
  bool ignore_case = false;
};

// The rules for a set in `folder`.
ManifestRules RulesFor(const std::string& folder);

// The row of `line` (without its line end) in today's five columns, or
// nothing with `*error` saying what is wrong with it.
std::optional<ManifestRow> ParseManifestRow(std::string_view line, std::string* error,
                                            bool windows = tool_os::WindowsNames());

// The rows of the manifest `bytes`, read from `shown`, or nothing with
// `*error` naming the line and what is wrong with it: a header without the
// five columns or with a column twice, a row that is not one, a name that
// cannot be a file of a set, one name twice, more rows than a set has, no
// header before the first row. A CR before an LF is taken as part of the
// line end; a line that begins with # is a comment, which `*comments` gets
// when given. Row i is on line i + 2, or later after comments and blank
// lines: `*lines`, when given, gets the line of each row.
std::optional<std::vector<ManifestRow>> ParseManifest(std::string_view bytes, const std::string& shown,
                                                      std::string* error, const ManifestRules& rules = {},
                                                      std::vector<size_t>* lines = nullptr,
                                                      ManifestComments* comments = nullptr);

struct ManifestRead {
  std::optional<std::vector<ManifestRow>> rows;
  std::vector<size_t> lines;  // the line of each row, from 1
  ManifestComments comments;
  std::string error;
  // With no rows: 1 when it cannot be read, 2 when it is damaged or no
  // regular file.
  int status = 0;
  tool_os::ReadOutcome outcome = tool_os::ReadOutcome::kFailed;
};

// The manifest at `path`, read as a regular file of at most
// kLargestManifestBytes (as UTF-16, twice that).
ManifestRead ReadManifest(const std::string& path, const ManifestRules& rules = {});

// How the counts of `row` differ from those of the file its source (or
// its tick) gives, or why its source gives none; empty when they agree or
// it has neither.
std::string TickDisagreement(const ManifestRow& row);

// ReadManifest, and a row whose counts are not its tick's file's makes the
// manifest damaged, naming the line.
ManifestRead ReadCheckedManifest(const std::string& path, const ManifestRules& rules = {});

// A digest of what the path `manifest` holds, the kind of file with its
// bytes: 16 hex digits, enough to tell that it changed.
std::string ManifestDigest(const std::string& manifest);

// The temporary files of a manifest at `path` are named `path`, this, and
// a unique suffix.
constexpr const char* kTemporarySuffix = ".partial-";

// The lock of a manifest at `path`, held while it is read a last time and
// replaced, is named `path` and this.
constexpr const char* kLockSuffix = ".tervalo-prepare.lock";

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_MANIFEST_H_
