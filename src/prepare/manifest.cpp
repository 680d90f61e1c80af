/*
 * Turns the rows of a test set into manifest text and back, with one table of columns giving the
 * header, the reader and the writer their order. Reading goes from a path to bytes, to lines, to
 * rows, and gives up at the first line it refuses, with a message that names it. The checked read
 * then compares the rows that have a tick with the file rendered from that tick. Writing builds
 * the whole text in memory, puts it in a partial file beside the target and places that file at
 * the target path.
 */
#include "prepare/manifest.h"

#include <filesystem>
#include <iterator>
#include <map>

#include "prepare/options.h"
#include "tool_os/tool_os.h"

namespace prepare {
namespace {

bool ReadName(std::string_view text, ManifestRow* row) {
  row->name = std::string(text);
  return true;  // its rules are the names' own, checked with their reason
}

// Leaves the count untouched when the text is refused. The limit of 100 is applied before the
// cast, so the value fits an int.
bool ReadCount(std::string_view text, int* count) {
  const std::optional<uint64_t> value = DecimalNumber(text, 100);
  if (!value) return false;
  *count = static_cast<int>(*value);
  return true;
}

bool ReadTick(std::string_view text, ManifestRow* row) {
  // An empty field is valid and leaves the tick unset, which TickText writes back as an empty
  // field.
  if (text.empty()) return true;  // not known
  const std::optional<uint64_t> tick = DecimalNumber(text, UINT32_MAX);
  if (!tick) return false;
  row->tick = static_cast<uint32_t>(*tick);
  return true;
}

std::string TickText(const ManifestRow& row) { return row.tick ? std::to_string(*row.tick) : ""; }

// The columns of a manifest, in their order: the header of each, what its
// field must be, how it is read into a row and how a row gives it.
struct Column {
  const char* header;
  const char* must_be;
  bool (*read)(std::string_view text, ManifestRow* row);
  std::string (*write)(const ManifestRow& row);
};

// The order here is the format: ManifestHeader, ManifestLine and ParseManifestRow all walk this
// table, so a column added or moved changes all three together, and manifests with the former
// header are then refused. N takes the same reader as the other counts and refuses 0 afterwards.
constexpr Column kColumns[] = {
    {"name", "a name", ReadName, [](const ManifestRow& row) { return row.name; }},
    {"N", "a count from 1 to 100",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.n) && row->facts.n > 0; },
     [](const ManifestRow& row) { return std::to_string(row.facts.n); }},
    {"hundreds", "a count from 0 to 100",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.hundreds); },
     [](const ManifestRow& row) { return std::to_string(row.facts.hundreds); }},
    {"two_hundreds", "a count from 0 to 100",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.two_hundreds); },
     [](const ManifestRow& row) { return std::to_string(row.facts.two_hundreds); }},
    {"tick", "empty or a tick count from 0 to 4294967295", ReadTick, TickText},
};
constexpr size_t kColumnCount = std::size(kColumns);

std::string Counts(const test_file::Facts& f) {
  return std::to_string(f.n) + ", " + std::to_string(f.hundreds) + ", " + std::to_string(f.two_hundreds);
}

}  // namespace

std::string ManifestHeader() {
  std::string header;
  // An empty header marks the first column, so the tab goes between columns and not before the
  // first.
  for (const Column& column : kColumns) header += (header.empty() ? "" : "\t") + std::string(column.header);
  return header;
}

std::string ManifestLine(const ManifestRow& row) {
  std::string line;
  for (size_t i = 0; i < kColumnCount; ++i) line += (i == 0 ? "" : "\t") + kColumns[i].write(row);
  // A row without a tick ends in a tab: 01.in with 3 weights, one 100 and two 200s, gives
  // "01.in\t3\t1\t2\t" and the LF. ParseManifestRow needs that last tab to count five fields.
  return line + '\n';
}

// Takes one line without its line end. The fields are read one by one in column order, and the
// rules that need a finished row, the name's and the sum's, come after the loop.
std::optional<ManifestRow> ParseManifestRow(std::string_view line, std::string* error) {
  ManifestRow row;
  size_t start = 0;
  for (size_t i = 0; i < kColumnCount; ++i) {
    const size_t tab = line.find('\t', start);
    const bool last = i + 1 == kColumnCount;
    // Only the last field may lack a tab after it. With four fields the search fails at i = 3,
    // which is not the last; with six a tab is still found at i = 4, which is. Both are refused.
    if (last != (tab == std::string_view::npos)) {
      *error = "not a row of a manifest (" + std::to_string(kColumnCount) + " fields, tab-separated): " +
               std::string(line);
      return std::nullopt;
    }
    const std::string_view field = line.substr(start, last ? std::string_view::npos : tab - start);
    if (!kColumns[i].read(field, &row)) {
      *error = std::string(kColumns[i].header) + " is not " + kColumns[i].must_be + ": " + std::string(line);
      return std::nullopt;
    }
    // After the last field tab is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    start = tab + 1;
  }
  // The Windows rules apply only where tool_os says so, so a name such as a:b can be taken on one
  // system and refused on another.
  if (const std::string problem = NameProblem(row.name, tool_os::WindowsNames()); !problem.empty()) {
    *error = "the name " + problem + ": " + std::string(line);
    return std::nullopt;
  }
  // Both counts are at most 100 by now, so the sum cannot overflow.
  if (row.facts.hundreds + row.facts.two_hundreds != row.facts.n) {
    *error = "hundreds and two_hundreds do not add up to N: " + std::string(line);
    return std::nullopt;
  }
  return row;
}

