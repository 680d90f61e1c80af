#include "support/tool_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "tools/test_file/test_file.h"

#include <gmock/gmock.h>

std::string PrepareProgram() { return TERVALO_PREPARE; }
std::string PrepareBuilt() { return TERVALO_PREPARE_BUILT; }
std::string CheckProgram() { return TERVALO_CHECK; }
std::string PackProgram() { return TERVALO_PACK; }
std::string StandInGenerator() { return STAND_IN_GENERATOR; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a line end still counts, and empty text gives no lines. This is laxer than
  // ReportLines, which insists on CR LF.
  for (std::string line; std::getline(in, line);) {
    // Text that the Windows build writes to a stream ends its lines in CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Launch ToolTest::ToolLaunch(const std::vector<std::string>& arguments, const std::string& stand_in) {
  Launch run;
  run.program = PrepareProgram();
  // An empty `stand_in` means the generator that the tool finds itself. Otherwise the option goes
  // before the caller's words, and the mode travels in a variable.
  if (!stand_in.empty()) {
    run.arguments = {"--generator", CommandLineWord(NativePath(StandInGenerator()))};
    run.environment = {{"TERVALO_STAND_IN", stand_in}};
  }
  for (const std::string& word : arguments) run.arguments.push_back(CommandLineWord(word));
  run.directory = directory_.string();
  run.utf8 = true;
  return run;
}

Outcome ToolTest::Prepare(const std::vector<std::string>& arguments) { return RunProgram(ToolLaunch(arguments)); }

Outcome ToolTest::PrepareWithStandIn(const std::string& mode, const std::vector<std::string>& arguments) {
  return RunProgram(ToolLaunch(arguments, mode));
}

Outcome ToolTest::Pack(const std::vector<std::string>& arguments) {
  Launch run;
  run.program = PackProgram();
  for (const std::string& word : arguments) run.arguments.push_back(CommandLineWord(word));
  run.utf8 = true;
  return RunIn(run);
}

Outcome ToolTest::Check(const std::vector<std::string>& files) {
  Launch run;
  run.program = CheckProgram();
  for (const std::string& file : files) run.arguments.push_back(CommandLineWord(file));
  run.utf8 = true;
  return RunIn(run);
}

std::unique_ptr<StartedProgram> ToolTest::StartUntilARunHangs(const std::vector<std::string>& arguments,
                                                              const std::string& mode, std::string* pid) {
  const std::string pid_file = Path("hanging.pid");
  // An id left by an earlier run would end the wait below at once.
  std::filesystem::remove(pid_file);
  Launch run = ToolLaunch(arguments, mode);
  run.environment.push_back({"TERVALO_STAND_IN_PID", NativePath(pid_file)});
  auto started = std::make_unique<StartedProgram>(run);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until the file holds text, for at most 60 seconds. After that `*pid` is empty, which the
  // caller has to check. The caller must also see that the program ends, for the destructor of
  // StartedProgram waits for it without limit.
  while ((*pid = Read(pid_file)).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return started;
}

std::vector<std::string> ToolTest::Names(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code ignored;
  // With an error code given, a missing folder yields an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory_ / folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ToolTest::Read(const std::string& path) const {
  // A file that cannot be opened reads as empty text, which StartUntilARunHangs relies on while
  // the id is not yet written.
  std::ifstream in(std::filesystem::path(path).is_absolute() ? std::filesystem::path(path) : directory_ / path,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ToolTest::ExpectDistinctValidFiles(const std::string& folder, const std::vector<std::string>& names) const {
  std::set<std::string> contents;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string bytes = Read(folder + "/" + name);
    EXPECT_EQ(test_file::Check(bytes), std::nullopt) << bytes;
    // insert reports false for contents already in the set, so the later file of an equal pair is
    // the one named in the failure.
    EXPECT_TRUE(contents.insert(bytes).second) << "a second file holds " << bytes;
  }
}

std::vector<std::string> ToolTest::Debris(const std::string& folder) const {
  std::vector<std::string> debris;
  for (const std::string& name : Names(folder)) {
    // The lock file ".tervalo-prepare.lock" counts as debris, while names that begin with
    // ".tervalo-prepare-rejected-" do not.
    if (name.rfind(".tervalo-prepare", 0) == 0 && name.rfind(".tervalo-prepare-rejected-", 0) != 0) {
      debris.push_back(name);
    }
  }
  return debris;
}

void ToolTest::MakeSet(int count, const std::string& folder, const std::string& manifest) {
  const Outcome made = Prepare({"-q", "-m", manifest, std::to_string(count), folder});
  ASSERT_EQ(made.status, 0) << made.err;
}

void ToolTest::ExpectVerified(const std::string& manifest, const std::string& folder, size_t count) {
  const std::vector<std::string> rows = Lines(Read(manifest));
  // One row is the heading, so 20 tests need 21 rows.
  ASSERT_EQ(rows.size(), count + 1) << Read(manifest);
  // A row that ends in a tab has an empty last column, the tick.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_NE(rows[i].back(), '\t') << "no tick: " << rows[i];
  const Outcome verified = Prepare({"--verify", manifest, folder});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

void ToolTest::ExpectOddFilesRefused(const std::vector<OddFile>& cases) {
  // The cases share one test directory, so each setup starts from what the cases before it left.
  for (const OddFile& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    const Outcome outcome = c.stand_in.empty() ? Prepare(c.words) : PrepareWithStandIn(c.stand_in, c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err + outcome.out, ::testing::HasSubstr(c.said));
    // In "out" the lock file may stay, but no other debris; in "gen" not even that. A folder that
    // does not exist passes, since Names gives an empty list for it.
    for (const std::string& name : Debris("out")) EXPECT_EQ(name, ".tervalo-prepare.lock");
    EXPECT_TRUE(Debris("gen").empty());
  }
}
