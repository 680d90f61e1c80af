// What the real executables do on Linux where the platform shows more: file
// permissions for an unprivileged user, a device that refuses writes, a
// terminal, runs at the same time, and the system calls that carry the bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "support/reference.h"

namespace {

using ::testing::HasSubstr;

bool CanRunUnprivileged() { return geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0; }

// The report of a failed run whose standard output went to `path`.
Report ReportIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ParseReport(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The write calls to one descriptor in an strace log, each as its byte count
// and its bytes as strace escaped them.
std::vector<std::string> WritesTo(const std::string& log, int fd) {
  std::vector<std::string> writes;
  const std::regex call("^write\\(" + std::to_string(fd) + ", \"(.*)\"\\.*, [0-9]+\\) += ([0-9-]+)");
  std::istringstream lines(log);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, call)) writes.push_back(match[1].str());
  }
  return writes;
}

class LinuxProgramTest : public ProgramTest {
 protected:
  // Runs the generator as an unprivileged user: root passes every
  // permission check, so root runs it as nobody.
  Outcome GenerateUnprivileged(const std::vector<std::string>& arguments) {
    Launch run;
    run.program = Generator();
    run.arguments = arguments;
    if (geteuid() == 0) {
      run.program = "/usr/bin/setpriv";
      run.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", Generator()};
      run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    }
    return RunIn(run);
  }

  // Runs `command` through the shell in the test directory.
  int Shell(const std::string& command) {
    const std::string line = "cd '" + directory_.string() + "' && " + command;
    return WEXITSTATUS(std::system(line.c_str()));
  }
};

TEST_F(LinuxProgramTest, UnwritableFileOrDirectoryIsAccessDenied) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "root passes every permission check, and there is no setpriv to run as nobody";
  const struct {
    const char* what;
    bool file;
  } cases[] = {{"read-only file", true}, {"directory without write access", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::permissions(directory_, std::filesystem::perms(0755));
    std::filesystem::remove_all(Path("TERVALO.INP"));
    if (c.file) {
      WriteFile("TERVALO.INP", "old bytes");
      std::filesystem::permissions(Path("TERVALO.INP"), std::filesystem::perms(0444));
      std::filesystem::permissions(directory_, std::filesystem::perms(0777));
    } else {
      // Not even its owner may write it.
      std::filesystem::permissions(directory_, std::filesystem::perms(0555));
    }
    const Outcome outcome = GenerateUnprivileged({"1"});
    const Report report = FailedRunReport(outcome);
    ASSERT_EQ(report.lines.size(), 4u) << outcome.out;
    EXPECT_EQ(report.lines[1], "EInOutError : Access denied");
    if (c.file) {
      EXPECT_EQ(ReadOutput(), "old bytes");
    } else {
      EXPECT_FALSE(std::filesystem::exists(Path("TERVALO.INP")));
    }
  }
}

TEST_F(LinuxProgramTest, MissingDirectoryOnTheWayIsInvalidFilename) {
  // The run opens TERVALO.INP where it stands; a directory that vanished
  // under it is the one case of a missing path it can meet.
  std::filesystem::create_directory(Path("gone"));
  const int status = Shell("cd gone && rmdir ../gone && " + Generator() + " 1 > ../out");
  EXPECT_EQ(status, 217);
  EXPECT_EQ(ReportLines(ReadText(Path("out"))).at(1), "EInOutError : Invalid filename");
}

TEST_F(LinuxProgramTest, DiskThatRefusesTheBytesIsDiskFull) {
  std::filesystem::create_symlink("/dev/full", Path("TERVALO.INP"));
  // Seed 0 draws N = 55: the only write-out is at the close. Seed 4 draws
  // N = 97: the first fails while a weight is written, inside the loop.
  for (const uint32_t tick : {0u, 4u}) {
    SCOPED_TRACE(tick);
    const Outcome outcome = GenerateWithTick(tick, {"1"});
    const Report report = FailedRunReport(outcome);
    ASSERT_EQ(report.lines.size(), 4u) << outcome.out;
    EXPECT_EQ(report.lines[1], "EInOutError : Disk Full");
    EXPECT_THAT(RoutineAt(FixedTickGenerator(), report.raise_address), HasSubstr("GeneratorRun"));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("TERVALO.INP")));
}

TEST_F(LinuxProgramTest, ReportGoesOutAtExitToAFileAndLineByLineToATerminal) {
  if (std::system("command -v strace >/dev/null && command -v script >/dev/null") != 0) {
    GTEST_SKIP() << "needs strace and script";
  }
  const std::string trace = "strace -qq -e trace=write -e signal=none -s 400 -o trace ";
  ASSERT_EQ(Shell(trace + Generator() + " abc > report"), 217);
  const std::vector<std::string> to_file = WritesTo(ReadText(Path("trace")), 1);
  ASSERT_EQ(to_file.size(), 1u);
  EXPECT_EQ(ReportLines(ReadText(Path("report"))).size(), 5u);

  ASSERT_EQ(Shell("script -qec \"" + trace + Generator() + " abc\" /dev/null > /dev/null"), 217);
  const std::vector<std::string> to_terminal = WritesTo(ReadText(Path("trace")), 1);
  ASSERT_EQ(to_terminal.size(), 5u);
  for (const std::string& line : to_terminal) EXPECT_THAT(line, ::testing::EndsWith("\\r\\n"));
  EXPECT_EQ(to_terminal[4], "\\r\\n");
}

