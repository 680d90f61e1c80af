#include "tools/prepare/manifest_table.h"

#include <algorithm>
#include <iterator>

#include "tools/os/file.h"

namespace prepare {
namespace {

// The order matters, not just the names: ParseRow joins the five fields in this order before
// ParseManifestRow reads them.
constexpr const char* kRequired[] = {"name", "N", "hundreds", "two_hundreds", "tick"};

// A manifest with every optional column at its longest stays below this.
constexpr size_t kLargestTableBytes = 64 * 1024 * 1024;

bool IsOptional(std::string_view column) {
  return std::find(std::begin(kOptionalColumns), std::end(kOptionalColumns), column) != std::end(kOptionalColumns);
}

// Gives one more field than there are tabs, so an empty line is one empty field and a tab at the
// end adds an empty last one. The fields are views into `line` and must not outlive it.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Why the header `line` cannot be a manifest's, or empty.
std::string HeaderProblem(std::string_view line, std::vector<std::string>* columns) {
  for (const std::string_view name : Split(line)) {
    if (name.empty()) return "an empty column name in the header: " + std::string(line);
    if (std::find(columns->begin(), columns->end(), name) != columns->end()) {
      return "the column " + std::string(name) + " twice in the header";
    }
    // Names are added as they pass, which is how a second copy is noticed. `columns` must
    // therefore come in empty, and holds only part of the header after a failure.
    columns->emplace_back(name);
  }
  for (const char* required : kRequired) {
    if (std::find(columns->begin(), columns->end(), required) == columns->end()) {
      return "not the header of a manifest, which names the columns name, N, hundreds, two_hundreds and tick: " +
             std::string(line);
    }
  }
  return "";
}

bool IsDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Why the field `value` of the optional column `column` is not one, or empty.
std::string FieldProblem(const std::string& column, std::string_view value, bool windows) {
  // An empty field means the row has no value in that column, so it passes before the checks
  // below, which would refuse an empty answer or digest.
  if (value.empty()) return "";
  if (column == "group" && !std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      })) {
    return "group is not a name of ASCII letters, digits, - and _";
  }
  if (column == "answer") {
    if (const std::string problem = NameProblem(value, windows); !problem.empty()) return "the answer " + problem;
  }
  if ((column == "answer_sha256" || column == "input_sha256") && !IsDigest(value)) {
    return column + " is not 64 lower-case hexadecimal digits";
  }
  return "";
}

// The row of `line`, whose fields are those of `columns`; nothing with
// `*error`.
std::optional<TableRow> ParseRow(std::string_view line, const std::vector<std::string>& columns, bool windows,
                                 std::string* error) {
  const std::vector<std::string_view> fields = Split(line);
  // Both loops below index `fields` by a column's position, so the counts must be equal first.
  if (fields.size() != columns.size()) {
    *error = "not a row of this manifest (" + std::to_string(columns.size()) +
             " fields, tab-separated): " + std::string(line);
    return std::nullopt;
  }
  TableRow row;
  std::string five;
  for (const char* required : kRequired) {
    // HeaderProblem has made sure that each required column is there, so the search cannot end
    // past the last one.
    const auto at = std::find(columns.begin(), columns.end(), required) - columns.begin();
    if (required != kRequired[0]) five += '\t';
    // With the header tick, name, N, hundreds, two_hundreds and the fields 7, a, 3, 1, 2, `five`
    // becomes a, 3, 1, 2, 7.
    five += fields[static_cast<size_t>(at)];
  }
  std::optional<ManifestRow> parsed = ParseManifestRow(five, error, windows);
  if (!parsed) return std::nullopt;
  row.row = std::move(*parsed);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (std::find(std::begin(kRequired), std::end(kRequired), columns[i]) != std::end(kRequired)) continue;
    if (const std::string problem = FieldProblem(columns[i], fields[i], windows); !problem.empty()) {
      *error = problem + ": " + std::string(line);
      return std::nullopt;
    }
    row.fields[columns[i]] = std::string(fields[i]);
  }
  return row;
}

