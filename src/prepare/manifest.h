// The manifest of a test set: one line per file, tab-separated under a
// header: name, N, number of 100s, number of 200s, and the tick whose run of
// the generator wrote the file (empty when it is not known).
#ifndef TERVALO_PREPARE_MANIFEST_H_
#define TERVALO_PREPARE_MANIFEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/test_set.h"
#include "test_file/test_file.h"

namespace prepare {

struct ManifestRow {
  std::string name;
  test_file::Facts facts;
  std::optional<uint32_t> tick;
};

// The header line, without its line end.
std::string ManifestHeader();

// One row as a line of the manifest, LF included.
std::string ManifestLine(const ManifestRow& row);

// Writes the manifest of `set` beside `path` and then renames it over it,
// so that a reader never sees half of one.
bool WriteManifest(const std::string& path, const TestSet& set, std::string* error);

// The rows of the manifest `bytes`, read from `shown`, or nothing with
// `*error` naming the line that cannot be read. A CR before an LF is taken
// as part of the line end.
std::optional<std::vector<ManifestRow>> ParseManifest(std::string_view bytes,
                                                      const std::string& shown, std::string* error);

// The rows of the manifest at `path`, or nothing with `*error` naming the
// line that cannot be read.
std::optional<std::vector<ManifestRow>> ReadManifest(const std::string& path, std::string* error);

}  // namespace prepare

#endif  // TERVALO_PREPARE_MANIFEST_H_
