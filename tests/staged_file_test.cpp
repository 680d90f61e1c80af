// A file written whole under a temporary name, then renamed into place:
// what stands at either name is never lost or half-written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/staged_file.h"

namespace {

using tool_os::Placement;
using tool_os::StagedFile;

class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("tervalo-staged-test-" + tool_os::UniqueSuffix());
    std::filesystem::create_directory(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return tool_os::PathText(folder_ / name); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

  std::filesystem::path folder_;
};

TEST_F(StagedFileTest, PlacedWholeAndNeverOverAFileUnasked) {
  Write("taken", "old");
  std::string error;
  std::unique_ptr<StagedFile> file = StagedFile::Create(Path("temporary"), &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->Path(), Path("temporary"));
  ASSERT_TRUE(file->Write("new ", &error)) << error;
  ASSERT_TRUE(file->Write("bytes", &error)) << error;
  // A name that is taken is left as it is, and the file waits for another.
  EXPECT_EQ(file->Place(Path("taken"), /*replace=*/false, &error), Placement::kExists);
  EXPECT_NE(error, "");
  EXPECT_EQ(Read("taken"), "old");
  EXPECT_EQ(Read("temporary"), "new bytes");
  EXPECT_EQ(file->Place(Path("free"), /*replace=*/false, &error), Placement::kPlaced) << error;
  file.reset();
  EXPECT_EQ(Read("free"), "new bytes");
  EXPECT_FALSE(Exists("temporary"));

  file = StagedFile::Create(Path("temporary"), &error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->Write("newer", &error)) << error;
  EXPECT_EQ(file->Place(Path("taken"), /*replace=*/true, &error), Placement::kPlaced) << error;
  file.reset();
  EXPECT_EQ(Read("taken"), "newer");
  EXPECT_FALSE(Exists("temporary"));
}

TEST_F(StagedFileTest, WhatIsNotPlacedGoesAndWhatWasThereStays) {
  std::string error;
  {
    std::unique_ptr<StagedFile> file = StagedFile::Create(Path("temporary"), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Write("half", &error)) << error;
    EXPECT_TRUE(Exists("temporary"));
  }
  EXPECT_FALSE(Exists("temporary"));
  // Something at the temporary name is not this file's to write or remove.
  Write("temporary", "someone's");
  EXPECT_FALSE(StagedFile::Create(Path("temporary"), &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(Read("temporary"), "someone's");
  EXPECT_FALSE(StagedFile::Create(Path("missing/temporary"), &error));
}

}  // namespace
