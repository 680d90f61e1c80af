/*
 * Gives each test a fresh directory, runs programs in it and checks what they print and leave
 * there. SetUp makes `directory_`; Generate, GenerateWithTick and Probe fill a Launch and pass it
 * to RunIn, which sets that directory and starts the program. The Outcome then goes to the report
 * readers, where ParseReport splits the text with ReportLines and turns address lines into numbers
 * that RoutineAt can look up. Most checks in the readers are non-fatal, so a malformed report is
 * recorded as a failure and reading goes on.
 */
#include "support/program_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

namespace {

// Opened as binary so that CR LF reaches the comparison unchanged. A file that cannot be opened
// reads as empty text.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Addresses of the routines of a program, read from its symbol list.
const std::map<uint32_t, std::string>& Routines(const std::string& program) {
  // Each list is read once in a test process and kept under the program's path. The returned
  // reference stays good, since a std::map does not move its entries when others are added. A
  // missing list fails the test at the first call and leaves an empty map for later ones.
  static std::map<std::string, std::map<uint32_t, std::string>> loaded;
  auto [entry, added] = loaded.try_emplace(program);
  if (added) {
    std::ifstream list(program + ".map");
    EXPECT_TRUE(list.good()) << "no symbol list beside " << program;
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream fields(line);
      std::string address, type, name;
      // Only symbols of code count, T for global and t for local ones in the notation of nm; data
      // symbols would make RoutineAt name the wrong thing.
      if (!(fields >> address >> type) || (type != "T" && type != "t")) continue;
      // The rest of the line is taken whole, so a name may contain blanks; it also keeps the blank
      // that follows the type letter.
      std::getline(fields, name);
      entry->second[static_cast<uint32_t>(std::stoull(address, nullptr, 16))] = name;
    }
  }
  return entry->second;
}

// Accepts two blanks, a dollar sign and eight upper-case hexadecimal digits: "  $00401A2C" gives
// 0x401A2C. The checks do not stop the function, so a line without digits still reaches stoul,
// which throws.
uint32_t ParseAddressLine(const std::string& line) {
  EXPECT_EQ(line.size(), 11u) << line;
  EXPECT_EQ(line.substr(0, 3), "  $") << line;
  const std::string digits = line.substr(3);
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isdigit(c) || (c >= 'A' && c <= 'F');
  })) << line;
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

}  // namespace

std::vector<std::string> ReportLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\n\r\n" gives "a" and an empty line, and empty text gives no lines. Text after the last CR
  // LF is reported as a failure and not returned.
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(out.substr(start, end - start));
  }
  EXPECT_EQ(start, out.size()) << "text after the last line end: " << out;
  return lines;
}

Report ParseReport(const std::string& out) {
  Report report;
  report.lines = ReportLines(out);
  const std::vector<std::string>& lines = report.lines;
  // The shortest report has four lines: the head, the message, the repeated address and an empty
  // last line. Leaving here keeps the indexes below in range.
  if (lines.size() < 4) {
    ADD_FAILURE() << "too short a report: " << out;
    return report;
  }
  const std::string head = "An unhandled exception occurred at $";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  // Ten characters follow the dollar sign: eight digits and " :".
  EXPECT_EQ(lines[0].size(), head.size() + 10);
  EXPECT_EQ(lines[0].substr(head.size() + 8), " :");
  // The address is put into the form of an address line, so that the same checks apply to it.
  report.raise_address = ParseAddressLine("  $" + lines[0].substr(head.size(), 8));
  report.repeated_address = ParseAddressLine(lines[2]);
  EXPECT_EQ(report.raise_address, report.repeated_address);
  // Stops before the last line, which must be empty; a report of four lines gives an empty
  // backtrace.
  for (size_t i = 3; i + 1 < lines.size(); ++i) report.backtrace.push_back(ParseAddressLine(lines[i]));
  EXPECT_EQ(lines.back(), "");
  return report;
}

Report FailedRunReport(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 217);
  EXPECT_EQ(outcome.err, "");
  return ParseReport(outcome.out);
}

Report ProbeReport(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 217);
  const std::string cleaned = "cleaned up\r\n";
  if (outcome.out.compare(0, cleaned.size(), cleaned) != 0) {
    ADD_FAILURE() << "no clean-up before the report: " << outcome.out;
    return Report{};
  }
  return ParseReport(outcome.out.substr(cleaned.size()));
}

