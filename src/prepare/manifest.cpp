#include "prepare/manifest.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool_os/tool_os.h"
#include "prepare/options.h"

namespace prepare {
namespace {

constexpr const char* kHeader = "name\tN\thundreds\ttwo_hundreds\ttick";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// A name that stays inside the folder: no directory, no "." or "..".
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

std::optional<ManifestRow> ParseRow(const std::string& line) {
  const std::vector<std::string> fields = Fields(line);
  if (fields.size() != 5 || !PlainName(fields[0])) return std::nullopt;
  const auto n = DecimalNumber(fields[1], 100);
  const auto hundreds = DecimalNumber(fields[2], 100);
  const auto two_hundreds = DecimalNumber(fields[3], 100);
  if (!n || !hundreds || !two_hundreds || *n == 0 || *hundreds + *two_hundreds != *n) return std::nullopt;
  ManifestRow row{fields[0], test_file::Facts{static_cast<int>(*n), static_cast<int>(*hundreds),
                                       static_cast<int>(*two_hundreds)},
                  std::nullopt};
  if (!fields[4].empty()) {
    const auto tick = DecimalNumber(fields[4], UINT32_MAX);
    if (!tick) return std::nullopt;
    row.tick = static_cast<uint32_t>(*tick);
  }
  return row;
}

}  // namespace

bool WriteManifest(const std::string& path, const TestSet& set, std::string* error) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << kHeader << '\n';
    for (const auto& [number, entry] : set.Entries()) {
      out << entry.name << '\t' << entry.facts.n << '\t' << entry.facts.hundreds << '\t'
          << entry.facts.two_hundreds << '\t';
      if (entry.tick) out << *entry.tick;
      out << '\n';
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

std::optional<std::vector<ManifestRow>> ReadManifest(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the manifest " + path;
    return std::nullopt;
  }
  std::vector<ManifestRow> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != kHeader) {
        *error = path + ", line 1: not the header of a manifest: " + line;
        return std::nullopt;
      }
      continue;
    }
    const std::optional<ManifestRow> row = ParseRow(line);
    if (!row) {
      *error = path + ", line " + std::to_string(number) + ": not a row of a manifest: " + line;
      return std::nullopt;
    }
    rows.push_back(*row);
  }
  if (in.bad()) {
    *error = "cannot read the manifest " + path;
    return std::nullopt;
  }
  if (number == 0) {
    *error = path + " is empty: not a manifest";
    return std::nullopt;
  }
  return rows;
}

}  // namespace prepare
