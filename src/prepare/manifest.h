// The manifest of a test set: one line per file, tab-separated under a
// header: name, N, number of 100s, number of 200s, and the tick whose run of
// the generator wrote the file (empty when it is not known).
#ifndef TERVALO_PREPARE_MANIFEST_H_
#define TERVALO_PREPARE_MANIFEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "prepare/test_set.h"

namespace prepare {

struct ManifestRow {
  std::string name;
  test_file::Facts facts;
  std::optional<uint32_t> tick;
};

// Writes the manifest of `set` beside `path` and then renames it over it,
// so that a reader never sees half of one.
bool WriteManifest(const std::string& path, const TestSet& set, std::string* error);

// The rows of the manifest at `path`, or nothing with `*error` naming the
// line that cannot be read.
std::optional<std::vector<ManifestRow>> ReadManifest(const std::string& path, std::string* error);

}  // namespace prepare

#endif  // TERVALO_PREPARE_MANIFEST_H_
