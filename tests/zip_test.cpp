// The zip writer: the exact bytes of a small archive, and archives read
// back by zip readers that the project did not write, around the count of
// entries where the Zip64 records begin.
#include "tools/pack/zip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string bytes;
  pack::ZipWriter zip([&bytes](std::string_view part, std::string*) {
    bytes += part;
    return true;
  });
  std::string error;
  for (const auto& [name, content] : entries) EXPECT_TRUE(zip.Add(name, content, &error)) << error;
  EXPECT_TRUE(zip.Finish(&error)) << error;
  return bytes;
}

uint64_t Field(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(ZipWriter, OneEntryByteForByte) {
  const std::string bytes = Archive({{"a", "1\r\n100 "}});
  // The local header, the bytes, the central header, the end.
  ASSERT_EQ(bytes.size(), 30u + 1 + 7 + 46 + 1 + 22);
  EXPECT_EQ(Field(bytes, 0, 4), 0x04034b50u);
  EXPECT_EQ(Field(bytes, 4, 2), 10u);     // version needed
  EXPECT_EQ(Field(bytes, 6, 2), 0u);      // flags: an ASCII name
  EXPECT_EQ(Field(bytes, 8, 2), 0u);      // stored
  EXPECT_EQ(Field(bytes, 10, 2), 0u);     // 00:00
  EXPECT_EQ(Field(bytes, 12, 2), 0x21u);  // 1980-01-01
  EXPECT_EQ(Field(bytes, 18, 4), 7u);     // sizes
  EXPECT_EQ(Field(bytes, 22, 4), 7u);
  EXPECT_EQ(Field(bytes, 28, 2), 0u);  // no extra field
  EXPECT_EQ(bytes.substr(30, 8), "a1\r\n100 ");
  const size_t central = 38;
  EXPECT_EQ(Field(bytes, central, 4), 0x02014b50u);
  EXPECT_EQ(Field(bytes, central + 16, 4), Field(bytes, 14, 4));  // the same CRC
  EXPECT_EQ(Field(bytes, central + 42, 4), 0u);                   // where its local header is
  const size_t end = central + 47;
  EXPECT_EQ(Field(bytes, end, 4), 0x06054b50u);
  EXPECT_EQ(Field(bytes, end + 10, 2), 1u);
  EXPECT_EQ(Field(bytes, end + 12, 4), 47u);
  EXPECT_EQ(Field(bytes, end + 16, 4), 38u);
  // The same entries give the same bytes.
  EXPECT_EQ(Archive({{"a", "1\r\n100 "}}), bytes);
}

TEST(ZipWriter, NamesThatAreNotAsciiCarryTheirFlagAndOrderIsKept) {
  const std::string bytes = Archive({{"b", ""}, {"\xC3\xA9t\xC3\xA9", "x"}});
  EXPECT_EQ(Field(bytes, 6, 2), 0u);
  EXPECT_EQ(Field(bytes, 30 + 1 + 6, 2), 0x0800u);
  std::string error;
  pack::ZipWriter zip([](std::string_view, std::string*) { return true; });
  ASSERT_TRUE(zip.Add("b", "", &error));
  EXPECT_FALSE(zip.Add("a", "", &error));
  EXPECT_FALSE(zip.Add("b", "", &error));
  std::vector<std::string> names = {"b/1", "a", "\xC3\xA9", "B"};
  pack::SortedForZip(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b/1", "\xC3\xA9"}));
}

// What a reader of another's making says of `bytes`: python's zipfile
// lists each entry with its size and checks every CRC, and unzip -t tests
// the archive; each runs where it is installed.
class ZipReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("tervalo-zip-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void ExpectReadable(const std::string& bytes, size_t entries) {
    const std::string path = (folder_ / "a.zip").string();
    std::ofstream(path, std::ios::binary) << bytes;
    int readers = 0;
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
      ++readers;
      const std::string script =
          "import sys, zipfile\n"
          "z = zipfile.ZipFile(sys.argv[1])\n"
          "assert z.testzip() is None\n"
          "print(len(z.infolist()))\n";
      std::ofstream(folder_ / "read.py") << script;
      const std::string command =
          "python3 '" + (folder_ / "read.py").string() + "' '" + path + "' > '" + (folder_ / "count").string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      std::ifstream count(folder_ / "count");
      size_t listed = 0;
      count >> listed;
      EXPECT_EQ(listed, entries);
    }
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
      ++readers;
      EXPECT_EQ(std::system(("unzip -tqq '" + path + "'").c_str()), 0);
    }
    if (readers == 0) GTEST_SKIP() << "neither python3 nor unzip is installed to read the archive";
  }

  std::filesystem::path folder_;
};

TEST_F(ZipReaders, ReadTheArchiveOnBothSidesOfTheZip64Count) {
  for (const size_t count : {size_t{3}, size_t{65534}, size_t{65535}, size_t{65536}}) {
    SCOPED_TRACE(count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back("Test" + std::to_string(i) + "/TERVALO.INP");
    pack::SortedForZip(&names);
    std::string bytes;
    pack::ZipWriter zip([&bytes](std::string_view part, std::string*) {
      bytes += part;
      return true;
    });
    std::string error;
    for (const std::string& name : names) ASSERT_TRUE(zip.Add(name, "1\r\n200 ", &error)) << error;
    ASSERT_TRUE(zip.Finish(&error)) << error;
    const bool zip64 = bytes.find("PK\x06\x06") != std::string::npos;
    EXPECT_EQ(zip64, count >= 65535);
    ExpectReadable(bytes, count);
  }
}

}  // namespace