// The text of `bytes` as a Windows editor may have saved it: a UTF-8
// byte-order mark dropped; nothing, with `*error`, for UTF-16.
std::optional<std::string_view> Text(std::string_view bytes, const std::string& shown, const ManifestRules& rules,
                                     std::string* error) {
  // UTF-16 without its mark shows by a zero byte: an ASCII first letter such as n is 6E 00 or 00
  // 6E. This is refused under all rules, not only those of Windows.
  if (bytes.size() >= 2 &&
      (bytes[0] == '\0' || bytes[1] == '\0' || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    *error = shown + " is saved as UTF-16: save it as UTF-8";
    return std::nullopt;
  }
  // Without the rules of Windows the mark stays, and becomes part of the first column's name.
  if (rules.windows && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

}  // namespace

// `row` must be below the count of rows, as it is not checked. The five required columns are not
// in `fields`, so asking for one of them gives an empty string; they are read from the row's
// ManifestRow.
std::string ManifestTable::Field(size_t row, const std::string& column) const {
  const auto at = rows[row].fields.find(column);
  return at == rows[row].fields.end() ? "" : at->second;
}

std::optional<ManifestTable> ParseManifestTable(std::string_view bytes, const std::string& shown, std::string* error,
                                                const ManifestRules& rules) {
  const std::optional<std::string_view> text = Text(bytes, shown, rules, error);
  if (!text) return std::nullopt;
  const NameKeys keys(rules.ignore_case);
  std::map<std::string, size_t> lines_of_names;
  ManifestTable table;
  std::vector<std::string> comments;
  size_t number = 0;
  // A final LF starts no further line, and a last line without one is still read: `end` is then
  // the size of the text, and `start` passes it.
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find('\n', start);
    if (end == std::string_view::npos) end = text->size();
    std::string_view line = text->substr(start, end - start);
    start = end + 1;
    // Comments and blank lines are counted too, so the numbers in errors and in TableRow are those
    // an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = shown + ", line " + std::to_string(number) + ": ";
    std::string problem;
    if (number == 1) {
      problem = HeaderProblem(line, &table.columns);
    } else if (!line.empty() && line[0] == '#') {
      comments.emplace_back(line);
      continue;
    } else if (rules.windows && line.find_first_not_of(" \t") == std::string_view::npos) {
      // Comments gathered so far are kept across a blank line and still go to the next row. Under
      // other rules a blank line reaches ParseRow.
      continue;
    } else if (table.rows.size() == kLargestManifestRows) {
      problem = "more rows than the " + std::to_string(kLargestManifestRows) + " files a set has at most";
    } else if (std::optional<TableRow> row = ParseRow(line, table.columns, rules.windows, &problem)) {
      // When the key is already there, emplace leaves the first entry alone, so the error can name
      // both lines, such as 2 and 5.
      const auto [named, added] = lines_of_names.emplace(keys.Key(row->row.name), number);
      if (!added) {
        *error = shown + ", lines " + std::to_string(named->second) + " and " + std::to_string(number) +
                 ": both name " + row->row.name;
        return std::nullopt;
      }
      row->line = number;
      row->comments = std::move(comments);
      // A vector that was moved from has no promised content, so it is emptied before it gathers
      // the next row's comments.
      comments.clear();
      table.rows.push_back(std::move(*row));
    }
    if (!problem.empty()) {
      *error = where + problem;
      return std::nullopt;
    }
  }
  if (number == 0) {
    *error = shown + " is empty: not a manifest";
    return std::nullopt;
  }
  table.trailing_comments = std::move(comments);
  return table;
}

ManifestTableRead ReadManifestTable(const std::string& path, const ManifestRules& rules) {
  ManifestTableRead read;
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, kLargestTableBytes);
  // This stands for every outcome that does not set its own: a file that was read gives 0 or 2,
  // and one that is too big gives 2.
  read.status = 1;
  switch (file.outcome) {
    case tool_os::ReadOutcome::kRead:
      read.table = ParseManifestTable(file.bytes, path, &read.error, rules);
      read.status = read.table ? 0 : 2;
      return read;
    case tool_os::ReadOutcome::kMissing:
      read.error = "cannot read the manifest " + path + ": there is no such file";
      return read;
    case tool_os::ReadOutcome::kNotRegular:
      read.error = "cannot read the manifest " + path + ": it is not a regular file";
      return read;
    case tool_os::ReadOutcome::kTooBig:
      read.error = path + " is too big for a manifest: more than " + std::to_string(kLargestTableBytes) + " bytes";
      read.status = 2;
      return read;
    case tool_os::ReadOutcome::kInUse:
      read.error = "cannot read the manifest " + path + ": it is in use by another program";
      return read;
    case tool_os::ReadOutcome::kFailed:
      break;
  }
  read.error = "cannot read the manifest " + path + ": " + file.reason;
  return read;
}

std::string ManifestTableBytes(const ManifestTable& table) {
  std::vector<std::string> extra;
  for (const char* optional : kOptionalColumns) {
    // Need is judged by the fields of the rows, not by `columns`: a tool that fills answer in one
    // row gets the column written, while an optional column that is empty in every row is dropped.
    const bool needed = std::any_of(table.rows.begin(), table.rows.end(), [&](const TableRow& row) {
      const auto at = row.fields.find(optional);
      return at != row.fields.end() && !at->second.empty();
    });
    if (needed) extra.emplace_back(optional);
  }
  for (const std::string& column : table.columns) {
    // Columns of other names are taken from `columns` alone and kept even when all their fields
    // are empty. One that a tool adds must be listed there to be written.
    if (!IsOptional(column) && std::find(std::begin(kRequired), std::end(kRequired), column) == std::end(kRequired)) {
      extra.push_back(column);
    }
  }
  std::string bytes = ManifestHeader();
  for (const std::string& column : extra) bytes += '\t' + column;
  bytes += '\n';
  for (const TableRow& row : table.rows) {
    for (const std::string& comment : row.comments) bytes += comment + '\n';
    std::string line = ManifestLine(row.row);
    // ManifestLine ends its row with an LF, which has to go before more fields are added.
    line.pop_back();
    for (const std::string& column : extra) {
      const auto at = row.fields.find(column);
      // A row without an entry for the column still gets its tab, which keeps its count of fields
      // equal to the header's, as ParseRow demands.
      line += '\t' + (at == row.fields.end() ? std::string() : at->second);
    }
    bytes += line + '\n';
  }
  for (const std::string& comment : table.trailing_comments) bytes += comment + '\n';
  return bytes;
}

}  // namespace prepare
