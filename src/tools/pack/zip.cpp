#include "tools/pack/zip.h"

#include <algorithm>

#include "tools/digest/digest.h"

namespace pack {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kEnd = 0x06054b50;

// What a field of 16 or 32 bits holds when its value is in the Zip64
// records instead.
constexpr uint64_t kMore16 = 0xFFFF;
constexpr uint64_t kMore32 = 0xFFFFFFFF;

// Version 1.0 extracts a stored entry; 4.5 is needed where Zip64 is.
constexpr uint16_t kPlainVersion = 10;
constexpr uint16_t kZip64Version = 45;

constexpr uint16_t kUtf8Name = 0x0800;
// 1980-01-01 00:00 in MS-DOS form: the day is 1, the month 1 (bits 5 to 8).
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = 1 << 5 | 1;

void Put16(std::string* out, uint64_t value) {
  for (int i = 0; i < 2; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}
void Put32(std::string* out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}
void Put64(std::string* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool ZipWriter::Put(const std::string& bytes, std::string* error) {
  if (!write_(bytes, error)) return false;
  written_ += bytes.size();
  return true;
}

bool ZipWriter::Add(const std::string& name, std::string_view bytes, std::string* error) {
  if (!entries_.empty() && entries_.back().name >= name) {
    *error = "the zip entry " + name + " comes after " + entries_.back().name + " or again";
    return false;
  }
  const Entry entry{name, digest::Crc32(bytes), bytes.size(), written_};
  // An entry's own fields never need Zip64: a test or an answer is far
  // below 4 GiB. Only where it starts may (its central header says).
  std::string header;
  Put32(&header, kLocalHeader);
  Put16(&header, kPlainVersion);
  Put16(&header, IsAscii(name) ? 0 : kUtf8Name);
  Put16(&header, 0);  // stored
  Put16(&header, kDosTime);
  Put16(&header, kDosDate);
  Put32(&header, entry.crc);
  Put32(&header, entry.size);
  Put32(&header, entry.size);
  Put16(&header, name.size());
  Put16(&header, 0);  // no extra field
  header += name;
  if (!Put(header, error) || !write_(bytes, error)) return false;
  written_ += bytes.size();
  entries_.push_back(entry);
  return true;
}

std::string ZipWriter::CentralHeader(const Entry& entry) const {
  const bool far = entry.offset >= kMore32;
  std::string header;
  Put32(&header, kCentralHeader);
  Put16(&header, far ? kZip64Version : kPlainVersion);  // made by MS-DOS, so no Unix modes
  Put16(&header, far ? kZip64Version : kPlainVersion);
  Put16(&header, IsAscii(entry.name) ? 0 : kUtf8Name);
  Put16(&header, 0);
  Put16(&header, kDosTime);
  Put16(&header, kDosDate);
  Put32(&header, entry.crc);
  Put32(&header, entry.size);
  Put32(&header, entry.size);
  Put16(&header, entry.name.size());
  Put16(&header, far ? 12 : 0);  // the Zip64 field of the offset alone
  Put16(&header, 0);             // no comment
  Put16(&header, 0);             // the first disk
  Put16(&header, 0);             // internal attributes
  Put32(&header, 0);             // external attributes
  Put32(&header, far ? kMore32 : entry.offset);
  header += entry.name;
  if (far) {
    Put16(&header, 1);  // the Zip64 extended information
    Put16(&header, 8);
    Put64(&header, entry.offset);
  }
  return header;
}

bool ZipWriter::Finish(std::string* error) {
  const uint64_t start = written_;
  for (const Entry& entry : entries_) {
    if (!Put(CentralHeader(entry), error)) return false;
  }
  const uint64_t count = entries_.size();
  const uint64_t size = written_ - start;
  std::string end;
  if (count >= kMore16 || size >= kMore32 || start >= kMore32) {
    const uint64_t zip64_end = written_;
    Put32(&end, kZip64End);
    Put64(&end, 44);  // the size of the rest of this record
    Put16(&end, kZip64Version);
    Put16(&end, kZip64Version);
    Put32(&end, 0);
    Put32(&end, 0);
    Put64(&end, count);
    Put64(&end, count);
    Put64(&end, size);
    Put64(&end, start);
    Put32(&end, kZip64Locator);
    Put32(&end, 0);
    Put64(&end, zip64_end);
    Put32(&end, 1);  // disks in all
  }
  Put32(&end, kEnd);
  Put16(&end, 0);
  Put16(&end, 0);
  Put16(&end, std::min(count, kMore16));
  Put16(&end, std::min(count, kMore16));
  Put32(&end, std::min(size, kMore32));
  Put32(&end, std::min(start, kMore32));
  Put16(&end, 0);  // no comment
  return Put(end, error);
}

void SortedForZip(std::vector<std::string>* names) { std::sort(names->begin(), names->end()); }

namespace {

// The field of `width` bytes at `at` of `bytes`, which holds it.
uint64_t Get(std::string_view bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// `count` bytes of the archive from `offset`, all of them or nothing.
std::optional<std::string> Exactly(const ArchivePart& read, uint64_t offset, size_t count) {
  std::optional<std::string> bytes = read(offset, count);
  if (!bytes || bytes->size() != count) return std::nullopt;
  return bytes;
}

// The central directory of an archive: where it starts and how many bytes
// it takes.
struct Directory {
  uint64_t offset;
  uint64_t size;
};

constexpr size_t kEndSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;

std::optional<Directory> FindDirectory(uint64_t size, const ArchivePart& read) {
  if (size < kEndSize) return std::nullopt;
  const std::optional<std::string> end = Exactly(read, size - kEndSize, kEndSize);
  if (!end || Get(*end, 0, 4) != kEnd || Get(*end, 20, 2) != 0) return std::nullopt;
  Directory directory{Get(*end, 16, 4), Get(*end, 12, 4)};
  if (Get(*end, 10, 2) == kMore16 || directory.size == kMore32 || directory.offset == kMore32) {
    if (size < kEndSize + kLocatorSize) return std::nullopt;
    const std::optional<std::string> locator = Exactly(read, size - kEndSize - kLocatorSize, kLocatorSize);
    if (!locator || Get(*locator, 0, 4) != kZip64Locator) return std::nullopt;
    const std::optional<std::string> record = Exactly(read, Get(*locator, 8, 8), kZip64EndSize);
    if (!record || Get(*record, 0, 4) != kZip64End) return std::nullopt;
    directory = {Get(*record, 48, 8), Get(*record, 40, 8)};
  }
  if (directory.offset > size || directory.size > size - directory.offset) return std::nullopt;
  return directory;
}

// The Zip64 field `which` (0 the size, 1 the compressed size, 2 the
// offset) from the extra fields `extra` of an entry whose 32-bit fields
// `fields` hold kMore32 where it is there.
std::optional<uint64_t> Zip64Field(std::string_view extra, const uint64_t (&fields)[3], int which) {
  for (size_t at = 0; at + 4 <= extra.size(); at += 4 + Get(extra, at + 2, 2)) {
    if (Get(extra, at, 2) != 1) continue;
    size_t field = at + 4;
    for (int i = 0; i < which; ++i) field += fields[i] == kMore32 ? 8 : 0;
    if (field + 8 > at + 4 + Get(extra, at + 2, 2) || field + 8 > extra.size()) return std::nullopt;
    return Get(extra, field, 8);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> StoredEntryStart(uint64_t size, const ArchivePart& read, const std::string& name,
                                            size_t limit) {
  // No central directory of this program's passes this: 65,535 entries with names of some hundred bytes.
  constexpr uint64_t kLargestDirectory = uint64_t{1} << 28;
  const std::optional<Directory> directory = FindDirectory(size, read);
  if (!directory || directory->size > kLargestDirectory) return std::nullopt;
  const std::optional<std::string> central = Exactly(read, directory->offset, directory->size);
  if (!central) return std::nullopt;
  const std::string_view headers = *central;
  for (size_t at = 0; at + 46 <= headers.size();) {
    if (Get(headers, at, 4) != kCentralHeader) return std::nullopt;
    const size_t name_size = Get(headers, at + 28, 2);
    const size_t extra_size = Get(headers, at + 30, 2);
    const size_t next = at + 46 + name_size + extra_size + Get(headers, at + 32, 2);
    if (next > headers.size()) return std::nullopt;
    if (headers.substr(at + 46, name_size) != name) {
      at = next;
      continue;
    }
    if (Get(headers, at + 10, 2) != 0) return std::nullopt;  // not stored
    uint64_t fields[3] = {Get(headers, at + 24, 4), Get(headers, at + 20, 4), Get(headers, at + 42, 4)};
    const std::string_view extra = headers.substr(at + 46 + name_size, extra_size);
    for (int which : {1, 2}) {
      if (fields[which] != kMore32) continue;
      const std::optional<uint64_t> wide = Zip64Field(extra, fields, which);
      if (!wide) return std::nullopt;
      fields[which] = *wide;
    }
    const std::optional<std::string> local = Exactly(read, fields[2], 30);
    if (!local || Get(*local, 0, 4) != kLocalHeader) return std::nullopt;
    const uint64_t start = fields[2] + 30 + Get(*local, 26, 2) + Get(*local, 28, 2);
    return Exactly(read, start, static_cast<size_t>(std::min<uint64_t>(fields[1], limit)));
  }
  return std::nullopt;
}

}  // namespace pack
