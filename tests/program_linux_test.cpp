// What the real executables do on Linux where the platform shows more: file
// permissions for an unprivileged user, a device that refuses writes, a
// terminal, runs at the same time, and the system calls that carry the bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_fixture.h"
#include "support/reference.h"

namespace {

using ::testing::HasSubstr;

// The report of a failed run whose standard output went to `path`.
Report ReportIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ParseReport(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One write call in a log of TracedCommand: its byte count, and its bytes as
// strace escaped them, where the log shows them.
struct TracedWrite {
  size_t count;
  std::optional<std::string> bytes;
};

// The write calls to one descriptor in a log of TracedCommand.
std::vector<TracedWrite> WritesTo(const std::string& log, int fd) {
  std::vector<TracedWrite> writes;
  const std::regex call("^(?:[0-9]+ )?write\\(" + std::to_string(fd) +
                        ", ?(\"(.*)\"\\.*|0x[0-9a-f]+), ?([0-9]+)\\) += ([0-9-]+)");
  std::istringstream lines(log);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, match, call)) continue;
    TracedWrite write{std::stoul(match[3].str()), std::nullopt};
    if (match[2].matched) write.bytes = match[2].str();
    writes.push_back(write);
  }
  return writes;
}

class LinuxProgramTest : public ProgramTest {};

// A condition that the run meets at its file, made in a folder of its own,
// and the one line that the report of the run gives for it.
struct Condition {
  std::string name;
  std::function<void(const std::filesystem::path& folder)> make;
  // The shell command run in the folder, GEN standing for the generator
  // and FIXED for the generator of a fixed tick.
  std::string command;
  std::string line;
  bool unprivileged = false;                                           // run as a user whom permissions bind
  bool raised_in_run = false;                                          // by a check of GeneratorRun itself
  std::function<void(const std::filesystem::path& folder)> left = {};  // what the run left
};

std::string Replaced(std::string text, const std::string& word, const std::string& by) {
  for (size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), by);
  return text;
}

std::string Bytes(const std::filesystem::path& path) { return ReadText(path.string()); }

std::vector<Condition> Conditions() {
  namespace fs = std::filesystem;
  const auto old_bytes = [](const fs::path& folder) {
    std::ofstream(folder / "TERVALO.INP", std::ios::binary) << "old bytes";
  };
  const auto to_dev_full = [](const fs::path& folder) { fs::create_symlink("/dev/full", folder / "TERVALO.INP"); };
  const auto still_a_link = [](const fs::path& folder) { EXPECT_TRUE(fs::is_symlink(folder / "TERVALO.INP")); };
  const auto fifo = [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "TERVALO.INP").c_str(), 0644), 0); };
  const auto emptied = [](const fs::path& folder) { EXPECT_EQ(Bytes(folder / "TERVALO.INP"), ""); };
  const auto nothing = [](const fs::path&) {};
  // Only the generator is limited; its report reaches `out` through a pipe.
  const auto file_size_limit = [](uint32_t tick) {
    return "{ (ulimit -f 0 && TERVALO_TEST_TICK=" + std::to_string(tick) +
           " exec FIXED 1 2> ../err); echo $? > ../status; } | cat > ../out";
  };
  return {
      {"ReadOnlyFile",
       [=](const fs::path& folder) {
         old_bytes(folder);
         fs::permissions(folder / "TERVALO.INP", fs::perms(0444));
         fs::permissions(folder, fs::perms(0777));
       },
       "GEN 1", "EInOutError : Access denied", true, false,
       [](const fs::path& folder) { EXPECT_EQ(Bytes(folder / "TERVALO.INP"), "old bytes"); }},
      // Not even its owner may write it.
      {"DirectoryWithoutWriteAccess", [](const fs::path& folder) { fs::permissions(folder, fs::perms(0555)); }, "GEN 1",
       "EInOutError : Access denied", true, false,
       [](const fs::path& folder) { EXPECT_FALSE(fs::exists(folder / "TERVALO.INP")); }},
      // The run opens TERVALO.INP where it stands; a directory that vanished
      // under it is the one case of a missing path it can meet.
      {"MissingDirectoryOnTheWay", [](const fs::path& folder) { fs::create_directory(folder / "gone"); },
       "cd gone && rmdir ../gone && GEN 1", "EInOutError : Invalid filename"},
      // Seed 0 draws N = 55: the only write-out is at the close. Seed 4 draws
      // N = 97: the first fails while a weight is written, inside the loop.
      {"DiskThatRefusesTheBytesAtTheClose", to_dev_full, "TERVALO_TEST_TICK=0 exec FIXED 1", "EInOutError : Disk Full",
       false, true, still_a_link},
      {"DiskThatRefusesTheBytesInsideTheLoop", to_dev_full, "TERVALO_TEST_TICK=4 exec FIXED 1",
       "EInOutError : Disk Full", false, true, still_a_link},
      // At seed 4 the exit flush fails again on the bytes buffered after the
      // first failure before the report's turn comes: the report survives.
      {"FileSizeLimitAtTheClose", old_bytes, file_size_limit(0), "EInOutError : Disk Full", false, true, emptied},
      {"FileSizeLimitInsideTheLoop", old_bytes, file_size_limit(4), "EInOutError : Disk Full", false, true, emptied},
      {"OpenFileLimit", nothing, "ulimit -n 3 && exec GEN 1", "EInOutError : Too many open files"},
      // With standard input closed the file first gets descriptor 0, and the
      // limit leaves no number above 2 to move it to.
      {"OpenFileLimitWithStandardInputClosed", nothing, "(ulimit -n 3 && exec GEN 1) <&-",
       "EInOutError : Too many open files"},
      // `timeout` turns a run that waits for a reader into a failure, not a hang.
      {"FifoWithoutAReader", fifo, "timeout 60 GEN 1", "EInOutError : Access denied"},
      {"FifoWithoutAReaderAndARefusedArgument", fifo, "timeout 60 GEN abc", "EInOutError : Access denied"},
  };
}

