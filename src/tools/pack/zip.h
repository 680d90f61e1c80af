// A zip archive of stored entries, the same bytes for the same entries on
// every run and every build: no compression (a test file holds a few
// hundred bytes, and stored bytes need no library), each entry's CRC-32,
// every time stamp 1980-01-01 00:00, no extra fields and no data
// descriptors, names in UTF-8 with their flag set only for a name that is
// not ASCII, and the Zip64 records only where the count of entries or the
// size of the archive needs them. Folders have no entries of their own.
//
// Calling sequence: a ZipWriter over the archive's sink; Add each entry in
// the order of its name (bytes compared, as SortedForZip sorts them); then
// Finish, which writes the central directory and its end.
//
// StoredEntryStart reads such an archive back as far as needed to tell one
// this program wrote: the start of one entry, found from the archive's end.
#ifndef TERVALO_TOOLS_PACK_ZIP_H_
#define TERVALO_TOOLS_PACK_ZIP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

class ZipWriter {
 public:
  // Writes the archive's bytes, in order, through `write`, which gives
  // false with `*error` when they cannot be written.
  using Sink = std::function<bool(std::string_view bytes, std::string* error)>;
  explicit ZipWriter(Sink write) : write_(std::move(write)) {}

  // The entry `name` (a path with / between its parts) holding `bytes`.
  // False with `*error` when the sink fails; an entry out of order or of a
  // name given before is a fault of the caller's, refused the same way.
  bool Add(const std::string& name, std::string_view bytes, std::string* error);

  // The central directory and the end of the archive; false with `*error`
  // when the sink fails.
  bool Finish(std::string* error);

 private:
  struct Entry {
    std::string name;
    uint32_t crc;
    uint64_t size;
    uint64_t offset;  // of its local header
  };
  bool Put(const std::string& bytes, std::string* error);
  std::string CentralHeader(const Entry& entry) const;

  Sink write_;
  uint64_t written_ = 0;
  std::vector<Entry> entries_;
};

// `names` in the order a ZipWriter takes them: by their bytes.
void SortedForZip(std::vector<std::string>* names);

// Gives `count` bytes of an archive from `offset` on (fewer where it ends),
// or nothing when they cannot be read.
using ArchivePart = std::function<std::optional<std::string>(uint64_t offset, size_t count)>;

// The first `limit` bytes of the stored entry `name` of the archive of
// `size` bytes that `read` gives, found through its central directory, as
// a ZipWriter writes archives: an end record without a comment, Zip64
// records where the count or the offsets need them. Nothing when the
// archive is not one of that form or has no such entry.
std::optional<std::string> StoredEntryStart(uint64_t size, const ArchivePart& read, const std::string& name,
                                            size_t limit);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_ZIP_H_
