// The tools' OS layer itself, on every system: the removal of trees deeper
// than a removal goes, placing without replacing, bounded reads, files
// created new, the folder lock and the lock beside a file, and the outcomes
// of children, one at a time and side by side: their command lines and
// files, their limits and what they used.
#include <gmock/gmock.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "support/os_fixture.h"
#include "support/process.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"

namespace {

using ::testing::HasSubstr;
using tool_os::ChildCommand;
using tool_os::ChildOutcome;
using tool_os::FileKind;
using tool_os::Limit;
using tool_os::ReadOutcome;
using End = ChildOutcome::End;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int64_t kMiB = 1 << 20;

ChildCommand Probe(const std::vector<std::string>& words, const std::string& folder) {
  ChildCommand command;
  command.words = {ChildProbe()};
  command.words.insert(command.words.end(), words.begin(), words.end());
  command.directory = folder;
  command.limits.wall_ms = 60000;
  return command;
}

// `depth` folders "d" nested in `top`, each with a file "f"; each read-only,
// file and folder, when `read_only`, from the deepest up.
void MakeChain(const std::string& top, int depth, bool read_only) {
  std::vector<std::string> folders = {top};
  for (int i = 0; i < depth; ++i) folders.push_back(tool_os::JoinPath(folders.back(), "d"));
  std::vector<std::string> made;
  std::string error;
  ASSERT_TRUE(tool_os::MakeFolders(folders.back(), &made, &error)) << error;
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    const std::string file = tool_os::JoinPath(*folder, "f");
    const std::unique_ptr<tool_os::NewFile> made_file = tool_os::CreateNewFile(file, &error);
    ASSERT_TRUE(made_file && made_file->Write("x", &error)) << error;
    if (read_only) {
      MakeReadOnly(file);
      MakeReadOnly(*folder);
    }
  }
}

