// A folder of each test's own for the tests of the tools' OS layer, the child
// they run, and what differs by system in the making of their cases.
#ifndef TERVALO_TESTS_SUPPORT_OS_FIXTURE_H_
#define TERVALO_TESTS_SUPPORT_OS_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

class OsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `name` in the test's folder, in the layer's text.
  std::string In(const std::string& name) const;
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

  std::string folder_;
};

// The program tests/programs/child_probe.cpp, as the layer runs it (behind
// the emulator where the build needs one).
std::string ChildProbe();

// Each system's own (tool_os_linux_test.cpp, tool_os_windows_test.cpp):
// makes the file or folder `path` read-only to its owner;
void MakeReadOnly(const std::string& path);
// whether the process numbered `pid` has ended, or ends within ten seconds;
bool ProcessEnds(const std::string& pid);
// whether it runs now;
bool ProcessRuns(const std::string& pid);
// ends it;
void EndProcess(const std::string& pid);
// why the limits of CPU time and memory cannot be tested here (Wine keeps
// no account of them), or empty.
std::string WhyNoAccountOfUse();

#endif  // TERVALO_TESTS_SUPPORT_OS_FIXTURE_H_
