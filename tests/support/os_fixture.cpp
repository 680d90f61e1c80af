/*
 * Gives each test a folder of its own in the system's temporary directory and takes it away
 * afterwards; In turns a test's names into paths there for Write and Read.
 */
#include "support/os_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "support/process.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"

void OsTest::SetUp() {
  std::random_device entropy;
  // create_directories also accepts a folder that exists, so only the random name keeps two tests
  // apart.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tervalo-os-test-" + std::to_string(entropy()) + std::to_string(entropy()));
  std::filesystem::create_directories(folder);
  folder_ = tool_os::PathText(folder);
}

void OsTest::TearDown() {
  std::string error;
  // A folder that cannot be removed fails the test.
  EXPECT_TRUE(tool_os::RemoveTree(folder_, &error)) << error;
}

std::string OsTest::In(const std::string& name) const { return tool_os::JoinPath(folder_, name); }

void OsTest::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(tool_os::FsPath(In(name)), std::ios::binary) << bytes;
}

std::string OsTest::Read(const std::string& name) const {
  std::ifstream in(tool_os::FsPath(In(name)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ChildProbe() { return NativePath(CHILD_PROBE); }
