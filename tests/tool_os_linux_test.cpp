// The tools' OS layer where Linux shows more: links in a tree that is
// removed, FIFOs and devices where a file is read, a file on tmpfs written
// through a mapping, a link planted where a file is made, a held folder
// walked through links and moved away, a child ended by a signal, and a
// signal from one of several children.
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/os_fixture.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/held_folder.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"

void MakeReadOnly(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0500 : 0400), 0) << path;
}

bool ProcessEnds(const std::string& pid) {
  const std::string stat_path = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
  for (int tries = 0; tries < 1000; ++tries) {
    const tool_os::FileRead stat = tool_os::ReadRegularFile(stat_path, 4096);
    if (stat.outcome != tool_os::ReadOutcome::kRead) return true;
    if (stat.bytes.find(") Z ") != std::string::npos) return true;  // ended, not yet reaped
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool ProcessRuns(const std::string& pid) {
  const tool_os::FileRead stat = tool_os::ReadRegularFile("/proc/" + std::to_string(std::stoi(pid)) + "/stat", 4096);
  return stat.outcome == tool_os::ReadOutcome::kRead && stat.bytes.find(") Z ") == std::string::npos;
}

void EndProcess(const std::string& pid) { kill(std::stoi(pid), SIGKILL); }

std::string WhyNoAccountOfUse() { return ""; }

namespace {

using ::testing::HasSubstr;
using tool_os::FileKind;
using End = tool_os::ChildOutcome::End;

TEST_F(OsTest, RemoveTreeRemovesLinksAndNeverWhatTheyLeadTo) {
  Write("kept", "kept");
  std::vector<std::string> made;
  std::string error;
  // The deepest link is below the depth a removal goes to.
  std::string deep = In("tree");
  for (int i = 0; i < 70; ++i) deep = tool_os::JoinPath(deep, "d");
  ASSERT_TRUE(tool_os::MakeFolders(deep, &made, &error)) << error;
  for (const std::string& link : {In("tree/to-folder"), In("tree/to-file"), deep + "/to-folder", In("top-link")}) {
    ASSERT_EQ(symlink(link.ends_with("to-file") ? In("kept").c_str() : folder_.c_str(), link.c_str()), 0) << link;
  }
  EXPECT_TRUE(tool_os::RemoveTree(In("tree"), &error)) << error;
  EXPECT_EQ(tool_os::KindOf(In("tree")), FileKind::kMissing);
  // A tree that is itself a link goes as a link.
  EXPECT_TRUE(tool_os::RemoveTree(In("top-link"), &error)) << error;
  EXPECT_EQ(tool_os::KindOf(In("top-link")), FileKind::kMissing);
  EXPECT_EQ(Read("kept"), "kept");
}

// A removal goes no deeper than its limit: what is below is moved up, so
// that it holds a descriptor for no more than that many folders at once.
TEST_F(OsTest, RemoveTreeHoldsABoundedNumberOfDescriptorsAtAnyDepth) {
  std::string deep = In("tree");
  for (int i = 0; i < 300; ++i) deep += "/d";
  std::vector<std::string> made;
  std::string error;
  ASSERT_TRUE(tool_os::MakeFolders(deep, &made, &error)) << error;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const rlimit limited{static_cast<rlim_t>(tool_os::FolderNames("/proc/self/fd").size() + 80), before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
  const bool removed = tool_os::RemoveTree(In("tree"), &error);
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_TRUE(removed) << error;
  EXPECT_EQ(tool_os::KindOf(In("tree")), FileKind::kMissing);
}

TEST_F(OsTest, FifosAndDevicesAreNoFilesAndNeverBlockARead) {
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
  for (const std::string& path : {In("fifo"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(tool_os::ReadRegularFile(path, 5).outcome, tool_os::ReadOutcome::kNotRegular);
  }
  // As an input, a FIFO with no writer has simply ended.
  std::string error;
  EXPECT_EQ(tool_os::ReadInput(In("fifo"), 5, &error), "") << error;
}

// On tmpfs a write through a shared mapping of a page read before moves
// none of the file's times: a read of a file there keeps no stamp, however
// long ago the file changed, so that such a write is never taken for none.
TEST_F(OsTest, AFileOnTmpfsWrittenThroughAMappingIsNeverTakenAsUnchanged) {
  struct statfs shm {};
  if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no tmpfs this user may write at /dev/shm";
  }
  std::string error;
  const std::string folder = tool_os::MakeScratchFolder("/dev/shm", "tervalo-test-", &error);
  ASSERT_FALSE(folder.empty()) << error;
  const std::string path = tool_os::JoinPath(folder, "f");
  const std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(path, &error);
  ASSERT_TRUE(file && file->Write("12345", &error)) << error;
  // Past the time within which a read keeps no stamp anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const tool_os::FileRead read = tool_os::ReadRegularFile(path, 10);
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* map = mmap(nullptr, 5, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  volatile char* bytes = static_cast<volatile char*>(map);
  bytes[0] = static_cast<char>(bytes[0] + 1);
  munmap(map, 5);
  close(fd);
  EXPECT_EQ(tool_os::ReadRegularFile(path, 10).bytes, "22345");
  EXPECT_FALSE(read.stamp.known && tool_os::StampOf(path) == read.stamp);
  tool_os::RemoveTree(folder, &error);
}

TEST_F(OsTest, NoNewFileIsMadeThroughAPlantedLink) {
  std::string error;
  ASSERT_EQ(symlink(In("target").c_str(), In("planted").c_str()), 0);
  EXPECT_EQ(tool_os::CreateNewFile(In("planted"), &error), nullptr);
  EXPECT_THAT(error, HasSubstr("cannot make " + In("planted")));
  EXPECT_EQ(tool_os::KindOf(In("target")), FileKind::kMissing);
  // Nor is one added to through a link to a file of this user's.
  Write("target", "own");
  EXPECT_EQ(tool_os::OpenToAppend(In("planted"), &error), nullptr);
  EXPECT_EQ(Read("target"), "own");
}

// Links on the way to a held folder: followed from their own folder, ".."
// going up from where they lead, and at most 40 in one walk, as the kernel
// counts them.
TEST_F(OsTest, AHeldFolderIsWalkedThroughItsLinksAsTheKernelWalksThem) {
  ASSERT_TRUE(std::filesystem::create_directories(In("real/inner")));
  std::filesystem::create_directory_symlink("real/inner", In("to-inner"));
  std::filesystem::create_directory_symlink("../inner", In("real/inner/up-and-back"));
  std::filesystem::create_directory_symlink(In("real"), In("link-0"));
  for (int i = 1; i <= 40; ++i) {
    std::filesystem::create_directory_symlink("link-" + std::to_string(i - 1), In("link-" + std::to_string(i)));
  }
  const struct {
    std::string path;
    std::string reaches;  // the folder it holds, or empty when refused
    std::string said;
  } cases[] = {
      {In("to-inner"), In("real/inner"), ""},
      {In("to-inner/../inner"), In("real/inner"), ""},
      {In("to-inner/up-and-back/up-and-back"), In("real/inner"), ""},
      {In("link-39"), In("real"), ""},
      {In("link-40"), "", "goes through more than 40 links: it is not followed"},
      {In("to-inner/missing"), "", "cannot open the folder " + In("to-inner/missing") + ": No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    const std::unique_ptr<tool_os::HeldFolder> held = tool_os::HeldFolder::Open(c.path, false, &error);
    if (c.reaches.empty()) {
      EXPECT_EQ(held, nullptr);
      EXPECT_THAT(error, HasSubstr(c.said));
      continue;
    }
    ASSERT_NE(held, nullptr) << error;
    EXPECT_TRUE(tool_os::SameFile(c.path, c.reaches));
    std::string now;
    EXPECT_FALSE(held->Moved(&now));
  }
}

// A held folder moved away, another made at its name: what the layer makes
// by the held path goes to the folder moved, which says where it is now,
// and the folders made stay where another folder took their place.
TEST_F(OsTest, AHeldFolderMovedAwayIsStillReachedAndTheFolderInItsPlaceStays) {
  std::string error;
  std::unique_ptr<tool_os::HeldFolder> held = tool_os::HeldFolder::Open(In("made/set"), true, &error);
  ASSERT_NE(held, nullptr) << error;
  std::filesystem::rename(In("made/set"), In("moved"));
  std::filesystem::create_directory(In("made/set"));
  ASSERT_NE(tool_os::CreateNewFile(In("made/set/01.in"), &error), nullptr) << error;
  EXPECT_EQ(tool_os::KindOf(In("made/set/01.in")), FileKind::kFile);
  // The standard library takes the path by name.
  EXPECT_TRUE(std::filesystem::exists(In("moved/01.in")));
  EXPECT_FALSE(std::filesystem::exists(In("made/set/01.in")));
  std::string now;
  EXPECT_TRUE(held->Moved(&now));
  EXPECT_EQ(now, std::filesystem::canonical(In("moved")).string());
  EXPECT_TRUE(tool_os::RemovePath(In("made/set/01.in")));
  held->RemoveMade();
  held.reset();
  // Released, the path is the path again.
  EXPECT_EQ(tool_os::KindOf(In("made/set/01.in")), FileKind::kMissing);
  EXPECT_EQ(tool_os::KindOf(In("made/set")), FileKind::kFolder);
  EXPECT_EQ(tool_os::KindOf(In("moved")), FileKind::kFolder);
  EXPECT_TRUE(std::filesystem::is_empty(In("moved")));
  EXPECT_TRUE(std::filesystem::is_empty(In("made/set")));
}

TEST_F(OsTest, AChildEndedByASignalSaysWhich) {
  const tool_os::ChildOutcome outcome =
      tool_os::RunChild(ChildProbe(), "raise:" + std::to_string(SIGTERM), folder_, 60000);
  EXPECT_EQ(outcome.end, End::kSignalled) << outcome.error;
  EXPECT_EQ(outcome.status, SIGTERM);
}

// The handlers stay for the rest of this binary; no test sends it a signal
// of a user's.
TEST_F(OsTest, ASignalFromOneOfSeveralChildrenEndsItsRunAlone) {
  tool_os::CatchInterrupts();
  tool_os::Child signalling(ChildProbe(), "signal-tool:" + std::to_string(SIGUSR1) + ",hang", folder_, 60000);
  tool_os::Child waiting(ChildProbe(), "wait:go,exit:4", folder_, 60000);
  tool_os::Child* const both[] = {&signalling, &waiting};
  EXPECT_EQ(tool_os::WaitForAny(both), &signalling);
  EXPECT_EQ(signalling.Outcome().end, End::kSentASignal);
  EXPECT_EQ(signalling.Outcome().status, SIGUSR1);
  EXPECT_EQ(tool_os::InterruptSignal(), 0);
  EXPECT_TRUE(waiting.Running());
  Write("go", "");
  EXPECT_EQ(tool_os::WaitForAny(both), &waiting);
  EXPECT_EQ(waiting.Outcome().end, End::kExited);
  EXPECT_EQ(waiting.Outcome().status, 4);
}

// The CPUs of a list as the system writes them: "0-3", "0,8".
std::vector<int> CpuList(const std::string& list) {
  std::vector<int> cpus;
  for (const char* at = list.c_str(); *at >= '0' && *at <= '9';) {
    char* end = nullptr;
    const long from = std::strtol(at, &end, 10);
    const long to = *end == '-' ? std::strtol(end + 1, &end, 10) : from;
    for (long cpu = from; cpu <= to; ++cpu) cpus.push_back(static_cast<int>(cpu));
    at = *end == ',' ? end + 1 : end;
  }
  return cpus;
}

// The hardware threads of the core of `cpu`, as the system tells them.
std::vector<int> CoreOf(int cpu) {
  const std::string siblings =
      tool_os::ReadRegularFile("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list",
                               4096)
          .bytes;
  return siblings.empty() ? std::vector<int>{cpu} : CpuList(siblings);
}

// One slot for each core, never one for each of a core's hardware threads;
// and a child on a core of its own shares it with no other such child.
TEST_F(OsTest, JobSlotsGoByPhysicalCores) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t core;
  CPU_ZERO(&core);
  for (const int cpu : CoreOf(first)) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &core);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(core), &core), 0);
  const int on_one_core = tool_os::DefaultJobSlots();
  sched_setaffinity(0, sizeof(allowed), &allowed);
  EXPECT_EQ(on_one_core, 1) << "on the " << CPU_COUNT(&core) << " hardware threads of one core";
  EXPECT_LE(tool_os::DefaultJobSlots(), CPU_COUNT(&allowed));

  if (tool_os::DefaultJobSlots() < 2) GTEST_SKIP() << "one physical core here: no two children on cores of their own";
  tool_os::ChildCommand command;
  command.words = {ChildProbe(), "affinity,wait:go"};
  command.directory = folder_;
  command.own_core = true;
  command.limits.wall_ms = 60000;
  tool_os::Child one(command);
  tool_os::Child other(command);
  Write("go", "");
  tool_os::Child* const both[] = {&one, &other};
  tool_os::WaitForAny(both);
  tool_os::WaitForAny(both);
  std::vector<int> taken;
  for (const tool_os::Child* child : both) {
    const std::vector<int> cpus = CpuList(child->Outcome().output);
    SCOPED_TRACE(child->Outcome().output);
    ASSERT_FALSE(cpus.empty());
    const std::vector<int> its_core = CoreOf(cpus[0]);
    for (const int cpu : cpus) {
      EXPECT_NE(std::find(its_core.begin(), its_core.end(), cpu), its_core.end()) << "beyond one core";
      EXPECT_EQ(std::find(taken.begin(), taken.end(), cpu), taken.end()) << "shared with the other child";
    }
    taken.insert(taken.end(), cpus.begin(), cpus.end());
  }
}

}  // namespace
