// Digests of bytes: SHA-256, which the tools keep in a manifest to tell a
// file changed since it was recorded, and CRC-32, which a zip archive
// keeps of each entry.
#ifndef TERVALO_TOOLS_DIGEST_DIGEST_H_
#define TERVALO_TOOLS_DIGEST_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace digest {

// SHA-256 of bytes given in any number of parts.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest of all that was added, as 64 lower-case hexadecimal digits.
  // The object is spent: nothing may be added after.
  std::string Hex();

 private:
  void Block(const unsigned char* block);

  std::array<uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_;  // the bytes of a block not yet whole
  size_t pending_size_ = 0;
  uint64_t length_ = 0;  // bytes added, in all
};

// The SHA-256 of `bytes`, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// The CRC-32 of zip, gzip and PNG (the reflected polynomial 0xEDB88320),
// of `bytes` after the bytes whose CRC is `before`: 0 to begin.
uint32_t Crc32(std::string_view bytes, uint32_t before = 0);

}  // namespace digest

#endif  // TERVALO_TOOLS_DIGEST_DIGEST_H_