TEST_F(LinuxProgramTest, BufferedFileBytesReachTheFileBeforeTheReport) {
  if (std::system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "needs strace";
  ASSERT_EQ(Shell("strace -qq -e trace=write -o trace " + FailureProbe() + " buffered > report"), 217);
  const std::string log = ReadText(Path("trace"));
  const size_t file_write = log.find("\"kept\"");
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
    EXPECT_EQ(Shell(Generator() + " " + argument + " > /dev/full 2> err"), 217);
    EXPECT_EQ(ReadText(Path("err")), "");
    EXPECT_EQ(ReadOutput(), "");
  }
}

TEST_F(LinuxProgramTest, ClosedStandardOutputNeverReceivesTheFile) {
  EXPECT_EQ(Shell(Generator() + " 1 >&- 2>&-"), 0);
  const std::string file = ReadOutput();
  EXPECT_GE(file.size(), 7u);
  EXPECT_EQ(file.back(), ' ');
  EXPECT_EQ(Shell(Generator() + " abc >&- 2>&-"), 217);
  EXPECT_EQ(ReadOutput(), "");
}

TEST_F(LinuxProgramTest, RunsAtTheSameTimeNeverMixTheirBytes) {
  constexpr int kRuns = 24;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(directory_.c_str()) != 0) _exit(126);
      const std::string out = "out" + std::to_string(i);
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      execl(Generator().c_str(), Generator().c_str(), "1", static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(child);
  }
  int succeeded = 0;
  for (int i = 0; i < kRuns; ++i) {
    int status = 0;
    waitpid(children[i], &status, 0);
    const std::string out = ReadText(Path("out" + std::to_string(i)));
    if (WEXITSTATUS(status) == 0) {
      ++succeeded;
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 217);
      EXPECT_EQ(ReportLines(out).at(1), "EInOutError : Access denied");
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

TEST_F(LinuxProgramTest, FileSizeLimitIsDiskFullAndTheReportSurvivesTheExitFlush) {
  // Seed 0 draws N = 55: the one write-out is at the close. Seed 4 draws
  // N = 97: the first fails inside the loop, and the exit flush fails again
  // on the bytes buffered after it before the report's turn comes.
  for (const uint32_t tick : {0u, 4u}) {
    SCOPED_TRACE(tick);
    WriteFile("TERVALO.INP", "old bytes");
    // Only the generator is limited; its report reaches the file through a pipe.
    const std::string run =
        "TERVALO_TEST_TICK=" + std::to_string(tick) + " exec " + FixedTickGenerator() + " 1";
    ASSERT_EQ(Shell("{ (ulimit -f 0 && " + run + " 2> err); echo $? > status; } | cat > report"), 0);
    EXPECT_EQ(ReadText(Path("status")), "217\n");
    EXPECT_EQ(ReadText(Path("err")), "");
    const Report report = ReportIn(Path("report"));
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[1], "EInOutError : Disk Full");
    EXPECT_THAT(RoutineAt(FixedTickGenerator(), report.raise_address), HasSubstr("GeneratorRun"));
    EXPECT_EQ(ReadOutput(), "");
  }
}

TEST_F(LinuxProgramTest, OpenFileLimitIsTooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build is linked dynamically and cannot load its libraries "
                  "with three descriptors";
#endif
  // With standard input closed the file first gets descriptor 0, and the
  // limit leaves no number above 2 to move it to.
  for (const char* input : {"", " <&-"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(Shell("(ulimit -n 3 && exec " + Generator() + " 1)" + input + " > out 2> err"), 217);
    EXPECT_EQ(ReadText(Path("err")), "");
    const Report report = ReportIn(Path("out"));
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[1], "EInOutError : Too many open files");
  }
}

TEST_F(LinuxProgramTest, FifoWithoutAReaderIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(Path("TERVALO.INP").c_str(), 0644), 0);
  for (const char* argument : {"1", "abc"}) {
    SCOPED_TRACE(argument);
    // `timeout` turns a run that waits for a reader into a failure, not a hang.
    EXPECT_EQ(Shell("timeout 60 " + Generator() + " " + argument + " > out 2> err"), 217);
    EXPECT_EQ(ReadText(Path("err")), "");
    const Report report = ReportIn(Path("out"));
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[1], "EInOutError : Access denied");
  }
  // A reader that is there gets the whole file.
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
