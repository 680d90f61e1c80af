// Fuzz target for the manifest reader of tervalo-prepare, which reads files
// that may come from anywhere. Checks what must hold for every input:
// - it ends, with rows or with one line of error, and never crashes;
// - accepted rows are no more than a set has, with names that can be files
//   of a set, each name once, and counts that add up;
// - the rows, written out and read again, are the same rows, their optional
//   columns and those of other names too.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto rows = prepare::ParseManifest(bytes, "m.tsv", &error);
  if (!rows) {
    Check(!error.empty());
    return 0;
  }
  Check(rows->size() <= prepare::kLargestManifestRows);
  std::set<std::string> names;
  for (const prepare::ManifestRow& row : *rows) {
    Check(prepare::NameProblem(row.name, false).empty());
    Check(names.insert(row.name).second);
    Check(row.facts.n >= 1 && row.facts.n <= 100);
    Check(row.facts.hundreds >= 0 && row.facts.two_hundreds >= 0);
    Check(row.facts.hundreds + row.facts.two_hundreds == row.facts.n);
  }
  const auto again = prepare::ParseManifest(prepare::ManifestBytes(*rows), "m.tsv", &error);
  Check(again.has_value() && again->size() == rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    Check((*again)[i].name == (*rows)[i].name);
    Check((*again)[i].facts == (*rows)[i].facts);
    Check((*again)[i].tick == (*rows)[i].tick);
    Check((*again)[i].group == (*rows)[i].group && (*again)[i].source == (*rows)[i].source);
    Check((*again)[i].answer == (*rows)[i].answer && (*again)[i].input_sha256 == (*rows)[i].input_sha256);
  }
  return 0;
}
