// tervalo-run on a set made by tervalo-prepare, with the solutions of
// tests/programs/solution_probe.cpp: the answers made, the table and the
// status of a judging, the answers' record in the manifest, and the
// misuses that stop it before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The line of `text` that begins with `start`, with the lines it was
// wrapped into (indented) joined again, or empty.
std::string LineStarting(const std::string& text, const std::string& start) {
  std::string found;
  // True from the line that begins with the start until the first line that is no continuation of
  // it.
  bool in = false;
  for (const std::string& line : Lines(text)) {
    // A continuation is indented by four spaces. Dropping three keeps one as the space between
    // words: "wa: WA on 1" followed by "    22" gives "wa: WA on 1 22".
    if (in && line.rfind("    ", 0) == 0) {
      found += line.substr(3);
      continue;
    }
    // The first line without that indent ends the search, so a later line with the same start is
    // never joined to the first.
    if (in) break;
    in = line.rfind(start, 0) == 0;
    // The start must stand at the very beginning of the line. That is why the tests pass the name
    // with its colon: "re:" does not find "correct:", and "wa:" does not find "wa-all-200:".
    if (in) found = line;
  }
  return found;
}

// The set is 23 tests, so a first run with --answers makes 23 answers and a second one makes none.
// Both runs end with no scratch folder left.
TEST_F(RunToolTest, AnswersAreMadeBesideTheInputsAndRecordedInTheManifest) {
  MakeTestSet(false);
  const Outcome made = RunTool({"-m", "set.tsv", "--answers", Solution("correct"), "tests"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.err, HasSubstr("23 answers made"));
  EXPECT_EQ(Read("tests/21.ans"), "NO\n");  // N = 1: one apple has no halves
  const std::vector<std::string> rows = Lines(Read("set.tsv"));
  // One row of column names and 23 of tests. The check is an ASSERT because rows 0 and 1 are read
  // by index right after it.
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\tanswer_sha256\tinput_sha256");
  EXPECT_THAT(rows[1], HasSubstr("\t01.ans\t"));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());

  // Once more: every answer the same, nothing touched.
  const auto before = std::filesystem::last_write_time(Path("tests/05.ans"));
  const Outcome again = RunTool({"-m", "set.tsv", "--answers", Solution("correct"), "tests"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.err, HasSubstr("0 answers made, 23 the same as before"));
  // An answer written again with the same bytes could not be told by its contents; the time of its
  // last change tells it.
  EXPECT_EQ(std::filesystem::last_write_time(Path("tests/05.ans")), before);
}

// What the setter added to the manifest stays where it was when the
// answers are recorded: comments, and a column of another name.
TEST_F(RunToolTest, TheAnswersRecordKeepsTheManifestsCommentsAndOtherColumns) {
  MakeTestSet(false);
  std::vector<std::string> lines = Lines(Read("set.tsv"));
  // The new column goes last, after every column the tool knows, and every row below gets a field
  // for it so that rows and names stay equal in length.
  std::string edited = lines[0] + "\tnote\n";
  for (size_t i = 1; i < lines.size(); ++i) {
    // At i == 2 the comment lands between the rows of 01.in and 02.in, so it has a place among the
    // rows to keep.
    if (i == 2) edited += "# by hand\n";
    edited += lines[i] + "\t" + (i == 1 ? "mine" : "") + "\n";
  }
  WriteFile("set.tsv", edited + "# the end\n");
  const Outcome made = RunTool({"-q", "-m", "set.tsv", "--answers", Solution("correct"), "tests"});
  ASSERT_EQ(made.status, 0) << made.err;
  lines = Lines(Read("set.tsv"));
  // 24 rows and two comments. "# by hand" stays at index 2, which moves 02.in to index 3, and "#
  // the end" is the last at index 25.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\tanswer_sha256\tinput_sha256\tnote");
  EXPECT_THAT(lines[1], ::testing::EndsWith("\tmine"));
  EXPECT_EQ(lines[2], "# by hand");
  EXPECT_THAT(lines[3], ::testing::StartsWith("02.in\t"));
  EXPECT_EQ(lines[25], "# the end");
  // The manifest must also still be readable: judging by it has to get past the comments and the
  // added column, and find the recorded digests right.
  const Outcome judged = RunTool({"-q", "-m", "set.tsv", "tests", Solution("correct")});
  EXPECT_EQ(judged.status, 0) << judged.err;
}

TEST_F(RunToolTest, ADifferingAnswerIsReplacedOnlyWithForce) {
  MakeTestSet();
  // The answers come from the correct solution, and wa differs from it on test 22: NO there, YES
  // from wa. Without -f the run ends with status 1 and the old answer stays.
  const Outcome refused = RunTool({"-m", "set.tsv", "--answers", Solution("wa"), "tests"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("differs from the output of wa (--force replaces it)"));
  EXPECT_EQ(Read("tests/22.ans"), "NO\n");  // still the correct answer

  const Outcome forced = RunTool({"-q", "-m", "set.tsv", "-f", "--answers", Solution("wa"), "tests"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Read("tests/22.ans"), "YES\n");
  // The manifest records the new answers: judging by them, wa is right.
  const Outcome judged = RunTool({"-q", "-m", "set.tsv", "tests", Solution("wa")});
  EXPECT_EQ(judged.status, 0) << judged.err;
}

// One run over eight solutions, each with the verdict expected of it after "=". A solution given
// without one is expected to be AC. Status 0 means that every expectation was met, failures
// included.
TEST_F(RunToolTest, JudgingGivesATableOfVerdictsAndWhetherEachExpectationIsMet) {
  MakeTestSet();
  // FAIL names no single verdict: wa meets it with its wrong answers, while the others each name
  // the verdict they must get.
  const Outcome judged = RunTool({"-m", "set.tsv", "--output-limit", "1", "tests", Solution("correct"),
                                  Solution("spaced"), Solution("wa-all-200") + "=WA", Solution("wa") + "=FAIL",
                                  Solution("re") + "=RE", Solution("exit3") + "=RE", Solution("noout") + "=NOOUT",
                                  Solution("flood") + "=OLE", "--table", "verdicts.tsv", "--report", "report.html"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_EQ(LineStarting(judged.out, "correct:"), "correct: AC on every test, expected AC: met");
  EXPECT_EQ(LineStarting(judged.out, "spaced:"), "spaced: AC on every test, expected AC: met");
  EXPECT_EQ(LineStarting(judged.out, "wa-all-200:"), "wa-all-200: WA on 22, expected WA: met");
  EXPECT_THAT(LineStarting(judged.out, "re:"), HasSubstr("expected RE: met"));
  EXPECT_THAT(LineStarting(judged.out, "exit3:"), HasSubstr("(status 3)"));
  EXPECT_THAT(LineStarting(judged.out, "noout:"), HasSubstr("NOOUT (no TERVALO.OUT) on 1 2"));
  // The space after "1 2" shows that the list of tests goes on, so more than the first two are
  // OLE.
  EXPECT_THAT(LineStarting(judged.out, "flood:"), HasSubstr("flood: OLE on 1 2 "));
  EXPECT_THAT(judged.out, HasSubstr("(greedy"));
  // Long lists of tests are wrapped to 80 columns, which is why the checks above go through
  // LineStarting and not through the raw text.
  for (const std::string& line : Lines(judged.out)) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_THAT(judged.out, Not(HasSubstr("\x1b[")));  // no colour but on a terminal
  // The row of column names and one row for each test of each solution: 1 + 23 * 8 = 185 lines.
  EXPECT_EQ(Lines(Read("verdicts.tsv")).size(), 1 + 23 * 8u);
  EXPECT_THAT(Read("report.html"), HasSubstr("data-verdict=\"OLE\""));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, AnUnmetExpectationOrAChangedSetGivesStatusOne) {
  MakeTestSet();
  // Both ways to miss an expectation: a right solution expected to fail, and a wrong one that is
  // expected to be AC because nothing else was said.
  const Outcome passes = RunTool({"tests", Solution("correct") + "=WA", Solution("wa")});
  EXPECT_EQ(passes.status, 1);
  EXPECT_EQ(LineStarting(passes.out, "correct:"), "correct: AC on every test, expected WA: not met");
  EXPECT_THAT(LineStarting(passes.out, "wa:"), HasSubstr("expected AC: not met"));

  // Exact comparison: the spaced answers are wrong.
  const Outcome exact = RunTool({"-q", "--exact", "tests", Solution("spaced") + "=WA"});
  EXPECT_EQ(exact.status, 0) << exact.err;

  // The solution learns from its environment which file of the set to change. The change alone
  // must give status 1, and -q does not silence the message that names the file and the solution.
  const Outcome changed = RunTool({"-q", "tests", Solution("changes-set")},
                                  {{"TERVALO_SOLUTION_VICTIM", NativePath(Path("tests/07.ans"))}});
  EXPECT_EQ(changed.status, 1);
  EXPECT_THAT(changed.err, HasSubstr("07.ans was changed while changes-set ran"));
}

TEST_F(RunToolTest, AStaleOrHandEditedAnswerStopsTheJudgingNamingAnswers) {
  MakeTestSet();
  // The set has to hold a recorded digest for this answer, so that an edit by hand is told from
  // the answer that was made.
  WriteFile("tests/04.ans", "NO\n");
  const Outcome edited = RunTool({"-m", "set.tsv", "tests", Solution("correct")});
  EXPECT_EQ(edited.status, 2);
  EXPECT_THAT(edited.err, HasSubstr("04.ans is not the one that set.tsv records"));
  EXPECT_THAT(edited.err, HasSubstr("--answers"));
  // The edited 04.ans differs from the solution's output, so -f is needed to put it back. With the
  // set whole again, the next refusal can only come from 05.in.
  ASSERT_EQ(RunTool({"-q", "-m", "set.tsv", "-f", "--answers", Solution("correct"), "tests"}).status, 0);
  // The bytes of another test are a valid input, so the form of the file gives nothing away; only
  // its recorded digest shows the change.
  WriteFile("tests/05.in", Read("tests/06.in"));
  const Outcome stale = RunTool({"-m", "set.tsv", "tests", Solution("correct")});
  EXPECT_EQ(stale.status, 2);
  EXPECT_THAT(stale.err, HasSubstr("05.in changed since its answer was made"));
  std::filesystem::remove(Path("tests/09.ans"));
  // No manifest is named here: the missing answer has to be noticed from the folder itself.
  const Outcome missing = RunTool({"tests", Solution("correct")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("09.in has no answer"));
}

TEST_F(RunToolTest, MisusesStopBeforeAnythingRuns) {
  MakeTestSet();
  std::filesystem::create_directories(Path("empty"));
  std::filesystem::create_directories(Path("bad"));
  // Offsets count from 0: "1", "\r" and "\n" are 0 to 2, and the "1" of 150 at 3 could still begin
  // 100. The "5" at 4 is the first byte that fits no test, and the message must name it.
  WriteFile("bad/01.in", "1\r\n150 ");
  const std::string correct = Solution("correct");
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"tests", correct + "=OK"}, "unknown verdict \"OK\""},
      {{"tests", correct + "=AC,WA"}, "AC is expected alone"},
      {{"tests", correct + "=CF"}, "CF is the checker's failure"},
      {{"tests", correct, "other/correct"}, "two solutions named correct"},
      {{"tests", "solutions/missing"}, "cannot run the solution solutions/missing"},
      {{"tests", "solutions"}, "it is a folder"},
      {{"empty", correct}, "no tests in empty"},
      {{"bad", correct}, "01.in is not a test file: byte offset 4"},
      {{"tests"}, "no SOLUTION to run"},
      {{"-f", "tests", correct}, "--force replaces answers, with --answers only"},
      {{"--answers", correct, "--exact", "tests"}, "takes no --exact"},
      {{"-t", "0", "tests", correct}, "--time-limit must be seconds"},
      {{"-j", "64", "tests", correct}, "--jobs must be a whole number from 1 to 63"},
      {{"--answer-name", "#.in", "tests", correct}, "the answers' names would be the inputs' names"},
      {{"--bogus", "tests", correct}, "unknown option --bogus"},
      // The results never go over a file of the set, nor where one would be.
      {{"-m", "set.tsv", "--table", "tests/01.in", "tests", correct}, "--table tests/01.in is the test "},
      {{"-m", "set.tsv", "--report", "./set.tsv", "tests", correct}, "--report ./set.tsv is the set's manifest"},
      {{"--table", "tests/../tests/02.ans", "tests", correct}, "--table tests/../tests/02.ans is the answer "},
      {{"--report", "tests/99.in", "tests", correct}, "--report tests/99.in has the form of the names of the set's"},
      {{"--table", "same", "--report", "./same", "tests", correct}, "--table and --report name one file: same"},
  };
  // Several cases aim --table or --report at files of the set. Their bytes are kept from before
  // the loop, so the comparison after it covers all the cases at once.
  const std::string input = Read("tests/01.in");
  const std::string manifest = Read("set.tsv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const Outcome outcome = RunTool(c.words);
    // Misuse has a status of its own: 2, where a judging with an unmet expectation gives 1.
    // Standard output stays empty since no judging began.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr(c.said));
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(Read("tests/01.in"), input);
  EXPECT_EQ(Read("set.tsv"), manifest);
  // 99.in is no test of the set, but a report under that name would be taken for one by the next
  // run.
  EXPECT_FALSE(std::filesystem::exists(Path("tests/99.in")));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
  const Outcome help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tervalo-run"));
}

// Two solutions that never end in time share a run with two that damage what they were given. The
// latter must still be AC on every test, so no run may depend on what another did to its input or
// streams.
TEST_F(RunToolTest, SolutionsThatMisbehaveLeaveTheNextRunClean) {
  MakeTestSet();
  // A tenth of a second of CPU time, or under qemu-user, which takes more
  // than that to start a program, two seconds.
  const std::string limit = Emulator().empty() ? "0.1" : "2";
  const Outcome judged = RunTool({"-t", limit, "tests", Solution("forever") + "=TLE", Solution("sleeper") + "=TLE",
                                  Solution("deletes-input"), Solution("closes-streams")});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  EXPECT_THAT(judged.out, HasSubstr("deletes-input: AC on every test"));
  EXPECT_THAT(judged.out, HasSubstr("closes-streams: AC on every test"));
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, NamesOfAnotherFormAndAnswersOfAnother) {
  // The "#" stands for the test's number in both patterns, so the answer to case07.txt is 07.a. No
  // manifest is used, and the judging has to be given both patterns again.
  ASSERT_EQ(Prepare({"-q", "--from-tick", "7000", "-n", "case#.txt", "12", "tests"}).status, 0);
  ASSERT_EQ(
      RunTool({"-q", "-n", "case#.txt", "--answer-name", "#.a", "--answers", Solution("correct"), "tests"}).status, 0);
  EXPECT_EQ(Read("tests/07.a").empty(), false);
  const Outcome judged = RunTool({"-n", "case#.txt", "--answer-name", "#.a", "tests", Solution("correct")});
  EXPECT_EQ(judged.status, 0) << judged.err;
}

// The fields of the rows of the table that --table wrote for `solution`,
// by column name.
std::vector<std::map<std::string, std::string>> TableRows(const std::string& tsv, const std::string& solution) {
  const std::vector<std::string> lines = Lines(tsv);
  const auto split = [](const std::string& line) {
    // Starting with one empty field keeps empty columns in place: "a\t\tb" gives "a", "" and "b",
    // and a tab at the end gives a last empty field. The note column relies on it, being empty for
    // many runs.
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back().push_back(c);
      }
    }
    return fields;
  };
  const std::vector<std::string> names = split(lines.at(0));
  std::vector<std::map<std::string, std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = split(lines[i]);
    std::map<std::string, std::string> row;
    // A row shorter than the names just lacks the later columns, and a test that reads one with
    // at() fails instead of seeing an empty value.
    for (size_t f = 0; f < names.size() && f < fields.size(); ++f) row[names[f]] = fields[f];
    if (row["solution"] == solution) rows.push_back(row);
  }
  return rows;
}

// The time limit is the CPU time of a run, held to its fraction; on the
// clock a run has twice that and a second.
TEST_F(RunToolTest, TheTimeLimitIsCpuTimeAndTwiceThatAndASecondOnTheClock) {
  MakeTestSet();
  std::filesystem::create_directories(Path("few"));
  // Three tests keep this short: at a limit of 0.2 s, sleeper holds each run for 2 * 0.2 + 1 = 1.4
  // s, about 4 s of runs here against 32 s for all 23.
  for (const std::string name : {"01.in", "01.ans", "02.in", "02.ans", "03.in", "03.ans"}) {
    WriteFile("few/" + name, Read("tests/" + name));
  }
  const Outcome judged = RunTool({"-t", "0.2", "-j", "2", "--table", "times.tsv", "few", Solution("forever") + "=TLE",
                                  Solution("sleeper") + "=TLE"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  const std::string why_no_account = WhyNoAccountOfRuns();
  for (const auto& row : TableRows(Read("times.tsv"), "sleeper")) {
    // A sleeping process uses next to no CPU time, so the limit on the clock is what has to end
    // it.
    EXPECT_EQ(row.at("note"), "stopped on the clock");
    // Wine's times of a process begin late; under qemu-user no time is asserted.
    if (Emulator().empty() && why_no_account.empty()) {
      // The limit on the clock is 1400 ms; 50 ms are allowed for differences in measuring.
      EXPECT_GE(std::stoi(row.at("wall_ms")), 1350);
    }
  }
  if (!why_no_account.empty()) GTEST_SKIP() << why_no_account << ": a run's CPU time goes unseen";
  for (const auto& row : TableRows(Read("times.tsv"), "forever")) {
    EXPECT_EQ(row.at("verdict"), "TLE");
    // A machine too busy to give it its CPU time stops it on the clock.
    if (!Emulator().empty() || row.at("note") == "stopped on the clock") continue;
    EXPECT_EQ(row.at("note"), "");
    // The run may not be stopped before its 200 ms of CPU time are used up.
    EXPECT_GE(std::stoi(row.at("cpu_ms")), 200);
    EXPECT_LT(std::stoi(row.at("cpu_ms")), 1000);  // well before the system's whole seconds
  }
}

TEST_F(RunToolTest, OutputPastItsLimitIsOleOnStandardOutputOrInItsFile) {
  MakeTestSet();
  // Either verdict meets an expectation of two joined by a comma: a flood of standard output may
  // reach the time limit before the output limit.
  std::vector<std::string> words = {"--output-limit", "1", "tests", Solution("stdout-flood") + "=TLE,OLE"};
#ifndef _WIN32
  words.push_back(Solution("file-flood") + "=OLE");
#endif
  const Outcome judged = RunTool(words);
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
#ifdef _WIN32
  // Windows holds no size of a file: the tool looks at TERVALO.OUT's while
  // it waits for its runs. One run at a time, with time enough for Wine's
  // slow start of a process, so that only that look can stop it.
  std::filesystem::create_directories(Path("few"));
  for (const std::string name : {"01.in", "01.ans", "02.in", "02.ans", "03.in", "03.ans"}) {
    WriteFile("few/" + name, Read("tests/" + name));
  }
  const Outcome file = RunTool({"--output-limit", "1", "-j", "1", "-t", "5", "few", Solution("file-flood") + "=OLE"});
  EXPECT_EQ(file.status, 0) << file.out << file.err;
#endif
  EXPECT_THAT(Scratch(), ::testing::IsEmpty());
}

TEST_F(RunToolTest, MemoryPastItsLimitIsMle) {
  if (const std::string why = WhyNoAccountOfRuns(); !why.empty()) GTEST_SKIP() << why;
  MakeTestSet();
  const Outcome judged =
      RunTool({"--memory-limit", "64", "--table", "memory.tsv", "tests", Solution("memory-hog") + "=MLE"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  for (const auto& row : TableRows(Read("memory.tsv"), "memory-hog")) {
    // The limit is given in MiB and the table is in KiB: the peak must lie above 64 * 1024 =
    // 65536, so the table shows the reason for the verdict.
    EXPECT_GT(std::stoi(row.at("peak_kib")), 64 * 1024);
  }
}

TEST_F(RunToolTest, StandardInputAndOutputWithStdio) {
  MakeTestSet();
  // NOOUT is expected with --stdio too, so the verdict is not tied to a missing TERVALO.OUT.
  const Outcome judged = RunTool({"--stdio", "tests", Solution("stdio"), Solution("noout") + "=NOOUT"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
}

// The words after -- reach every solution as they are.
TEST_F(RunToolTest, TheWordsAfterTheDashesAreEachSolutionsArguments) {
  MakeTestSet();
  const std::string arguments = Solution("arguments");
  // The solution is AC only when it gets exactly "-x" and "a b". The tool must not read -x as an
  // option of its own, nor split the second word at its space; the next two calls show that split
  // or absent words give WA.
  EXPECT_EQ(RunTool({"-q", "tests", arguments, "--", "-x", "a b"}).status, 0);
  EXPECT_EQ(RunTool({"-q", "tests", arguments + "=WA", "--", "-x", "a", "b"}).status, 0);
  EXPECT_EQ(RunTool({"-q", "tests", arguments + "=WA"}).status, 0);
}

TEST_F(RunToolTest, ACheckerJudgesAndACrashingOneIsItsOwnFailure) {
  MakeTestSet();
  // The checker decides in place of the comparison, and has to tell a differently spaced answer
  // from a wrong one.
  const Outcome judged =
      RunTool({"--checker", Solution("checker"), "tests", Solution("spaced"), Solution("wa") + "=WA"});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  const Outcome crashed = RunTool({"--checker", Solution("checker-crash"), "tests", Solution("correct")});
  // A crash of the checker gives status 1 even though the solution is correct, and the message
  // blames the checker.
  EXPECT_EQ(crashed.status, 1);
  EXPECT_THAT(crashed.err, HasSubstr("the checker failed"));
}

}  // namespace
