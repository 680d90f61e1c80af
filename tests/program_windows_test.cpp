// What the real executables do on Windows: the command line exactly as a
// launcher passes it, split by the program itself, and a read-only file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_fixture.h"

namespace {

using ::testing::HasSubstr;

class WindowsProgramTest : public ProgramTest {
 protected:
  Outcome GenerateWithCommandLine(const std::string& program, const std::string& line) {
    Launch run;
    run.program = program;
    run.command_line = line;
    return RunIn(run);
  }
};

TEST_F(WindowsProgramTest, CommandLinesAsTheLauncherPassesThem) {
  const std::string q = "\"";
  const struct {
    std::string after_name;  // after the quoted program name and one blank
    const char* quoted;      // null: accepted; else the text the message quotes
  } cases[] = {
      {"7", nullptr},
      {"7 8", nullptr},
      {q + "7" + q, nullptr},
      {q + " 7" + q, nullptr},
      {q + "7 " + q, "7 "},
      {"7" + q + "8" + q, nullptr},
      {q + "1" + q + q + "2" + q, nullptr},
      {q + q, ""},
      {q + q + " 7", ""},
      {"'7'", "'7'"},
      {q + "7", nullptr},
      {"", ""},
      {"   \t ", ""},
      {"\t7", nullptr},
      {"\x01"
       "7",
       nullptr},
      {"\x1f"
       "7"
       "\x1f"
       "8",
       nullptr},
      {q + "\t-7" + q, nullptr},
      {"32768", "ERangeError"},
      {"abc", "abc"},
      {q + "a b" + q, "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_name);
    const Outcome outcome = GenerateWithCommandLine(Generator(), q + Generator() + q + " " + c.after_name);
    if (c.quoted == nullptr) {
      EXPECT_EQ(outcome.status, 0) << outcome.out;
      EXPECT_EQ(outcome.out, "");
      continue;
    }
    ExpectRefused(outcome, std::string(c.quoted) == "ERangeError" ? kRangeErrorLine : InvalidIntegerLine(c.quoted));
  }
}

TEST_F(WindowsProgramTest, QuotedProgramPathWithBlanks) {
  const std::filesystem::path folder = directory_ / "tools with blanks";
  std::filesystem::create_directory(folder);
  const std::string copy = (folder / "gen.exe").string();
  std::filesystem::copy_file(Generator().substr(0, 1) == "/" ? "Z:" + Generator() : Generator(), copy);
  const std::string q = "\"";
  EXPECT_EQ(GenerateWithCommandLine(copy, q + copy + q + " 7").status, 0);
  // A quoted name followed directly by more bytes is still one word.
  const Outcome joined = GenerateWithCommandLine(copy, q + copy + q + "7");
  EXPECT_EQ(joined.status, 217);
  EXPECT_EQ(ReportLines(joined.out).at(1), InvalidIntegerLine(""));
}

TEST_F(WindowsProgramTest, ReadOnlyFileIsAccessDenied) {
  WriteFile("TERVALO.INP", "old bytes");
  ASSERT_TRUE(SetFileAttributesA(Path("TERVALO.INP").c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine run by root lets root write a read-only file, as Linux does.
  HANDLE probe = CreateFileA(Path("TERVALO.INP").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesA(Path("TERVALO.INP").c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets the file be written in spite of its read-only attribute";
  }
  const Outcome outcome = Generate({"1"});
  SetFileAttributesA(Path("TERVALO.INP").c_str(), FILE_ATTRIBUTE_NORMAL);
  const Report report = FailedRunReport(outcome);
  ASSERT_EQ(report.lines.size(), 4u) << outcome.out;
  EXPECT_EQ(report.lines[1], "EInOutError : Access denied");
  EXPECT_EQ(ReadOutput(), "old bytes");
}

TEST_F(WindowsProgramTest, NoMemoryLeftAtAllStillReports) {
  // Every allocation in the process fails, the run-time library's included:
  // the way to the report must need none.
  const Outcome outcome = Probe(FailureProbe(), "exhausted");
  EXPECT_EQ(outcome.err, "");
  const Report report = ProbeReport(outcome);
  EXPECT_EQ(report.lines.at(1), "EOutOfMemory : Out of memory");
  EXPECT_THAT(RoutineAt(FailureProbe(), report.raise_address), HasSubstr("ExhaustAllMemory"));
}

}  // namespace
