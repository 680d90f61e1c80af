#include "prepare/manifest.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "prepare/options.h"
#include "tool_os/tool_os.h"

namespace prepare {
namespace {

// A name that stays inside the folder: no directory, no "." or "..".
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

bool ReadName(std::string_view text, ManifestRow* row) {
  if (!PlainName(text)) return false;
  row->name = std::string(text);
  return true;
}

bool ReadCount(std::string_view text, int* count) {
  const std::optional<uint64_t> value = DecimalNumber(text, 100);
  if (!value) return false;
  *count = static_cast<int>(*value);
  return true;
}

bool ReadTick(std::string_view text, ManifestRow* row) {
  if (text.empty()) return true;  // not known
  const std::optional<uint64_t> tick = DecimalNumber(text, UINT32_MAX);
  if (!tick) return false;
  row->tick = static_cast<uint32_t>(*tick);
  return true;
}

std::string TickText(const ManifestRow& row) { return row.tick ? std::to_string(*row.tick) : ""; }

// The columns of a manifest, in their order: the header of each, how a
// field is read into a row and how a row gives the field.
struct Column {
  const char* header;
  bool (*read)(std::string_view text, ManifestRow* row);
  std::string (*write)(const ManifestRow& row);
};

constexpr Column kColumns[] = {
    {"name", ReadName, [](const ManifestRow& row) { return row.name; }},
    {"N", [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.n); },
     [](const ManifestRow& row) { return std::to_string(row.facts.n); }},
    {"hundreds",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.hundreds); },
     [](const ManifestRow& row) { return std::to_string(row.facts.hundreds); }},
    {"two_hundreds",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.two_hundreds); },
     [](const ManifestRow& row) { return std::to_string(row.facts.two_hundreds); }},
    {"tick", ReadTick, TickText},
};
constexpr size_t kColumnCount = std::size(kColumns);

std::optional<ManifestRow> ParseRow(std::string_view line) {
  ManifestRow row;
  size_t start = 0;
  for (size_t i = 0; i < kColumnCount; ++i) {
    const size_t tab = line.find('\t', start);
    const bool last = i + 1 == kColumnCount;
    if (last != (tab == std::string_view::npos)) return std::nullopt;
    const std::string_view field = line.substr(start, last ? std::string_view::npos : tab - start);
    if (!kColumns[i].read(field, &row)) return std::nullopt;
    start = tab + 1;
  }
  const test_file::Facts& f = row.facts;
  if (f.n == 0 || f.hundreds + f.two_hundreds != f.n) return std::nullopt;
  return row;
}

}  // namespace

std::string ManifestHeader() {
  std::string header;
  for (const Column& column : kColumns) header += (header.empty() ? "" : "\t") + std::string(column.header);
  return header;
}

std::string ManifestLine(const ManifestRow& row) {
  std::string line;
  for (size_t i = 0; i < kColumnCount; ++i) line += (i == 0 ? "" : "\t") + kColumns[i].write(row);
  return line + '\n';
}

bool WriteManifest(const std::string& path, const TestSet& set, std::string* error) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << ManifestHeader() << '\n';
    for (const auto& [number, entry] : set.Entries()) {
      out << ManifestLine(ManifestRow{entry.name, entry.facts, entry.tick});
    }
    out.flush();
    if (!out) {
      *error = "cannot write the manifest " + partial;
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::string reason;
  if (tool_os::PlaceFile(partial, path, true, &reason) != tool_os::Placement::kPlaced) {
    *error = reason;
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

std::optional<std::vector<ManifestRow>> ParseManifest(std::string_view bytes,
                                                      const std::string& shown, std::string* error) {
  std::vector<ManifestRow> rows;
  int number = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != ManifestHeader()) {
        *error = shown + ", line 1: not the header of a manifest: " + std::string(line);
        return std::nullopt;
      }
      continue;
    }
    const std::optional<ManifestRow> row = ParseRow(line);
    if (!row) {
      *error = shown + ", line " + std::to_string(number) + ": not a row of a manifest: " + std::string(line);
      return std::nullopt;
    }
    rows.push_back(*row);
  }
  if (number == 0) {
    *error = shown + " is empty: not a manifest";
    return std::nullopt;
  }
  return rows;
}

std::optional<std::vector<ManifestRow>> ReadManifest(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the manifest " + path;
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read the manifest " + path;
    return std::nullopt;
  }
  return ParseManifest(bytes, path, error);
}

}  // namespace prepare