TEST_F(OsTest, RemoveTreeRemovesTreesOfAnyDepthWithReadOnlyFolders) {
  const struct {
    const char* what;
    int depth;
    bool read_only;
  } cases[] = {
      {"a folder with a file", 0, false},
      {"read-only folders and files", 3, true},
      // Deeper than a removal goes: the folders below are moved up.
      {"150 nested folders", 150, false},
      {"150 nested read-only folders", 150, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string top = In("tree");
    MakeChain(top, c.depth, c.read_only);
    std::string error;
    EXPECT_TRUE(tool_os::RemoveTree(top, &error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(tool_os::KindOf(top), FileKind::kMissing);
  }
  std::string error;
  EXPECT_TRUE(tool_os::RemoveTree(In("missing"), &error)) << error;
}

TEST_F(OsTest, PlaceFileReplacesAFileOnlyWhenAsked) {
  const struct {
    const char* what;
    bool target_there;
    bool replace;
    tool_os::Placement placement;
    const char* target_after;
  } cases[] = {
      {"to a free name", false, false, tool_os::Placement::kPlaced, "new"},
      {"over a file", true, false, tool_os::Placement::kExists, "old"},
      {"over a file, replacing it", true, true, tool_os::Placement::kPlaced, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool_os::RemovePath(In("to"));
    Write("from", "new");
    if (c.target_there) Write("to", "old");
    std::string error;
    EXPECT_EQ(tool_os::PlaceFile(In("from"), In("to"), c.replace, &error), c.placement) << error;
    EXPECT_EQ(Read("to"), c.target_after);
    const bool placed = c.placement == tool_os::Placement::kPlaced;
    EXPECT_EQ(tool_os::KindOf(In("from")), placed ? FileKind::kMissing : FileKind::kFile);
    if (!placed) {
      EXPECT_THAT(error, HasSubstr("cannot place " + In("to")));
    }
  }
}

TEST_F(OsTest, BoundedReadsTakeRegularFilesUpToTheirLimit) {
  Write("at-limit", "12345");
  Write("over", "123456");
  Write("empty", "");
  std::vector<std::string> made;
  std::string error;
  ASSERT_TRUE(tool_os::MakeFolders(In("folder"), &made, &error)) << error;
  const struct {
    const char* name;
    ReadOutcome outcome;
    const char* bytes;
  } cases[] = {
      {"at-limit", ReadOutcome::kRead, "12345"}, {"over", ReadOutcome::kTooBig, "12345"},
      {"empty", ReadOutcome::kRead, ""},         {"folder", ReadOutcome::kNotRegular, ""},
      {"missing", ReadOutcome::kMissing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tool_os::FileRead read = tool_os::ReadRegularFile(In(c.name), 5);
    EXPECT_EQ(read.outcome, c.outcome) << read.reason;
    EXPECT_EQ(read.bytes, c.bytes);
  }
  // A part of a file, wherever it starts, with the size of the whole.
  const struct {
    const char* name;
    uint64_t offset;
    size_t limit;
    ReadOutcome outcome;
    const char* bytes;
  } parts[] = {
      {"over", 2, 2, ReadOutcome::kRead, "34"},     {"over", 4, 10, ReadOutcome::kRead, "56"},
      {"over", 9, 1, ReadOutcome::kRead, ""},       {"folder", 0, 1, ReadOutcome::kNotRegular, ""},
      {"missing", 0, 1, ReadOutcome::kMissing, ""},
  };
  for (const auto& c : parts) {
    SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.offset));
    uint64_t size = 0;
    const tool_os::FileRead read = tool_os::ReadRegularFileAt(In(c.name), c.offset, c.limit, &size);
    EXPECT_EQ(read.outcome, c.outcome) << read.reason;
    EXPECT_EQ(read.bytes, c.bytes);
    if (c.outcome == ReadOutcome::kRead) {
      EXPECT_EQ(size, 6u);
    }
  }
  // An input is read up to its limit too; a folder is none.
  EXPECT_EQ(tool_os::ReadInput(In("over"), 5, &error), "12345");
  EXPECT_EQ(tool_os::ReadInput(In("folder"), 5, &error), std::nullopt);
  EXPECT_EQ(error, "it is a directory");
}

TEST_F(OsTest, AFileReadJustAfterItChangedHasNoStampAndAStampChangesWithTheFile) {
  Write("f", "12345");
  // A change after the read, within the same tick of the file system's
  // clock, could leave the same times: such a read keeps no stamp.
  EXPECT_FALSE(tool_os::ReadRegularFile(In("f"), 10).stamp.known);
  const tool_os::FileStamp stamp = tool_os::StampOf(In("f"));
  if (stamp.known) {
    EXPECT_EQ(tool_os::StampOf(In("f")), stamp);
    Write("f", "123456");
    EXPECT_NE(tool_os::StampOf(In("f")), stamp);
  }
  EXPECT_FALSE(tool_os::StampOf(In("missing")).known);
}

TEST_F(OsTest, NewFilesAreNeverMadeOverWhatIsThere) {
  std::string error;
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(In("new"), &error);
  ASSERT_TRUE(file && file->Write("abc", &error)) << error;
  file.reset();
  EXPECT_EQ(tool_os::CreateNewFile(In("new"), &error), nullptr);
  EXPECT_THAT(error, HasSubstr("cannot make " + In("new")));
  EXPECT_EQ(Read("new"), "abc");
  // A file of its own is opened again to add to it; nothing else is.
  file = tool_os::OpenToAppend(In("new"), &error);
  ASSERT_TRUE(file && file->Write("def", &error)) << error;
  file.reset();
  EXPECT_EQ(Read("new"), "abcdef");
  EXPECT_EQ(tool_os::OpenToAppend(In("missing"), &error), nullptr);
  EXPECT_EQ(tool_os::KindOf(In("missing")), FileKind::kMissing);
  // A folder made new is never one that was there, nor over a file.
  EXPECT_TRUE(tool_os::MakeNewFolder(In("made"), &error)) << error;
  EXPECT_EQ(tool_os::KindOf(In("made")), FileKind::kFolder);
  EXPECT_FALSE(tool_os::MakeNewFolder(In("made"), &error));
  EXPECT_THAT(error, HasSubstr("cannot make the folder " + In("made")));
  EXPECT_FALSE(tool_os::MakeNewFolder(In("new"), &error));
  // A folder is placed as a file is, never over another.
  ASSERT_TRUE(tool_os::MakeNewFolder(In("other"), &error)) << error;
  EXPECT_EQ(tool_os::PlaceFile(In("made"), In("other"), false, &error), tool_os::Placement::kExists);
  EXPECT_EQ(tool_os::PlaceFile(In("made"), In("placed"), false, &error), tool_os::Placement::kPlaced) << error;
  EXPECT_EQ(tool_os::KindOf(In("placed")), FileKind::kFolder);
}

TEST_F(OsTest, TheFolderLockHasOneHolderAndTakesOverOneThatWasLeft) {
  bool in_use = false;
  bool stale = false;
  std::string error;
  std::unique_ptr<tool_os::FolderLock> first = tool_os::LockFolder(folder_, "lock", &in_use, &stale, &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_FALSE(stale);
  EXPECT_EQ(tool_os::LockFolder(folder_, "lock", &in_use, &stale, &error), nullptr);
  EXPECT_TRUE(in_use);
  first.reset();
  EXPECT_EQ(tool_os::KindOf(In("lock")), FileKind::kMissing);
  // The lock file of a run that was killed: no one holds it.
  Write("lock", "");
  std::unique_ptr<tool_os::FolderLock> taken = tool_os::LockFolder(folder_, "lock", &in_use, &stale, &error);
  ASSERT_NE(taken, nullptr) << error;
  EXPECT_FALSE(in_use);
  EXPECT_TRUE(stale);
  taken.reset();
  EXPECT_EQ(tool_os::KindOf(In("lock")), FileKind::kMissing);
}

TEST_F(OsTest, TheLockBesideAFileIsWaitedForAndTakesOverOneThatWasLeft) {
  bool held = false;
  std::string error;
  std::unique_ptr<tool_os::FolderLock> first = tool_os::WaitForLock(In("m.lock"), 0, &held, &error);
  ASSERT_NE(first, nullptr) << error;
  // Held: another waits its time, then says so.
  EXPECT_EQ(tool_os::WaitForLock(In("m.lock"), 50, &held, &error), nullptr);
  EXPECT_TRUE(held);
  EXPECT_THAT(error, HasSubstr("another process held it"));
  // Released while another waits: that one takes it.
  std::thread release([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
  });
  std::unique_ptr<tool_os::FolderLock> second = tool_os::WaitForLock(In("m.lock"), 60000, &held, &error);
  release.join();
  ASSERT_NE(second, nullptr) << error;
  second.reset();
  EXPECT_EQ(tool_os::KindOf(In("m.lock")), FileKind::kMissing);
  // The lock file of a holder that was killed: no one holds it.
  Write("m.lock", "");
  std::unique_ptr<tool_os::FolderLock> taken = tool_os::WaitForLock(In("m.lock"), 0, &held, &error);
  ASSERT_NE(taken, nullptr) << error;
  taken.reset();
  EXPECT_EQ(tool_os::KindOf(In("m.lock")), FileKind::kMissing);
  // In a folder that is not there: at once, and not as held.
  EXPECT_EQ(tool_os::WaitForLock(tool_os::JoinPath(In("gone"), "m.lock"), 60000, &held, &error), nullptr);
  EXPECT_FALSE(held);
}

TEST_F(OsTest, AChildEndsWithItsStatusAndItsOutputUpToTheLimit) {
  const struct {
    const char* steps;
    int timeout_ms;
    End end;
    int status;
    std::string output;
  } cases[] = {
      {"print:hello,exit:3", 60000, End::kExited, 3, "hello"},
      {"print:done", 60000, End::kExited, 0, "done"},
      {"bytes:100000", 60000, End::kExited, 0, std::string(tool_os::kOutputLimit, 'x')},
      {"hang", 300, End::kTimedOut, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    const ChildOutcome outcome = tool_os::RunChild(ChildProbe(), c.steps, folder_, c.timeout_ms);
    EXPECT_EQ(outcome.end, c.end) << outcome.error;
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output.size(), c.output.size());
    EXPECT_TRUE(outcome.output == c.output) << outcome.output.substr(0, 100);
    EXPECT_FALSE(outcome.left_running);
  }
  // Under an emulator the child's start reports no failure to run it.
  if (!Emulator().empty()) return;
  const ChildOutcome missing = tool_os::RunChild(In("missing"), "", folder_, 60000);
  EXPECT_EQ(missing.end, End::kNotStarted);
  EXPECT_THAT(missing.error, HasSubstr("cannot run " + In("missing")));
}

// Another child runs meanwhile, so that what the first started is seen
// killed with it, not only once no child runs.
TEST_F(OsTest, AChildPastItsTimeIsKilledWithAllItStarted) {
  tool_os::Child grouped(ChildProbe(), "group,hang", folder_, 3000);
  tool_os::Child other(ChildProbe(), "wait:go,exit:0", folder_, 60000);
  tool_os::Child* const both[] = {&grouped, &other};
  EXPECT_EQ(tool_os::WaitForAny(both), &grouped);
  EXPECT_EQ(grouped.Outcome().end, End::kTimedOut) << grouped.Outcome().error;
  EXPECT_FALSE(grouped.Outcome().left_running);
  const std::string pid = Read("grandchild.pid");
  EXPECT_NE(pid, "") << "the child started nothing in its time";
  EXPECT_TRUE(pid.empty() || ProcessEnds(pid)) << "process " << pid << " still runs";
  Write("go", "");
  EXPECT_EQ(tool_os::WaitForAny(both), &other);
  EXPECT_EQ(other.Outcome().end, End::kExited);
}

TEST_F(OsTest, ChildrenSideBySideEachEndWithTheirOwnOutcome) {
  tool_os::Child waiting(ChildProbe(), "wait:go,print:a,exit:6", folder_, 60000);
  tool_os::Child quick(ChildProbe(), "print:b,exit:5", folder_, 60000);
  tool_os::Child slow(ChildProbe(), "hang", folder_, 300);
  tool_os::Child* const all[] = {&waiting, &quick, &slow};
  for (int ended = 0; ended < 2; ++ended) {
    tool_os::Child* const child = tool_os::WaitForAny(all);
    EXPECT_TRUE(child == &quick || child == &slow);
  }
  ASSERT_FALSE(quick.Running());
  EXPECT_EQ(quick.Outcome().end, End::kExited);
  EXPECT_EQ(quick.Outcome().status, 5);
  EXPECT_EQ(quick.Outcome().output, "b");
  ASSERT_FALSE(slow.Running());
  EXPECT_EQ(slow.Outcome().end, End::kTimedOut);
  EXPECT_TRUE(waiting.Running());
  Write("go", "");
  EXPECT_EQ(tool_os::WaitForAny(all), &waiting);
  EXPECT_EQ(waiting.Outcome().end, End::kExited);
  EXPECT_EQ(waiting.Outcome().status, 6);
  EXPECT_EQ(waiting.Outcome().output, "a");
  EXPECT_EQ(tool_os::WaitForAny(all), nullptr);
}

TEST_F(OsTest, AChildTakesItsWordsAndFilesAsAsked) {
  Write("input", "abc");
  ChildCommand command = Probe({"args,error-kind,echo-input", "two words", "a \"quote\"", "\\end\\", ""}, folder_);
  command.input_file = In("input");
  command.output_file = In("output");
  command.discard_errors = true;
  ChildOutcome outcome = tool_os::RunChild(command);
  EXPECT_EQ(outcome.end, End::kExited) << outcome.error;
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Read("output"), "two words\na \"quote\"\n\\end\\\n\nnullabc");
  EXPECT_EQ(outcome.output, "");
  // Standard error is this program's unless discarded.
  outcome = tool_os::RunChild(Probe({"error-kind"}, folder_));
  EXPECT_EQ(outcome.output, "other");
  // What cannot be its files: an output file that is there already, an
  // input that is missing or a folder.
  const struct {
    const char* what;
    std::string input;
    std::string output;
    std::string said;
  } refused[] = {
      {"an output file there already", "", In("output"), "cannot make " + In("output")},
      {"a missing input", In("missing"), "", "cannot open " + In("missing")},
      {"a folder as input", folder_, "", "cannot read " + folder_ + ": it is not a regular file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    command = Probe({"exit:0"}, folder_);
    command.input_file = c.input;
    command.output_file = c.output;
    outcome = tool_os::RunChild(command);
    EXPECT_EQ(outcome.end, End::kNotStarted);
    EXPECT_THAT(outcome.error, HasSubstr(c.said));
  }
  EXPECT_EQ(Read("output"), "two words\na \"quote\"\n\\end\\\n\nnullabc");
}

TEST_F(OsTest, EachLimitStopsARunAndSaysWhich) {
  const std::string why_no_account = WhyNoAccountOfUse();
  tool_os::ChildLimits wall, cpu, memory, output, space;
  wall.wall_ms = 300;
  cpu.cpu_ms = 300;
  memory.memory_bytes = 64 * kMiB;
  output.output_bytes = 1000;
  space.address_space_bytes = 64 * kMiB;
  const struct {
    const char* what;
    std::string steps;
    tool_os::ChildLimits limits;
    bool to_a_file;
    End end;
    Limit limit;
    std::string why_not_here;
  } cases[] = {
      {"wall time", "hang", wall, false, End::kTimedOut, Limit::kNone, ""},
      {"CPU time past 0.3 s", "spin", cpu, false, End::kOverLimit, Limit::kCpuTime, why_no_account},
      {"CPU time of a process it started", "spin-child,hang", cpu, false, End::kOverLimit, Limit::kCpuTime,
       why_no_account},
      {"memory past 64 MiB", "memory:256,hang", memory, false, End::kOverLimit, Limit::kMemory, why_no_account},
      {"collected output past 1000 bytes", "bytes:100000,hang", output, false, End::kOverLimit, Limit::kOutput, ""},
      {"an output file past 1000 bytes", "bytes:100000,hang", output, true, End::kOverLimit, Limit::kOutput, ""},
      // Held by the system: the allocation fails, and so does the run.
      {"an address space of 64 MiB", "memory:256,exit:0", space, false, End::kSignalled, Limit::kNone,
       !why_no_account.empty() ? why_no_account
       : !Emulator().empty()   ? "the emulator needs more address space than the limit leaves"
       : kSanitized            ? "the sanitizers need more address space than the limit leaves"
                               : ""},
  };
  for (const auto& c : cases) {
    if (!c.why_not_here.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << c.why_not_here << '\n';
      continue;
    }
    SCOPED_TRACE(c.what);
    tool_os::RemovePath(In("output"));
    ChildCommand command = Probe({c.steps}, folder_);
    command.limits = c.limits;
    if (command.limits.wall_ms == 0) command.limits.wall_ms = 60000;
    if (c.to_a_file) command.output_file = In("output");
    const ChildOutcome outcome = tool_os::RunChild(command);
    if (c.limit == Limit::kNone && c.end == End::kSignalled) {
      EXPECT_FALSE(outcome.end == End::kExited && outcome.status == 0) << "it ran past its address space";
    } else {
      EXPECT_EQ(outcome.end, c.end) << outcome.error;
    }
    EXPECT_EQ(outcome.limit, c.limit);
    EXPECT_FALSE(outcome.left_running);
    if (c.limit == Limit::kCpuTime) {
      EXPECT_GT(outcome.cpu_time_us, 300000);
    } else if (c.limit == Limit::kMemory) {
      EXPECT_GT(outcome.peak_memory_bytes, 64 * kMiB);
    } else if (c.limit == Limit::kOutput) {
      EXPECT_EQ(outcome.output.size(), c.to_a_file ? 0u : 1000u);
      EXPECT_EQ(Read("output").size() > 1000u, c.to_a_file);
    }
  }
}

TEST_F(OsTest, AChildSaysWhatItUsed) {
  if (const std::string why = WhyNoAccountOfUse(); !why.empty()) GTEST_SKIP() << why;
  // Its CPU time and memory, and those of a process it started and waited
  // for.
  const ChildOutcome spun = tool_os::RunChild(Probe({"spin-ms:300,memory:100"}, folder_));
  EXPECT_EQ(spun.end, End::kExited) << spun.error;
  EXPECT_GE(spun.cpu_time_us, 300000);
  // The kernel's split of CPU time into user and system time rounds, so a
  // busy single thread's CPU time may pass its wall time by a little.
  EXPECT_GE(spun.wall_time_us + 10000, spun.cpu_time_us);
  EXPECT_GE(spun.peak_memory_bytes, 100 * kMiB);
  const ChildOutcome quick = tool_os::RunChild(Probe({"exit:0"}, folder_));
  EXPECT_GT(quick.wall_time_us, 0);
  EXPECT_LT(quick.cpu_time_us, spun.cpu_time_us);
  EXPECT_LT(quick.peak_memory_bytes, 100 * kMiB);
}

// What one leaves, in a session of its own, is killed at its end; what the
// other started runs on until its own end.
TEST_F(OsTest, ChildrenSideBySideNeverStopEachOthersProcesses) {
  tool_os::Child leaving(Probe({"leave:left.pid"}, folder_));
  tool_os::Child staying(Probe({"group:kept.pid,wait:go,exit:0"}, folder_));
  tool_os::Child* const both[] = {&leaving, &staying};
  EXPECT_EQ(tool_os::WaitForAny(both), &leaving);
  EXPECT_EQ(leaving.Outcome().end, End::kExited) << leaving.Outcome().error;
  if (!Emulator().empty()) {
    std::cout << "what a child leaves in a session of its own is not found under qemu-user, which makes no program "
                 "a subreaper\n";
    EndProcess(Read("left.pid"));
  } else {
    EXPECT_TRUE(ProcessEnds(Read("left.pid"))) << "the process it left still runs";
  }
  for (int tries = 0; tries < 1000 && Read("kept.pid").empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string kept = Read("kept.pid");
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(ProcessRuns(kept)) << "the other child's process was stopped";
  Write("go", "");
  EXPECT_EQ(tool_os::WaitForAny(both), &staying);
  EXPECT_EQ(staying.Outcome().end, End::kExited);
  EXPECT_TRUE(ProcessEnds(kept));
}

TEST_F(OsTest, TheJobSlotsByDefaultAreAtLeastOneAndAtMostTheMost) {
  EXPECT_GE(tool_os::DefaultJobSlots(), 1);
  EXPECT_LE(tool_os::DefaultJobSlots(), tool_os::kMostChildren);
}

}  // namespace
