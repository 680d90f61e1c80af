// The digests on the published test vectors, and the same digest whatever
// the parts the bytes come in.
#include "tools/digest/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, PublishedVectors) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding needs a block of its own.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    EXPECT_EQ(digest::Sha256Hex(c.bytes), c.hex);
  }
}

TEST(Sha256, AnySplitGivesTheSameDigest) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i * 7);
  const std::string whole = digest::Sha256Hex(bytes);
  for (size_t split = 0; split <= bytes.size(); ++split) {
    digest::Sha256 parts;
    parts.Add(std::string_view(bytes).substr(0, split));
    parts.Add(std::string_view(bytes).substr(split));
    EXPECT_EQ(parts.Hex(), whole) << split;
  }
}

TEST(Crc32, CheckValueAndChaining) {
  EXPECT_EQ(digest::Crc32(""), 0u);
  EXPECT_EQ(digest::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(digest::Crc32("6789", digest::Crc32("12345")), 0xCBF43926u);
}

}  // namespace
