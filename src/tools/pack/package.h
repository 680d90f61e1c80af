// The files of a package, and the one loop that writes them, the same for a
// folder and an archive: each file in the order of its path, an answer read
// again and compared with the answer checked, each written to every writer.
#ifndef TERVALO_TOOLS_PACK_PACKAGE_H_
#define TERVALO_TOOLS_PACK_PACKAGE_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/os/file.h"
#include "tools/pack/layout.h"
#include "tools/pack/set.h"

namespace pack {

// A package being written, one file at a time, in the order of their paths.
class PackageWriter {
 public:
  virtual ~PackageWriter() = default;  // closes what it writes to
  // Adds the file `path` (/ between its parts) that holds `bytes`; false
  // with `*error` when it cannot be written.
  virtual bool Add(const std::string& path, std::string_view bytes, std::string* error) = 0;
  // Writes what comes after the files; false with `*error`.
  virtual bool Finish(std::string* error) = 0;
};

// The package as the files of the folder `top`, new and empty, each made
// new, and the folders on their way.
std::unique_ptr<PackageWriter> FolderWriter(const std::string& top);

// The package as a zip archive written to `file`, new and empty.
std::unique_ptr<PackageWriter> ArchiveWriter(std::unique_ptr<tool_os::NewFile> file);

// A file of a package: its path, and what it holds.
struct Entry {
  enum class What { kInput, kAnswer, kIndex };
  std::string path;
  What what;
  size_t test;  // for an input or an answer
};

// The files of a package of tests at `places`, in the order of their
// paths, the index among them.
std::vector<Entry> Entries(const std::vector<Place>& places);

// Writes `entries` to each of `writers`, the inputs of `tests`, their
// answers in `folder` and `index`, then finishes each. False, with
// `*error` and `*status` (1, or 128 + the signal of an interrupt), when a
// file cannot be written or an answer is no longer the one checked.
bool WritePackage(const std::vector<Entry>& entries, const std::vector<Test>& tests, const std::string& folder,
                  const std::string& index, std::span<PackageWriter* const> writers, std::string* error, int* status);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_PACKAGE_H_