class ConditionTest : public LinuxProgramTest, public ::testing::WithParamInterface<Condition> {};

TEST_P(ConditionTest, EndsInItsReportLine) {
  namespace fs = std::filesystem;
  const Condition& c = GetParam();
  // A user whom permissions bind runs a copy of the generator that it can
  // reach.
  std::string generator = ShellCommand(Generator());
  if (c.unprivileged) {
    const std::string copy = CopyForEveryone(Generator(), "tervalo-gen");
    if (const std::string why = BoundUserProblem({copy}); !why.empty()) GTEST_SKIP() << why;
    generator = AsBoundUser() + ShellCommand(copy);
  }
  const bool limits_descriptors = c.command.find("ulimit -n") != std::string::npos;
#if defined(__SANITIZE_ADDRESS__)
  if (limits_descriptors) {
    GTEST_SKIP() << "the sanitizer build is linked dynamically and cannot load its libraries "
                    "with three descriptors";
  }
#endif
  if (limits_descriptors && !Emulator().empty()) {
    GTEST_SKIP() << "the emulator needs descriptors of its own to load the program: with three it "
                    "cannot start it";
  }
  const fs::path folder = directory_ / "run";
  fs::create_directory(folder);
  c.make(folder);
  std::string command = Replaced(Replaced(c.command, "FIXED", ShellCommand(FixedTickGenerator())), "GEN", generator);
  if (command.find("../status") == std::string::npos) {
    command = "(" + command + ") > ../out 2> ../err; echo $? > ../status";
  }
  // /dev/full is one file for every process of the machine: a run of
  // another suite side by side may hold the generator's lock on it for a
  // moment, which the generator rightly reports as "Access denied". Such a
  // run is tried again.
  std::error_code no_link;
  const bool shared_device = fs::read_symlink(folder / "TERVALO.INP", no_link) == "/dev/full";
  for (int attempt = 0;; ++attempt) {
    ASSERT_EQ(Shell("cd run && { " + command + "; }"), 0);
    const Report tried = ReportIn(Path("out"));
    if (!shared_device || attempt == 50 || tried.lines.size() < 2 || tried.lines[1] != "EInOutError : Access denied") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ReadText(Path("status")), "217\n");
  EXPECT_EQ(ReadText(Path("err")), "");
  const Report report = ReportIn(Path("out"));
  ASSERT_EQ(report.lines.size(), 4u) << ReadText(Path("out"));
  EXPECT_EQ(report.lines[1], c.line);
  if (c.raised_in_run) {
    EXPECT_THAT(RoutineAt(FixedTickGenerator(), report.raise_address), HasSubstr("GeneratorRun"));
  }
  if (c.left) c.left(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(OfTheFile, ConditionTest, ::testing::ValuesIn(Conditions()),
                         [](const ::testing::TestParamInfo<Condition>& info) { return info.param.name; });

TEST_F(LinuxProgramTest, FifoWithAReaderGetsTheWholeFile) {
  ASSERT_EQ(mkfifo(Path("TERVALO.INP").c_str(), 0644), 0);
  const int reader = open(Path("TERVALO.INP").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome outcome = Generate({"1"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out + outcome.err, "");
  std::string file;
  char buffer[512];
  for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;) file.append(buffer, static_cast<size_t>(n));
  close(reader);
  EXPECT_TRUE(std::regex_match(file, std::regex("([1-9][0-9]?|100)\r\n((100|200) )+"))) << file;
}

TEST_F(LinuxProgramTest, ReportGoesOutAtExitToAFileAndLineByLineToATerminal) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "needs script";
  if (Emulator().empty() && std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "needs strace";
  const std::string trace = TracedCommand(Generator(), Path("trace"));
  ASSERT_EQ(Shell(trace + " abc > report"), 217);
  const std::vector<TracedWrite> to_file = WritesTo(ReadText(Path("trace")), 1);
  ASSERT_EQ(to_file.size(), 1u);
  const std::vector<std::string> lines = ReportLines(ReadText(Path("report")));
  EXPECT_EQ(lines.size(), 5u);

  std::filesystem::remove(Path("trace"));
  ASSERT_EQ(Shell("script -qec \"" + trace + " abc\" /dev/null > /dev/null"), 217);
  const std::vector<TracedWrite> to_terminal = WritesTo(ReadText(Path("trace")), 1);
  ASSERT_EQ(to_terminal.size(), 5u);
  for (size_t i = 0; i < to_terminal.size(); ++i) {
    // Where the log gives no bytes, each write is as long as its line.
    EXPECT_EQ(to_terminal[i].count, lines.at(i).size() + 2);
    if (to_terminal[i].bytes) {
      EXPECT_THAT(*to_terminal[i].bytes, ::testing::EndsWith("\\r\\n"));
    }
  }
  if (to_terminal[4].bytes) {
    EXPECT_EQ(*to_terminal[4].bytes, "\\r\\n");
  }
}

TEST_F(LinuxProgramTest, BufferedFileBytesReachTheFileBeforeTheReport) {
  if (Emulator().empty() && std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "needs strace";
  ASSERT_EQ(Shell(TracedCommand(FailureProbe(), Path("trace")) + " buffered > report"), 217);
  const std::string log = ReadText(Path("trace"));
  std::smatch opened;
  ASSERT_TRUE(std::regex_search(log, opened, std::regex("open(at)?\\([^\n]*\"TERVALO.INP\"[^\n]*\\) += ([0-9]+)")))
      << log;
  const int fd = std::stoi(opened[2].str());
  const std::vector<TracedWrite> to_file = WritesTo(log, fd);
  ASSERT_EQ(to_file.size(), 1u) << log;
  EXPECT_EQ(to_file[0].count, 4u);
  if (to_file[0].bytes) {
    EXPECT_EQ(*to_file[0].bytes, "kept");
  }
  const size_t file_write = log.find("write(" + std::to_string(fd) + ",");
  const size_t report_write = log.find("write(1,");
  ASSERT_NE(file_write, std::string::npos) << log;
  ASSERT_NE(report_write, std::string::npos) << log;
  EXPECT_LT(file_write, report_write);
  EXPECT_EQ(ReadOutput(), "kept");
}

TEST_F(LinuxProgramTest, StandardOutputThatRefusesWritesEndsWith217) {
  const std::string long_text(300, 'a');  // a report longer than the buffer
  for (const std::string& argument : {std::string("abc"), long_text}) {
    SCOPED_TRACE(argument.size());
    EXPECT_EQ(Shell(ShellCommand(Generator()) + " " + argument + " > /dev/full 2> err"), 217);
    EXPECT_EQ(ReadText(Path("err")), "");
    EXPECT_EQ(ReadOutput(), "");
  }
}

TEST_F(LinuxProgramTest, ClosedStandardOutputNeverReceivesTheFile) {
  EXPECT_EQ(Shell(ShellCommand(Generator()) + " 1 >&- 2>&-"), 0);
  const std::string file = ReadOutput();
  EXPECT_GE(file.size(), 7u);
  EXPECT_EQ(file.back(), ' ');
  EXPECT_EQ(Shell(ShellCommand(Generator()) + " abc >&- 2>&-"), 217);
  EXPECT_EQ(ReadOutput(), "");
}

TEST_F(LinuxProgramTest, RunsAtTheSameTimeNeverMixTheirBytes) {
  constexpr int kRuns = 24;
  Launch run;
  run.program = Generator();
  run.arguments = {"1"};
  run.directory = directory_.string();
  std::vector<std::unique_ptr<StartedProgram>> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(std::make_unique<StartedProgram>(run));
  int succeeded = 0;
  for (const auto& started : runs) {
    const Outcome outcome = started->Wait();
    if (outcome.status == 0) {
      ++succeeded;
      EXPECT_EQ(outcome.out, "");
    } else {
      EXPECT_EQ(outcome.status, 217);
      EXPECT_EQ(ReportLines(outcome.out).at(1), "EInOutError : Access denied");
    }
  }
  EXPECT_GE(succeeded, 1);
  // Whatever the order, the file is one run's whole output.
  const std::string file = ReadOutput();
  const std::regex layout("([1-9][0-9]?|100)\r\n((100|200) )+");
  ASSERT_TRUE(std::regex_match(file, layout)) << file;
  const size_t n = std::stoul(file);
  EXPECT_EQ(file.size(), std::to_string(n).size() + 2 + 4 * n);
}

TEST_F(LinuxProgramTest, FaultWithACorruptFrameRegisterStillReports) {
  // The frame register points at memory that is not mapped, or at heap
  // bytes that look like frames: the walk ends at once and prints nothing.
  for (const char* mode : {"frame-unmapped", "frame-heap"}) {
    SCOPED_TRACE(mode);
    const Outcome outcome = Probe(FailureProbe(), mode);
    EXPECT_EQ(outcome.err, "");
    const Report report = ProbeReport(outcome);
    EXPECT_EQ(report.lines.at(1), "EAccessViolation : Access violation");
    EXPECT_THAT(RoutineAt(FailureProbe(), report.raise_address), HasSubstr("FaultWithFrame"));
    EXPECT_TRUE(report.backtrace.empty());
  }
}

}  // namespace
