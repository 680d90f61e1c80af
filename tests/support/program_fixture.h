// A temporary directory to run the programs in, and readers of what they
// leave: the output file and the report.
#ifndef TERVALO_TESTS_SUPPORT_PROGRAM_FIXTURE_H_
#define TERVALO_TESTS_SUPPORT_PROGRAM_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

// The lines of a report, split at CR LF; the text after the last line end
// must be empty.
std::vector<std::string> ReportLines(const std::string& out);

struct Report {
  std::vector<std::string> lines;
  uint32_t raise_address = 0;     // line 1
  uint32_t repeated_address = 0;  // line 3
  std::vector<uint32_t> backtrace;
};

// Checks the fixed parts of a failure report and reads its addresses.
Report ParseReport(const std::string& out);

// Checks that a run failed as a run fails, with status 217 and nothing on
// standard error, and reads its report.
Report FailedRunReport(const Outcome& outcome);

// The report of a failure probe's run, status 217, after the line that the
// run's clean-up prints: the clean-up runs before the report.
Report ProbeReport(const Outcome& outcome);

// The second line of the report for a text that is not an integer, and for
// an integer outside 16 bits.
std::string InvalidIntegerLine(const std::string& text);
inline constexpr const char* kRangeErrorLine = "ERangeError : Range check error";

// The routine of `program` whose code holds `address` as linked, from the
// symbol list written beside the program when it was built.
std::string RoutineAt(const std::string& program, uint32_t address);

std::string Generator();
// The generator built to take its tick count from TERVALO_TEST_TICK.
std::string FixedTickGenerator();
std::string FailureProbe();
std::string EarlyFailureProbe();

// `text` as one word of the command line, quoted where the child splits it.
std::string QuotedOnWindows(const std::string& text);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Outcome Generate(const std::vector<std::string>& arguments, OutputKind output = OutputKind::kFile);
  Outcome GenerateWithTick(uint32_t tick, const std::vector<std::string>& arguments);
  Outcome Probe(const std::string& program, const std::string& mode);
  Outcome RunIn(Launch run);

  // Checks a run that refused its argument: status 217, the file created and
  // empty, and a report whose second line is `second_line`.
  void ExpectRefused(const Outcome& outcome, const std::string& second_line) const;

  // On Linux: RunShell in the test directory.
  int Shell(const std::string& script) const { return RunShell(directory_.string(), script); }

  // Copies `program` to `name` in the folder "reachable" of the test
  // directory, where every user may read and run it: the copy's path. The
  // test directory is opened to every user's search too. A test that runs a
  // program as another user runs such a copy, for the folder of the build
  // may be closed to that user.
  std::string CopyForEveryone(const std::string& program, const std::string& name) const;

  std::string Path(const std::string& name) const;
  std::string ReadOutput() const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::vector<std::string> FilesInDirectory() const;

  std::filesystem::path directory_;
};

#endif  // TERVALO_TESTS_SUPPORT_PROGRAM_FIXTURE_H_
