/*
 * Computes SHA-256 over bytes that arrive in parts, and CRC-32 over one run of bytes or several
 * chained ones. Add passes whole 64-byte blocks to Block and keeps a shorter rest in pending_
 * until later bytes fill it. Hex sends the padding through Add as well, then prints the state, so
 * it changes the object and gives the digest only once. The CRC shares no state with the hash.
 */
#include "tools/digest/digest.h"

namespace digest {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr uint32_t kRounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes.
constexpr std::array<uint32_t, 8> kStart = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t Rotated(uint32_t x, int n) { return x >> n | x << (32 - n); }

// Built by shifts, so the result is the same whatever the byte order of the machine.
uint32_t BigEndian(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

Sha256::Sha256() : state_(kStart), pending_{} {}

void Sha256::Block(const unsigned char* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = BigEndian(block + 4 * i);
  // Each later word mixes four earlier ones, the nearest two places back, so the words must be
  // filled in rising order.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotated(w[i - 15], 7) ^ Rotated(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotated(w[i - 2], 17) ^ Rotated(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 =
        h + (Rotated(e, 6) ^ Rotated(e, 11) ^ Rotated(e, 25)) + ((e & f) ^ (~e & g)) + kRounds[i] + w[i];
    const uint32_t t2 = (Rotated(a, 2) ^ Rotated(a, 13) ^ Rotated(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables move down one place from h to a, each read before it is overwritten; e must
    // take d before d takes c.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t rounds[8] = {a, b, c, d, e, f, g, h};
  // The rounds' result is added to the state from before the block, modulo 2^32, which chains each
  // block to those before it.
  for (int i = 0; i < 8; ++i) state_[i] += rounds[i];
}

void Sha256::Add(std::string_view bytes) {
  length_ += bytes.size();
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    // Whole blocks skip the buffer only when it is empty; otherwise they would be hashed ahead of
    // the pending bytes.
    if (pending_size_ == 0 && left >= 64) {
      Block(at);
      at += 64;
      left -= 64;
      continue;
    }
    // With 60 bytes pending and 10 given, 4 complete the block and the other 6 then start the next
    // one.
    const size_t taken = left < 64 - pending_size_ ? left : 64 - pending_size_;
    for (size_t i = 0; i < taken; ++i) pending_[pending_size_ + i] = at[i];
    pending_size_ += taken;
    at += taken;
    left -= taken;
    if (pending_size_ == 64) {
      Block(pending_.data());
      pending_size_ = 0;
    }
  }
}

std::string Sha256::Hex() {
  // The padding: a 1 bit, zeros to 56 bytes into a block, then the length
  // in bits, big-endian.
  const uint64_t bits = length_ * 8;
  unsigned char tail[72] = {0x80};
  // This count includes the 0x80 byte. With 3 bytes pending it is 53, and the length ends the
  // block at 64. With 56 pending the length no longer fits, so it is 64 and the padding runs into
  // a second block, filling all 72 bytes of tail.
  const size_t zeros = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  for (int i = 0; i < 8; ++i) tail[zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  // Add counts the padding in length_ too, so the bit count had to be taken before this call. The
  // padding ends on a block boundary, which leaves nothing pending.
  Add(std::string_view(reinterpret_cast<const char*>(tail), zeros + 8));
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint32_t word : state_) {
    for (int shift = 28; shift >= 0; shift -= 4) hex += kDigits[word >> shift & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Add(bytes);
  return digest.Hex();
}

uint32_t Crc32(std::string_view bytes, uint32_t before) {
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Eight single-bit steps, lowest bit first, worked out ahead for each byte value.
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  // Undoes the inversion at the end of the previous call, so that Crc32(b, Crc32(a)) equals the
  // CRC of a followed by b. With no bytes, `before` comes back unchanged.
  uint32_t crc = ~before;
  for (const char byte : bytes) crc = kTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace digest
