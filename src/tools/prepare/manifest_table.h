// The manifest in the form whose columns are known by their names: line 1
// the header, tab-separated column names in any order; the five of every
// manifest (name, N, hundreds, two_hundreds, tick) required; the optional
// source, group, item, answer, answer_sha256 and input_sha256; any other
// column kept as it is when the manifest is rewritten; a line that begins
// with # a comment, kept before the row that followed it. The five columns
// of a row are read by manifest.h's own rules; this adds the rest, beside
// it, for the tools that record more than the five (tervalo-run records
// each test's answer and the digests that tell it stale).
#ifndef TERVALO_TOOLS_PREPARE_MANIFEST_TABLE_H_
#define TERVALO_TOOLS_PREPARE_MANIFEST_TABLE_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/prepare/manifest.h"

namespace prepare {

// The optional columns, in the order a manifest writes them after the five.
inline constexpr const char* kOptionalColumns[] = {"source", "group",         "item",
                                                   "answer", "answer_sha256", "input_sha256"};

struct TableRow {
  ManifestRow row;  // its five columns
  // The field of each other column of the manifest, by the column's name,
  // an empty one too.
  std::map<std::string, std::string> fields;
  std::vector<std::string> comments;  // the comment lines just before it
  size_t line = 0;                    // from 1
};

struct ManifestTable {
  std::vector<std::string> columns;  // the header's names, in its order
  std::vector<TableRow> rows;
  std::vector<std::string> trailing_comments;  // after the last row

  // The field of `column` in row `row`; empty where the manifest has no
  // such column.
  std::string Field(size_t row, const std::string& column) const;
};

// The manifest `bytes`, read from `shown`, or nothing with `*error` naming
// the line and what is wrong: a header without the five columns or with a
// name twice, a row with another count of fields than the header, a row
// whose five columns manifest.h refuses, a group that is not letters,
// digits, - and _, an answer that cannot name a file of a set, a digest
// that is not 64 lower-case hexadecimal digits, one name twice, more rows
// than a set has. With the rules of Windows, a UTF-8 byte-order mark and
// blank lines are let go; a file saved as UTF-16 is refused.
std::optional<ManifestTable> ParseManifestTable(std::string_view bytes, const std::string& shown, std::string* error,
                                                const ManifestRules& rules = {});

struct ManifestTableRead {
  std::optional<ManifestTable> table;
  std::string error;
  int status = 0;  // with no table: 1 when it cannot be read, 2 when it is damaged
};

// The manifest at `path`, a regular file read with a bound.
ManifestTableRead ReadManifestTable(const std::string& path, const ManifestRules& rules = {});

// The bytes of `table` as a tool writes it: the header is the five
// columns, then each optional column that some row has a field in, in the
// order of kOptionalColumns, then the other columns in the order they came;
// a table that needs no optional column is written as today's manifests
// are, in the five alone. Comments stand before the rows they stood before.
std::string ManifestTableBytes(const ManifestTable& table);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_MANIFEST_TABLE_H_