std::optional<std::vector<ManifestRow>> ParseManifest(std::string_view bytes,
                                                      const std::string& shown, std::string* error) {
  std::vector<ManifestRow> rows;
  std::map<std::string, size_t> lines_of_names;
  size_t number = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    // The last line may lack its LF. The end is then the size of the bytes, start goes one past it
    // and the loop stops. A final LF likewise adds no empty line, but an empty line between rows
    // is refused as a row.
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = shown + ", line " + std::to_string(number) + ": ";
    if (number == 1) {
      if (line != ManifestHeader()) {
        *error = where + "not the header of a manifest: " + std::string(line);
        return std::nullopt;
      }
      continue;
    }
    // Checked before the line is parsed, so a set of exactly kLargestManifestRows rows passes and
    // the next line, whatever it holds, is refused.
    if (rows.size() == kLargestManifestRows) {
      *error = where + "more rows than the " + std::to_string(kLargestManifestRows) + " files a set has at most";
      return std::nullopt;
    }
    std::string problem;
    std::optional<ManifestRow> row = ParseManifestRow(line, &problem);
    if (!row) {
      *error = where + problem;
      return std::nullopt;
    }
    const auto [named, added] = lines_of_names.emplace(row->name, number);
    if (!added) {
      *error = shown + ", lines " + std::to_string(named->second) + " and " + std::to_string(number) +
               ": both name " + row->name;
      return std::nullopt;
    }
    rows.push_back(std::move(*row));
  }
  // Only empty input gets here with no line counted. A header alone is a valid manifest with no
  // rows, returned as an empty vector.
  if (number == 0) {
    *error = shown + " is empty: not a manifest";
    return std::nullopt;
  }
  return rows;
}

ManifestRead ReadManifest(const std::string& path) {
  ManifestRead manifest;
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, kLargestManifestBytes);
  // Status 1 stands for a manifest that cannot be read, 2 for one that was reached but is damaged
  // or too big, 0 for success. The cases below change it only where it differs from 1.
  manifest.status = 1;
  switch (file.outcome) {
    case tool_os::ReadOutcome::kRead:
      manifest.rows = ParseManifest(file.bytes, path, &manifest.error);
      manifest.status = manifest.rows ? 0 : 2;
      return manifest;
    case tool_os::ReadOutcome::kMissing:
      manifest.error = "cannot read the manifest " + path + ": there is no such file";
      return manifest;
    case tool_os::ReadOutcome::kNotRegular:
      manifest.error = "cannot read the manifest " + path + ": it is not a regular file";
      return manifest;
    case tool_os::ReadOutcome::kTooBig:
      manifest.error = path + " is too big for a manifest: more than " + std::to_string(kLargestManifestBytes) +
                       " bytes, the most " + std::to_string(kLargestManifestRows) + " rows take";
      manifest.status = 2;
      return manifest;
    case tool_os::ReadOutcome::kFailed:
      break;
  }
  manifest.error = "cannot read the manifest " + path + ": " + file.reason;
  return manifest;
}

// Gives an empty string when the row agrees with its tick or has none, so a row without a tick
// passes unchecked.
std::string TickDisagreement(const ManifestRow& row) {
  if (!row.tick) return "";
  const test_file::Facts facts = test_file::FactsOf(test_file::Render(*row.tick));
  if (facts == row.facts) return "";
  return "N, hundreds and two_hundreds are " + Counts(row.facts) + ", but the file of tick " +
         std::to_string(*row.tick) + " has " + Counts(facts);
}

ManifestRead ReadCheckedManifest(const std::string& path) {
  ManifestRead manifest = ReadManifest(path);
  // The condition looks at manifest.rows first because the body resets it at the first
  // disagreement; without that test the next pass would use an empty optional.
  for (size_t i = 0; manifest.rows && i < manifest.rows->size(); ++i) {
    if (const std::string disagreement = TickDisagreement((*manifest.rows)[i]); !disagreement.empty()) {
      manifest.error = path + ", line " + std::to_string(i + 2) + ": " + disagreement;
      manifest.status = 2;
      manifest.rows.reset();
    }
  }
  return manifest;
}

bool WriteManifest(const std::string& path, const std::vector<ManifestRow>& rows, std::string* error) {
  std::string bytes = ManifestHeader() + '\n';
  for (const ManifestRow& row : rows) bytes += ManifestLine(row);
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateUniqueFile(path + ".partial-", error);
  if (!file) return false;
  // The path is copied now because it is needed after the file object is gone.
  const std::string partial = file->Path();
  std::error_code ignored;
  if (!file->Write(bytes, error)) {
    // The file object is released before the removal, since Windows can refuse to remove a file
    // that is still open. The removal's own error is ignored so that the error of the write is the
    // one reported.
    file.reset();
    std::filesystem::remove(partial, ignored);
    return false;
  }
  file.reset();
  if (tool_os::PlaceFile(partial, path, true, error) != tool_os::Placement::kPlaced) {
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

// Tries the first step of WriteManifest, creating a partial file beside the path, and removes it
// again. The manifest itself is not touched, and success does not promise that a later write or
// placement works.
bool CanWriteManifest(const std::string& path, std::string* error) {
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateUniqueFile(path + ".partial-", error);
  if (!file) return false;
  const std::string partial = file->Path();
  file.reset();
  std::error_code ignored;
  std::filesystem::remove(partial, ignored);
  return true;
}

}  // namespace prepare
