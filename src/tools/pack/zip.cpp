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

}  // namespace pack