std::string InvalidIntegerLine(const std::string& text) {
  return "EConvertError : \"" + text + "\" is an invalid integer";
}

std::string RoutineAt(const std::string& program, uint32_t address) {
  const auto& routines = Routines(program);
  // The routine sought is the last one that starts at or before the address. With routines at
  // 0x1000 and 0x1040, address 0x1010 finds 0x1040 as the next and steps back to 0x1000. An
  // address below the first routine gives "", and one beyond the last gives the last name.
  auto after = routines.upper_bound(address);
  if (after == routines.begin()) return "";
  return std::prev(after)->second;
}

std::string Generator() { return TERVALO_GEN; }
std::string FixedTickGenerator() { return TERVALO_GEN_FIXED_TICK; }
std::string FailureProbe() { return FAILURE_PROBE; }
std::string EarlyFailureProbe() { return EARLY_FAILURE_PROBE; }

std::string QuotedOnWindows(const std::string& text) { return CommandLineWord(text); }

void ProgramTest::SetUp() {
  // Two random numbers in the name keep tests that run at the same time out of each other's
  // directories.
  std::random_device entropy;
  directory_ = std::filesystem::temp_directory_path() /
               ("tervalo-test-" + std::to_string(entropy()) + std::to_string(entropy()));
  std::filesystem::create_directories(directory_);
}

void ProgramTest::TearDown() {
  std::error_code ignored;
  // A directory whose owner may not write to it could not be emptied, so the rights come back
  // first. Errors are ignored: a failed clean-up does not fail the test.
  std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(directory_, ignored);
}

Outcome ProgramTest::RunIn(Launch run) {
  // `run` is a copy, so any directory the caller had set is replaced without touching the caller's
  // Launch.
  run.directory = directory_.string();
  return RunProgram(run);
}

Outcome ProgramTest::Generate(const std::vector<std::string>& arguments, OutputKind output) {
  Launch run;
  run.program = Generator();
  run.arguments = arguments;
  run.output = output;
  return RunIn(run);
}

Outcome ProgramTest::GenerateWithTick(uint32_t tick, const std::vector<std::string>& arguments) {
  Launch run;
  run.program = FixedTickGenerator();
  run.arguments = arguments;
  run.environment = {{"TERVALO_TEST_TICK", std::to_string(tick)}};
  return RunIn(run);
}

Outcome ProgramTest::Probe(const std::string& program, const std::string& mode) {
  Launch run;
  run.program = program;
  run.arguments = {mode};
  return RunIn(run);
}

void ProgramTest::ExpectRefused(const Outcome& outcome, const std::string& second_line) const {
  EXPECT_EQ(outcome.status, 217);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ReadOutput(), "");
  const std::vector<std::string> lines = ReportLines(outcome.out);
  // Guards lines[1] below. A fatal check leaves only this function, and the calling test goes on.
  ASSERT_GE(lines.size(), 4u) << outcome.out;
  EXPECT_EQ(lines[1], second_line);
}

std::string ProgramTest::CopyForEveryone(const std::string& program, const std::string& name) const {
  namespace fs = std::filesystem;
  const fs::perms searched = fs::perms::group_exec | fs::perms::others_exec;
  const fs::perms run = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec;
  // Others get the right to pass through the test directory, but not to list it.
  fs::permissions(directory_, searched, fs::perm_options::add);
  const fs::path folder = directory_ / "reachable";
  fs::create_directories(folder);
  // Set outright, because the rights of a new folder depend on the umask of the process.
  fs::permissions(folder, run);
  const fs::path copy = folder / name;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, run);
  return copy.string();
}

std::string ProgramTest::Path(const std::string& name) const { return (directory_ / name).string(); }

std::string ProgramTest::ReadOutput() const { return ReadBytes(directory_ / "TERVALO.INP"); }

void ProgramTest::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(directory_ / name, std::ios::binary);
  out << bytes;
}

std::vector<std::string> ProgramTest::FilesInDirectory() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no fixed order; sorting lets a test compare the whole
  // list.
  std::sort(names.begin(), names.end());
  return names;
}
