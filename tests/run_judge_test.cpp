// The judging loop on a runner of the test's own, which "runs" a request
// by writing what the case asks into the run's folder: the job slots kept
// busy and never passed, the output read from TERVALO.OUT or standard
// output, the checker's run and its arguments, and a solution that cannot
// start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tools/os/path.h"
#include "tools/run/judge.h"

namespace {

using run::RunOutcome;
using run::Verdict;

// Ends each run at once with what `act` makes of its request.
class FakeRunner : public run::Runner {
 public:
  FakeRunner(int slots, std::function<RunOutcome(const run::RunRequest&)> act) : slots_(slots), act_(std::move(act)) {}
  int Slots() const override { return slots_; }
  int Running() const override { return static_cast<int>(running_.size()); }
  // Runs the request on the spot through act_ and queues the outcome. The run still counts as
  // running until Wait hands it over, so the slots fill up as they would with real processes.
  void Start(uint64_t id, const run::RunRequest& request) override {
    // Fails the test when the judging starts a run with no slot free.
    EXPECT_LT(Running(), Slots());
    requests.push_back(request);
    running_.push_back({id, act_(request)});
    most = std::max(most, Running());
  }
  // Gives the runs back in the order they were started, one a call, and frees the slot; nullopt
  // when none is left to wait for.
  std::optional<Finished> Wait() override {
    if (running_.empty()) return std::nullopt;
    Finished finished = running_.front();
    running_.pop_front();
    return finished;
  }
  // Every request in starting order, the checker's included, for the tests to count.
  std::vector<run::RunRequest> requests;
  // The highest number of runs held at once.
  int most = 0;

