// The set's files as tervalo-run looks at them again after the runs: a
// file whose stamp is known and unchanged is taken as unchanged without a
// read, any other is read and its digest compared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/digest/digest.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/run/test_list.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(tool_os::FsPath(path), std::ios::binary) << bytes;
}

TEST(ChangedFilesTest, AnUnchangedStampSparesTheReadAndAnyOtherFileIsRead) {
  std::string error;
  const std::string folder =
      tool_os::MakeScratchFolder(tool_os::PathText(fs::temp_directory_path()), "tervalo-changed-", &error);
  ASSERT_FALSE(folder.empty()) << error;
  const std::string input = tool_os::JoinPath(folder, "01.in");
  const std::string answer = tool_os::JoinPath(folder, "01.ans");
  const struct {
    const char* what;
    bool stamped;          // the stamp taken after the file was written
    const char* recorded;  // the bytes whose digest is on record
    const char* now;       // the bytes the file holds when looked at again, or null: gone
    bool changed;
  } cases[] = {
      // Not read again: the digest on record is not even compared.
      {"stamp unchanged", true, "other", "1\r\n100 ", false},
      {"no stamp, same bytes", false, "1\r\n100 ", "1\r\n100 ", false},
      {"no stamp, other bytes", false, "other", "1\r\n100 ", true},
      {"stamp changed with the size", true, "1\r\n100 ", "1\r\n200 \r\n", true},
      {"gone", true, "1\r\n100 ", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(input, "1\r\n100 ");
    Write(answer, "YES\n");
    run::TestList list;
    run::Test test;
    test.input = input;
    test.answer = answer;
    test.input_sha256 = digest::Sha256Hex(c.recorded);
    if (c.stamped) test.input_stamp = tool_os::StampOf(input);
    if (c.stamped && !test.input_stamp.known) {
      fs::remove_all(tool_os::FsPath(folder));
      GTEST_SKIP() << "this system keeps no time of change for a file";
    }
    list.tests.push_back(test);
    if (c.now == nullptr) {
      fs::remove(input);
    } else if (std::string(c.now) != "1\r\n100 ") {
      Write(input, c.now);
    }
    const std::vector<std::string> changed =
        run::ChangedFiles(list, {run::KnownFile{digest::Sha256Hex("YES\n"), tool_os::StampOf(answer)}}, 100);
    if (!c.changed) {
      EXPECT_THAT(changed, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(changed, ::testing::ElementsAre(input + (c.now == nullptr ? " is gone" : " was changed")));
    }
  }
  fs::remove_all(tool_os::FsPath(folder));
}

}  // namespace
