// The kit where Linux shows more: an interrupt in the middle of a batch, a
// file system that fills up, a FIFO handed to the checker.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/kit_fixture.h"

namespace {

using ::testing::HasSubstr;

TEST_F(KitTest, InterruptStopsAfterTheCurrentFileAndResumeCompletesTheSet) {
  StartedProgram batch(KitLaunch({"3000", "out"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Names("out").size() < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  batch.Interrupt();
  const Outcome interrupted = batch.Wait();
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_THAT(interrupted.err, HasSubstr("--resume makes the rest"));
  const std::vector<std::string> left = Names("out");
  ASSERT_LT(left.size(), 3000u) << "the batch ended before the interrupt";
  for (const std::string& name : left) EXPECT_NE(name[0], '.') << "left behind: " << name;
  ExpectDistinctValidFiles("out", left);

  const Outcome resumed = Prepare({"-q", "--resume", "3000", "out"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const std::vector<std::string> names = Names("out");
  EXPECT_EQ(names.size(), 3000u);
  ExpectDistinctValidFiles("out", names);
}

TEST_F(KitTest, FullFileSystemLeavesNoBrokenFileUnderAFinalName) {
  // A small file system of the test's own: as root it mounts one; otherwise
  // it tries a user namespace, where an unprivileged user may mount.
  const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -Urm";
  if (std::system((unshare + " true 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: needs root or user namespaces";
  }
  std::filesystem::create_directory(Path("small"));
  // Everything is read inside the namespace: its mount goes with it.
  WriteFile("fill.sh",
            "mount -t tmpfs -o size=32k tmpfs small || exit 1\n" + PrepareProgram() +
                " -q 40 small/out > kit.out 2> kit.err\n"
                "echo $? > kit.status\n"
                "for f in small/out/*; do " + CheckProgram() + " \"$f\" 2>> check.err || echo \"$f\"; done > broken\n"
                "ls -a small/out > names\n");
  ASSERT_EQ(std::system(("cd '" + directory_.string() + "' && " + unshare + " sh fill.sh").c_str()), 0);
  EXPECT_EQ(Read("kit.status"), "1\n");
  EXPECT_THAT(Read("kit.err"), HasSubstr("failed on test"));
  EXPECT_THAT(Read("kit.err"), HasSubstr("EInOutError : Disk Full"));
  EXPECT_EQ(Read("broken"), "") << Read("check.err");
  // The files made before the disk filled, and nothing else: no scratch
  // folder, no lock.
  const std::vector<std::string> names = Lines(Read("names"));
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  for (size_t i = 2; i < names.size(); ++i) EXPECT_NE(names[i][0], '.') << names[i];
}

TEST_F(KitTest, CheckerDoesNotWaitForAFifoWithoutAWriter) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  // `timeout` turns a checker that waits for a writer into a failure, not a hang.
  const int status = std::system(
      ("cd '" + directory_.string() + "' && timeout 60 " + CheckProgram() + " fifo 2> err").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(Read("err"), HasSubstr("fifo: byte offset 0 (line 1, column 1): expected the count"));
}

}  // namespace
