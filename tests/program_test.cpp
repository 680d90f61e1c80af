// The real executables in a temporary directory: the bytes of the file, the
// bytes of the report, the exit status.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generator/platform/platform.h"
#include "support/process.h"
#include "support/program_fixture.h"
#include "support/reference.h"

namespace {

using ::testing::HasSubstr;

// The AddressSanitizer build says on standard error that it refused the
// probes' huge allocation; nothing else may appear there.
std::string WithoutAllocationWarning(const std::string& err) {
  // Only the first line that holds the warning is cut out, so whatever else was written stays and
  // still fails the callers' comparison with an empty string. From "a\n==1==AddressSanitizer
  // failed to allocate 9\nb" the result is "a\nb".
  const std::string warning = "AddressSanitizer failed to allocate";
  const size_t at = err.find(warning);
  if (at == std::string::npos) return err;
  // The search runs backwards from the warning. With no newline before it the warning stands on
  // the first line, and nothing is kept ahead of it.
  const size_t start = err.rfind('\n', at);
  const size_t end = err.find('\n', at);
  return err.substr(0, start == std::string::npos ? 0 : start + 1) +
         (end == std::string::npos ? "" : err.substr(end + 1));
}

// Whether this CPU traps on an integer division by zero, as x86-64 does:
// the probes run on the same CPU as the tests.
#if defined(_WIN32)
bool IntegerDivisionTraps() { return true; }
#else
// Both variables are volatile so that the compiler can neither work out the division beforehand
// nor drop it as unused; the processor has to carry it out.
volatile int zero_divisor = 0;
volatile int quotient = 0;

// The attribute keeps UndefinedBehaviorSanitizer from catching the division first, which would
// hide what the CPU does. The division runs in a forked child, so a trap ends the child and not
// the test program.
__attribute__((no_sanitize("undefined"))) bool IntegerDivisionTraps() {
  const pid_t child = fork();
  if (child == 0) {
    quotient = 7 / zero_divisor;
    // _exit skips the exit handlers and stream flushing inherited from the parent, which would
    // otherwise run a second time in the child.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE;
}
#endif

// The tick the program used can't be seen from outside, so it is bracketed by readings before and
// after the run, and the file must match the expected output of some tick in between.
TEST_F(ProgramTest, RunWritesTheGeneratorOutputForTheTickCountAtItsStart) {
  for (int round = 0; round < 3; ++round) {
    const uint32_t before = platform::TickCount();
    const Outcome outcome = Generate({"1"});
    const uint32_t after = platform::TickCount();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    const std::string file = ReadOutput();
    bool matched = false;
    // The comparison uses distances from the first reading, so it holds when the 32-bit count
    // wraps: from 4294967290 to 5 the distance is 11 and the loop passes through 0. A plain tick
    // <= after would never enter the loop there.
    for (uint32_t tick = before; tick - before <= after - before && !matched; ++tick) {
      matched = file == ExpectedFile(tick);
    }
    EXPECT_TRUE(matched) << "no tick in [" << before << ", " << after << "] gives " << file;
    EXPECT_EQ(FilesInDirectory(), std::vector<std::string>{"TERVALO.INP"});
  }
}

TEST_F(ProgramTest, FixedSeedGivesTheWholeFileByteForByte) {
  // The sizes are two digits of count, two bytes of line end and four bytes for each number with
  // its blank: 2 + 2 + 4 * 55 = 224 for tick 0. These literal sizes and beginnings also pin down
  // ExpectedFile, which could otherwise share a mistake with the program.
  const struct {
    uint32_t tick;
    size_t size;
    std::string start;
  } cases[] = {
      {0, 2 + 2 + 4 * 55, "55\r\n200 200 200 200 200 200 200 100 200 200 "},
      {1, 2 + 2 + 4 * 42, "42\r\n200 200 200 100 100 100 200 100 100 100 100 100 "},
      {12345, 2 + 2 + 4 * 93, "93\r\n200 100 100 100 100 100 200 200 200 200 "},
      {4294967295u, ExpectedFile(4294967295u).size(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    // The argument must be accepted but must not influence the file. The values include both ends
    // of the accepted range, as $7FFF is 32767.
    for (const char* number : {"1", "-32768", "$7FFF"}) {
      const Outcome outcome = GenerateWithTick(c.tick, {number});
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out + outcome.err, "");
      const std::string file = ReadOutput();
      EXPECT_EQ(file, ExpectedFile(c.tick));
      EXPECT_EQ(file.size(), c.size);
      EXPECT_EQ(file.substr(0, c.start.size()), c.start);
    }
  }
}

TEST_F(ProgramTest, EarlierLongerFileIsTruncated) {
  // For tick 1 the run writes 2 + 2 + 4 * 42 = 172 bytes, so without truncation the remaining x
  // bytes would follow them and break the comparison.
  WriteFile("TERVALO.INP", std::string(5000, 'x'));
  EXPECT_EQ(GenerateWithTick(1, {"1"}).status, 0);
  EXPECT_EQ(ReadOutput(), ExpectedFile(1));
}

TEST_F(ProgramTest, ArgumentTexts) {
  const std::string nines(256, '9');
  // The table separates two limits. Text that doesn't fit the 32-bit conversion gives
  // EConvertError; a converted value outside -32768 to 32767 gives ERangeError. Hexadecimal may
  // fill all 32 bits and is then read as signed: $FFFF8000 is -32768 and passes, while $FFFF is
  // 65535 and fails the range. Decimal 4294967295 has no such reading and fails to convert.
  const struct {
    std::string text;
    const char* failure;  // null: accepted
  } cases[] = {
      {"7", nullptr},
      {"+7", nullptr},
      {"007", nullptr},
      {" 7", nullptr},
      {"\t7", nullptr},
      {"-7", nullptr},
      {" \t -7", nullptr},
      {"0", nullptr},
      {"-0", nullptr},
      {"$0", nullptr},
      {"32767", nullptr},
      {"-32768", nullptr},
      {"$10", nullptr},
      {"x10", nullptr},
      {"0X10", nullptr},
      {"-$10", nullptr},
      {"$aBc", nullptr},
      {"%101", nullptr},
      {"&17", nullptr},
      {"$FFFF8000", nullptr},
      {"$FFFFFFFF", nullptr},
      {"-$FFFFFFFF", nullptr},
      {std::string(255, '0') + "12", nullptr},
      {"32768", "ERangeError"},
      {"-32769", "ERangeError"},
      {"2147483647", "ERangeError"},
      {"-2147483648", "ERangeError"},
      {"$FFFF", "ERangeError"},
      {"2147483648", "EConvertError"},
      {"-2147483649", "EConvertError"},
      {"4294967295", "EConvertError"},
      {"$100000000", "EConvertError"},
      {"7 ", "EConvertError"},
      {"- 7", "EConvertError"},
      {"--7", "EConvertError"},
      {"$-10", "EConvertError"},
      {"$", "EConvertError"},
      {"-x", "EConvertError"},
      {" ", "EConvertError"},
      {"abc", "EConvertError"},
      {"1e3", "EConvertError"},
      {"1.0", "EConvertError"},
      {"%2", "EConvertError"},
      {"&8", "EConvertError"},
      {"0$10", "EConvertError"},
      {"0x0x10", "EConvertError"},
      {"%s%n%x", "EConvertError"},
      {"\xe9t\xe9", "EConvertError"},
      {nines, "EConvertError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Several texts contain blanks or tabs, and Windows hands a process one command line, where
    // unquoted blanks would separate or swallow parts of the argument.
    const Outcome outcome = Generate({QuotedOnWindows(c.text)});
    if (c.failure == nullptr) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, "");
      continue;
    }
    // The message quotes at most 255 characters, so the 256 nines come back one short. The failure
    // name is made a std::string because comparing two char pointers would compare addresses.
    ExpectRefused(
        outcome, std::string(c.failure) == "ERangeError" ? kRangeErrorLine : InvalidIntegerLine(c.text.substr(0, 255)));
  }
}

TEST_F(ProgramTest, ConversionFailureReportNamesTheConversionAndTheRun) {
  // The casts give both elements one type; the braced list could not be deduced from a char
  // pointer and a bare nullptr. Null stands for a run without any argument, which must be reported
  // like an empty text.
  for (const char* argument : {static_cast<const char*>("abc"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(argument == nullptr ? "no argument" : argument);
    const Outcome outcome = argument == nullptr ? Generate({}) : Generate({argument});
    EXPECT_EQ(outcome.status, 217);
    EXPECT_EQ(outcome.err, "");
    const Report report = ParseReport(outcome.out);
    // One line more than a range failure prints, for the single caller in the backtrace. The
    // assertion stops the test before the indexing below could go past the end.
    ASSERT_EQ(report.lines.size(), 5u) << outcome.out;
    EXPECT_EQ(report.lines[1], InvalidIntegerLine(argument == nullptr ? "" : argument));
    EXPECT_EQ(report.raise_address, report.repeated_address);
    ASSERT_EQ(report.backtrace.size(), 1u);
    EXPECT_THAT(RoutineAt(Generator(), report.raise_address), HasSubstr("TextToInteger"));
    EXPECT_THAT(RoutineAt(Generator(), report.backtrace[0]), HasSubstr("GeneratorRun"));
    EXPECT_EQ(ReadOutput(), "");
    // A refused argument still leaves the output file behind, empty; this check tells that apart
    // from a file that was never created.
    EXPECT_TRUE(std::filesystem::exists(Path("TERVALO.INP")));
  }
}

TEST_F(ProgramTest, RangeFailureIsRaisedInTheRunItself) {
  const Outcome outcome = Generate({"32768"});
  const Report report = FailedRunReport(outcome);
  ASSERT_EQ(report.lines.size(), 4u) << outcome.out;
  EXPECT_EQ(report.lines[1], "ERangeError : Range check error");
  // The check fails in GeneratorRun itself, so there is no caller to list, whereas a conversion
  // failure is raised one level down and lists GeneratorRun.
  EXPECT_TRUE(report.backtrace.empty());
  EXPECT_THAT(RoutineAt(Generator(), report.raise_address), HasSubstr("GeneratorRun"));
  // The same build prints the same report every run.
  EXPECT_EQ(Generate({"32768"}).out, outcome.out);
}

TEST_F(ProgramTest, DirectoryOfTheSameNameIsAccessDenied) {
  std::filesystem::create_directory(Path("TERVALO.INP"));
  const Outcome outcome = Generate({"1"});
  const Report report = FailedRunReport(outcome);
  ASSERT_EQ(report.lines.size(), 4u) << outcome.out;
  EXPECT_EQ(report.lines[1], "EInOutError : Access denied");
  EXPECT_THAT(RoutineAt(Generator(), report.raise_address), HasSubstr("GeneratorRun"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("TERVALO.INP")));
}

TEST_F(ProgramTest, FileHeldByAnotherRunIsLeftAlone) {
  WriteFile("TERVALO.INP", "held by another run");
  {
    // The inner block ends the life of this object before the file is read back below.
    const HeldFile held(Path("TERVALO.INP"));
    const Outcome outcome = Generate({"1"});
    EXPECT_EQ(outcome.status, 217);
    EXPECT_EQ(ReportLines(outcome.out).at(1), "EInOutError : Access denied");
  }
  // The old bytes must survive, so the refused run may not have truncated the file.
  EXPECT_EQ(ReadOutput(), "held by another run");
}

TEST_F(ProgramTest, ReportOnStandardOutputAsFileAndPipeIsTheSameBytes) {
  const Outcome file = Generate({"abc"});
  const Outcome pipe = Generate({"abc"}, OutputKind::kPipe);
  // Equality covers the printed addresses too, so they may not vary from one run to the next.
  EXPECT_EQ(file.out, pipe.out);
  EXPECT_EQ(pipe.status, 217);
  const std::string expected_start = "An unhandled exception occurred at $";
  EXPECT_EQ(file.out.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(file.out.substr(file.out.size() - 4), "\r\n\r\n");
}

TEST_F(ProgramTest, FailureDeepBelowTheRunListsTheSixteenInnermostCallers) {
  const Outcome outcome = Probe(FailureProbe(), "deep");
  const Report report = ProbeReport(outcome);
  EXPECT_EQ(report.lines.at(1), "EInOutError : Disk Full");
  // The list stops at sixteen. All of its entries and the raising routine lie in Descend, so the
  // recursion is at least seventeen deep and the outer callers, GeneratorRun among them, are cut
  // off.
  ASSERT_EQ(report.backtrace.size(), 16u) << outcome.out;
  EXPECT_THAT(RoutineAt(FailureProbe(), report.raise_address), HasSubstr("Descend"));
  for (const uint32_t address : report.backtrace) {
    EXPECT_THAT(RoutineAt(FailureProbe(), address), HasSubstr("Descend"));
  }
}

TEST_F(ProgramTest, ProcessorFaultsAndMemoryBecomeFailures) {
  const struct {
    const char* mode;
    const char* line;
    const char* raised_in;
    size_t backtrace;
  } cases[] = {
      {"null", "EAccessViolation : Access violation", "WriteThroughNull", 1},
      {"memory", "EOutOfMemory : Out of memory", "ExhaustMemory", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const Outcome outcome = Probe(FailureProbe(), c.mode);
    EXPECT_EQ(WithoutAllocationWarning(outcome.err), "");
    // The run's clean-up runs before the report, which shows the first raise.
    const Report report = ProbeReport(outcome);
    EXPECT_EQ(report.lines.at(1), c.line);
    EXPECT_THAT(RoutineAt(FailureProbe(), report.raise_address), HasSubstr(c.raised_in));
    ASSERT_EQ(report.backtrace.size(), c.backtrace) << outcome.out;
    EXPECT_THAT(RoutineAt(FailureProbe(), report.backtrace[0]), HasSubstr("GeneratorRun"));
  }
}

TEST_F(ProgramTest, IntegerDivisionByZeroBecomesAFailure) {
  // Some processors, AArch64 among them, give 0 for such a division, and then no fault arises that
  // could become a failure.
  if (!IntegerDivisionTraps()) {
    GTEST_SKIP() << "integer division by zero does not trap on this CPU: it gives a result, "
                    "and there is no fault to map";
  }
  const Outcome outcome = Probe(FailureProbe(), "divide");
  EXPECT_EQ(outcome.err, "");
  const Report report = ProbeReport(outcome);
  EXPECT_EQ(report.lines.at(1), "EDivByZero : Division by zero");
  EXPECT_THAT(RoutineAt(FailureProbe(), report.raise_address), HasSubstr("DivideByZero"));
  ASSERT_EQ(report.backtrace.size(), 1u) << outcome.out;
  EXPECT_THAT(RoutineAt(FailureProbe(), report.backtrace[0]), HasSubstr("GeneratorRun"));
}

TEST_F(ProgramTest, StackOverflowBecomesANumberedFailure) {
  const Outcome outcome = Probe(FailureProbe(), "stack");
  // Standard error must stay empty even with the stack used up, so the overflow has to end in the
  // program's own report.
  EXPECT_EQ(outcome.err, "");
  const Report report = ProbeReport(outcome);
  EXPECT_EQ(report.lines.at(1), "Exception : Unknown Run-Time error : 202");
  EXPECT_EQ(report.backtrace.size(), 16u);
  EXPECT_THAT(RoutineAt(FailureProbe(), report.raise_address), HasSubstr("OverflowTheStack"));
}

TEST_F(ProgramTest, ExitHandsTheFileItsBufferedBytes) {
  const Outcome outcome = Probe(FailureProbe(), "buffered");
  EXPECT_EQ(outcome.status, 217);
  // The bytes were still in a buffer when the run failed; they must reach the file although the
  // process ends with status 217.
  EXPECT_EQ(ReadOutput(), "kept");
}

TEST_F(ProgramTest, FailureBeforeTheFailureLayerGivesTheRunTimeErrorReport) {
  // Here the exit status is also the number in the report's first line, so it differs by kind of
  // failure: 216 for the null write, 203 for memory.
  const struct {
    const char* mode;
    int status;
    const char* raised_in;
  } cases[] = {
      {"null", 216, "WriteThroughNull"},
      {"memory", 203, "ExhaustMemory"},
      {"raise", 217, "RaiseByItself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const Outcome outcome = Probe(EarlyFailureProbe(), c.mode);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(WithoutAllocationWarning(outcome.err), "");
    const std::vector<std::string> lines = ReportLines(outcome.out);
    // The least report has the error line, the repeated address, one caller and an empty last
    // line. More are allowed, as frames may follow outside main.
    ASSERT_GE(lines.size(), 4u) << outcome.out;
    const std::string head = "Runtime error " + std::to_string(c.status) + " at $";
    ASSERT_EQ(lines[0].substr(0, head.size()), head);
    const uint32_t address = std::stoul(lines[0].substr(head.size()), nullptr, 16);
    // The address always takes eight hexadecimal digits, with leading zeros: 401000 is printed as
    // 00401000.
    EXPECT_EQ(lines[0].size(), head.size() + 8);
    EXPECT_EQ(lines[1], "  $" + lines[0].substr(head.size()));
    EXPECT_THAT(RoutineAt(EarlyFailureProbe(), address), HasSubstr(c.raised_in));
    // The stack lines run from the failing routine out to main.
    EXPECT_THAT(RoutineAt(EarlyFailureProbe(), std::stoul(lines[2].substr(3), nullptr, 16)), HasSubstr("main"));
    EXPECT_EQ(lines.back(), "");
  }
}

}  // namespace