 private:
  const int slots_;
  std::function<RunOutcome(const run::RunRequest&)> act_;
  std::deque<Finished> running_;
};

RunOutcome Exited(int status) {
  RunOutcome outcome;
  outcome.end = RunOutcome::End::kExited;
  outcome.status = status;
  outcome.wall_ms = 5;
  return outcome;
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the fake run is reported as ended.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class JudgeTest : public ::testing::Test {
 protected:
  // Three tests whose right answer is NO, and two solutions, a and b, so that a full judging makes
  // six runs. A test changes options_ before it calls Judge.
  void SetUp() override {
    for (int t = 1; t <= 3; ++t) {
      run::Test test;
      test.number = t;
      test.name = "0" + std::to_string(t) + ".in";
      test.input = "tests/" + test.name;
      test.answer = "tests/0" + std::to_string(t) + ".ans";
      // Test 2 alone has "200 " in its input, which lets a fake solution behave differently on it
      // by reading the input.
      test.input_bytes = "1\r\n" + std::string(t == 2 ? "200 " : "100 ");
      list_.tests.push_back(test);
    }
    answers_ = {"NO\n", "NO\n", "NO\n"};
    options_.solutions = {{"/bin/a", "a", {}}, {"/bin/b", "b", {}}};
    std::string error;
    ASSERT_TRUE(folders_.Make(&error)) << error;
  }

  run::Judged Judge(FakeRunner& runner) {
    // The answers and the known files go by test index, so both hold three entries, as list_ does.
    return run::Judge(options_, list_, answers_, std::vector<run::KnownFile>(3), runner, folders_);
  }

  run::Options options_;
  run::TestList list_;
  std::vector<std::string> answers_;
  run::RunFolders folders_;
};

TEST_F(JudgeTest, EveryRunInItsOwnFolderWithinTheSlots) {
  std::set<std::string> folders;
  FakeRunner runner(2, [&](const run::RunRequest& request) {
    // A set, so a folder used twice would leave fewer than six entries.
    folders.insert(request.folder);
    // Read while the run starts: the input must already be in the folder by then.
    std::ifstream in(tool_os::JoinPath(request.folder, "TERVALO.INP"), std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Solution a writes NO everywhere; b writes YES except on test 2, so b is wrong on test 1 and
    // right on test 2. The missing newline does not matter to the comparison by tokens.
    Write(tool_os::JoinPath(request.folder, "TERVALO.OUT"),
          request.program == "/bin/a" || input.find("200") != std::string::npos ? "NO" : "YES");
    EXPECT_TRUE(request.input.empty());
    // Standard output is kept beside the run's folder, not in it, where the program could meet it
    // as a file of its own.
    EXPECT_EQ(request.output, request.folder + ".out");
    return Exited(0);
  });
  const run::Judged judged = Judge(runner);
  EXPECT_EQ(judged.error, "");
  EXPECT_EQ(runner.requests.size(), 6u);
  EXPECT_EQ(folders.size(), 6u);
  // Equal to the slots, not merely within them: a judging that ran one at a time would fail here.
  EXPECT_EQ(runner.most, 2);
  // Solution first, then test, both counted from 0.
  const auto verdict = [&](size_t s, size_t t) { return judged.results.cells[s][t].verdict; };
  EXPECT_EQ(verdict(0, 0), Verdict::kAC);
  EXPECT_EQ(verdict(1, 0), Verdict::kWA);
  EXPECT_EQ(verdict(1, 1), Verdict::kAC);
  EXPECT_EQ(judged.results.cells[1][0].wall_ms, 5);
  // Once Judge returns, the run folders and their outputs have been removed.
  EXPECT_TRUE(std::filesystem::is_empty(folders_.Scratch()));
}

// A process that a run left is noted whatever else its cell says.
TEST_F(JudgeTest, AProcessARunLeftIsNotedBesideTheVerdictsOwnNote) {
  FakeRunner runner(1, [&](const run::RunRequest& request) {
    // Solution a writes no file, so its cell already has a note and the one on the process is
    // joined to it with a semicolon. Solution b is accepted, and its cell holds that note alone.
    if (request.program == "/bin/b") Write(tool_os::JoinPath(request.folder, "TERVALO.OUT"), "NO\n");
    RunOutcome outcome = Exited(0);
    outcome.left_processes = true;
    return outcome;
  });
  const run::Judged judged = Judge(runner);
  EXPECT_EQ(judged.results.cells[0][0].verdict, Verdict::kNOOUT);
  EXPECT_EQ(judged.results.cells[0][0].note, "no TERVALO.OUT; it left a process running, which was stopped");
  EXPECT_EQ(judged.results.cells[1][0].verdict, Verdict::kAC);
  EXPECT_EQ(judged.results.cells[1][0].note, "it left a process running, which was stopped");
}

TEST_F(JudgeTest, StandardOutputWithStdio) {
  options_.stdio = true;
  FakeRunner runner(3, [&](const run::RunRequest& request) {
    EXPECT_EQ(request.input, tool_os::JoinPath(request.folder, "TERVALO.INP"));
    if (request.program == "/bin/a") Write(request.output, "NO\n");
    // An empty file, not a missing one: with stdio it still counts as no output.
    if (request.program == "/bin/b") Write(request.output, "");
    return Exited(0);
  });
  const run::Judged judged = Judge(runner);
  EXPECT_EQ(judged.results.cells[0][2].verdict, Verdict::kAC);
  EXPECT_EQ(judged.results.cells[1][2].verdict, Verdict::kNOOUT);
  EXPECT_EQ(judged.results.cells[1][2].note, "nothing on standard output");
}

TEST_F(JudgeTest, TheCheckerRunsAfterTheSolutionWithInputOutputAndAnswer) {
  options_.comparison = run::Comparison::kChecker;
  options_.checker = "/bin/check";
  FakeRunner runner(1, [&](const run::RunRequest& request) {
    // The checker goes through the same runner as the solutions, so the program's path tells the
    // two kinds of run apart.
    if (request.program != "/bin/check") {
      Write(tool_os::JoinPath(request.folder, "TERVALO.OUT"), "whatever");
      // Solution b ends with status 4 on every test, which makes each of its runs RE and leaves
      // nothing to check.
      return Exited(request.program == "/bin/b" ? 4 : 0);
    }
    EXPECT_EQ(request.arguments.size(), 3u);
    // The checker runs in the scratch folder itself, and reads the solution's output through the
    // path in its arguments.
    EXPECT_EQ(request.folder, folders_.Scratch());
    EXPECT_EQ(request.limits.cpu_ms, 10000);
    EXPECT_THAT(request.arguments[0], ::testing::EndsWith(".in"));
    EXPECT_THAT(request.arguments[1], ::testing::EndsWith("TERVALO.OUT"));
    EXPECT_THAT(request.arguments[2], ::testing::EndsWith(".ans"));
    // Status 1 is the checker's way to say wrong, hence WA on test 1; a status such as 7, on test
    // 2, is a failure of the checker and gives CF.
    return Exited(request.arguments[0].find("02.in") != std::string::npos ? 7 : 1);
  });
  const run::Judged judged = Judge(runner);
  EXPECT_EQ(judged.results.cells[0][0].verdict, Verdict::kWA);
  EXPECT_EQ(judged.results.cells[0][1].verdict, Verdict::kCF);
  EXPECT_EQ(judged.results.cells[0][1].note, "the checker ended with status 7");
  EXPECT_EQ(judged.results.cells[1][0].verdict, Verdict::kRE);  // no checker for a run that failed
  // Six runs of the solutions, and three of the checker for solution a.
  EXPECT_EQ(runner.requests.size(), 6u + 3u);
}

TEST_F(JudgeTest, OutputPastTheLimitAndAnOutputThatIsNoFile) {
  options_.limits.output_bytes = 4;
  FakeRunner runner(2, [&](const run::RunRequest& request) {
    const std::string out = tool_os::JoinPath(request.folder, "TERVALO.OUT");
    // Six bytes against a limit of four. Its one token matches the answer, so the verdict shows
    // that the limit comes before the comparison.
    if (request.program == "/bin/a") Write(out, "NO   \n");
    // The name exists but is a directory, which must be told apart from a missing file in the
    // note.
    if (request.program == "/bin/b") std::filesystem::create_directory(out);
    return Exited(0);
  });
  const run::Judged judged = Judge(runner);
  EXPECT_EQ(judged.results.cells[0][0].verdict, Verdict::kOLE);
  EXPECT_EQ(judged.results.cells[1][0].verdict, Verdict::kNOOUT);
  EXPECT_EQ(judged.results.cells[1][0].note, "TERVALO.OUT is not a regular file");
}

TEST_F(JudgeTest, ASolutionThatCannotStartStopsTheJudging) {
  FakeRunner runner(1, [&](const run::RunRequest&) {
    RunOutcome outcome;
    // An error in the outcome means that the program never ran, which is no verdict on it: the
    // judging ends after this first request instead of repeating it for the other five.
    outcome.error = "no such program";
    return outcome;
  });
  const run::Judged judged = Judge(runner);
  EXPECT_EQ(judged.error, "cannot run the solution /bin/a: no such program");
  EXPECT_EQ(runner.requests.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folders_.Scratch()));
}

// The folders handed to be removed beside the runs: each removed, or, when
// one stays, told with its key once they are waited for.
TEST(RunFoldersTest, AFolderThatCannotBeRemovedIsToldWithItsKey) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's mode keeps nothing out of it on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root removes from a folder of mode 0; the unprivileged pass runs this";
  run::RunFolders folders;
  std::string error;
  ASSERT_TRUE(folders.Make(&error)) << error;
  const std::string locked = tool_os::JoinPath(folders.Scratch(), "locked");
  std::filesystem::create_directories(tool_os::FsPath(tool_os::JoinPath(locked, "run")));
  // Removing "run" needs write and search permission on its parent, so mode 0 on "locked" makes
  // that removal fail.
  std::filesystem::permissions(tool_os::FsPath(locked), std::filesystem::perms::none);
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) made.push_back(folders.MakeRunFolder("1\r\n100 ", &error));
  // The third argument names the output file kept beside the folder, to be removed with it.
  folders.RemoveLater(0, made[0], made[0] + ".out");
  // Queued between the others, so that a failure here would show if it stopped the removals after
  // it.
  folders.RemoveLater(7, tool_os::JoinPath(locked, "run"));
  folders.RemoveLater(1, made[1]);
  folders.RemoveLater(2, made[2]);
  // Waits for the removals handed over so far and returns a key and a message for each that
  // failed.
  const std::vector<std::pair<size_t, std::string> > stayed = folders.Removed();
  // Restored before the first check, since a failing ASSERT leaves the test at once and would
  // leave a folder that cannot be cleared.
  std::filesystem::permissions(tool_os::FsPath(locked), std::filesystem::perms::owner_all);
  ASSERT_EQ(stayed.size(), 1u);
  EXPECT_EQ(stayed[0].first, 7u);
  EXPECT_THAT(stayed[0].second, ::testing::HasSubstr("cannot remove " + tool_os::JoinPath(locked, "run")));
  for (const std::string& folder : made) EXPECT_FALSE(std::filesystem::exists(tool_os::FsPath(folder))) << folder;
  // A failure is told once; a second call has nothing left to report.
  EXPECT_THAT(folders.Removed(), ::testing::IsEmpty());
#endif
}

}  // namespace
