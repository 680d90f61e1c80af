// The tools on the real programs: tervalo-prepare with the
// real generator or a stand-in, and the checker's command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/tool_fixture.h"
#include "tools/prepare/manifest.h"
#include "tools/test_file/test_file.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Asks for more files than one clock reading could tell apart if each run took its seed from a
// coarse clock, so repeated files would show here. With -q a good batch leaves both streams empty.
TEST_F(ToolTest, TwoHundredFilesInATightLoopAreDistinctAndValid) {
  const Outcome outcome = Prepare({"-q", "200", "out"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
  const std::vector<std::string> names = Names("out");
  ASSERT_EQ(names.size(), 200u);  // no scratch folder, no lock left behind
  // The width of the numbers follows the count: 200 has three digits, so the first name is 001.in.
  // Smaller batches still get two digits, as in 01.in for a count of 5.
  EXPECT_EQ(names.front(), "001.in");
  EXPECT_EQ(names.back(), "200.in");
  ExpectDistinctValidFiles("out", names);
}

// Reads every row of the manifest back and checks it against the file it names, so that the counts
// on record are those of the bytes on disk and not only of each other.
TEST_F(ToolTest, ManifestAndSummaryDescribeTheSet) {
  const Outcome outcome = Prepare({"12", "out", "--manifest", "set.tsv", "--name", "case#.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("files written"));
  EXPECT_THAT(outcome.err, HasSubstr("only 200s"));
  // Not a terminal: no progress line.
  EXPECT_THAT(outcome.err, Not(HasSubstr("files/s")));
  const std::vector<std::string> lines = Lines(Read("set.tsv"));
  // One header line and 12 rows; the loop below starts at 1 to pass over the header.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "name\tN\thundreds\ttwo_hundreds\ttick");
  for (size_t i = 1; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string name;
    int n = 0, hundreds = 0, two_hundreds = 0;
    // Extraction splits at the tabs because they count as whitespace. The tick, the fifth column,
    // is left unread.
    row >> name >> n >> hundreds >> two_hundreds;
    EXPECT_EQ(name, "case" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    const std::string bytes = Read("out/" + name);
    // The count is the text before the first carriage return, so this compares the file's own
    // first line with column N.
    EXPECT_EQ(bytes.substr(0, bytes.find('\r')), std::to_string(n));
    EXPECT_EQ(hundreds + two_hundreds, n);
    // The size follows from N alone: its digits, two bytes for CR LF, and four for each "100 " or
    // "200 ". For N = 55 that is 2 + 2 + 220 = 224 bytes.
    EXPECT_EQ(static_cast<size_t>(2 + std::to_string(n).size() + 4 * n), bytes.size());
  }
}

TEST_F(ToolTest, ExistingFileStopsTheBatchBeforeAnythingRuns) {
  std::filesystem::create_directory(Path("out"));
  // The file in the way is the second of three. A tool that looked only when it came to write each
  // name would already have made 01.in, which the list of names below would show.
  WriteFile("out/02.in", "mine");
  const Outcome outcome = Prepare({"3", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("02.in exists; nothing was written"));
  EXPECT_EQ(Names("out"), std::vector<std::string>{"02.in"});
  EXPECT_EQ(Read("out/02.in"), "mine");
}

// A set of 12 is replaced by one of 5, so 01 to 05 are made anew and 06 to 12 must stay as they
// were, each named in a message. The broken 03.in lies in the replaced range and must come out
// valid.
TEST_F(ToolTest, ForceReplacesAndListsWhatAnOlderSetLeft) {
  ASSERT_EQ(Prepare({"-q", "12", "out"}).status, 0);
  WriteFile("out/03.in", "broken");
  std::vector<std::string> left;
  std::vector<std::string> old_bytes;
  // These are the numbers past the new count of 5. Their bytes are read before the second run,
  // since afterwards there would be nothing to compare with.
  for (int i = 6; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "%02d.in", i);
    left.push_back(name);
    old_bytes.push_back(Read("out/" + left.back()));
  }
  const Outcome outcome = Prepare({"--force", "5", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_THAT(outcome.err, HasSubstr(left[i] + " is left from another set"));
    EXPECT_EQ(Read("out/" + left[i]), old_bytes[i]) << left[i];
  }
  // 05.in is the last name of the new set, so this catches a range that starts one too early.
  EXPECT_THAT(outcome.err, Not(HasSubstr("05.in is left")));
  // Five replaced and seven left over make 12; a scratch folder or lock left behind would raise
  // the number.
  EXPECT_EQ(Names("out").size(), 12u);
  // The new set is distinct in itself; what the older set left is not part
  // of it, and may hold a file that one of the new ones also holds.
  ExpectDistinctValidFiles("out", {"01.in", "02.in", "03.in", "04.in", "05.in"});
}

// Two files are taken out of the middle of a set, so the first and the last show that the kept
// ones are not made again. The second half puts a broken file in the set and tries it without
// --force and then with it.
TEST_F(ToolTest, ResumeKeepsTheValidFilesAndMakesTheRest) {
  ASSERT_EQ(Prepare({"-q", "6", "out"}).status, 0);
  const std::string first = Read("out/01.in");
  const std::string last = Read("out/06.in");
  std::filesystem::remove(Path("out/02.in"));
  std::filesystem::remove(Path("out/05.in"));
  const Outcome resumed = Prepare({"--resume", "6", "out"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_THAT(resumed.err, HasSubstr("files kept"));
  EXPECT_EQ(Read("out/01.in"), first);
  EXPECT_EQ(Read("out/06.in"), last);
  ExpectDistinctValidFiles("out", Names("out"));
  EXPECT_EQ(Names("out").size(), 6u);

  // A broken file is not kept, and not replaced without --force.
  WriteFile("out/03.in", "broken");
  const Outcome refused = Prepare({"--resume", "6", "out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("03.in is not a valid test file"));
  EXPECT_EQ(Read("out/03.in"), "broken");
  // Together, --resume and --force replace the file that is not valid and still keep the valid
  // ones: 01.in has the same bytes as at the start.
  ASSERT_EQ(Prepare({"-q", "--resume", "--force", "6", "out"}).status, 0);
  ExpectDistinctValidFiles("out", Names("out"));
  EXPECT_EQ(Read("out/01.in"), first);
}

TEST_F(ToolTest, GeneratorThatFailsStopsTheBatchWithItsStatusAndReport) {
  const Outcome outcome = PrepareWithStandIn("fail", {"5", "out"});
  EXPECT_EQ(outcome.status, 1);  // a file could not be made: never the generator's own status
  EXPECT_THAT(outcome.err, HasSubstr("failed on test 1 with status 217; what it wrote is removed"));
  EXPECT_THAT(outcome.err, HasSubstr("; its report:"));
  EXPECT_THAT(outcome.err, HasSubstr("EInOutError : Access denied"));
  EXPECT_TRUE(Names("out").empty());  // the scratch folder is gone too
}

TEST_F(ToolTest, FileInTheWrongFormatIsKeptForInspection) {
  const Outcome outcome = PrepareWithStandIn("invalid", {"5", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("the file of test 1 is not in the generator's format"));
  // The message gives the path after this text and up to the end of the line, and the path is cut
  // out to read the file that was kept.
  const std::string marker = "kept for inspection as ";
  const size_t at = outcome.err.find(marker);
  ASSERT_NE(at, std::string::npos) << outcome.err;
  // The length is counted from the end of the marker to the line break. If there were no line
  // break, npos less the start is still larger than what remains, and substr takes the rest of the
  // text.
  std::string kept = outcome.err.substr(at + marker.size(), outcome.err.find('\n', at) - at - marker.size());
  // Where lines end in CR LF, the CR is left at the end of the path and would make it name no
  // file.
  if (!kept.empty() && kept.back() == '\r') kept.pop_back();
  EXPECT_EQ(Read(kept), "1\r\n150 ");
  EXPECT_EQ(Names("out").size(), 1u);  // the scratch folder, nothing under a final name
}

TEST_F(ToolTest, RepeatedFileIsRunAgainThenGivenUp) {
  const Outcome outcome = PrepareWithStandIn("same", {"--tries", "3", "2", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("test 2 still repeats"));
  EXPECT_THAT(outcome.err, HasSubstr("01.in after 3 runs"));
  EXPECT_EQ(Names("out"), std::vector<std::string>{"01.in"});
}

TEST_F(ToolTest, SecondBatchOnTheSameFolderStopsAtOnce) {
  StartedProgram first(ToolLaunch({"5", "out"}, "slow"));
  // The scratch folder is made once the lock is held (the lock file alone
  // may be there a moment before).
  const auto has_scratch = [this] {
    const std::vector<std::string> names = Names("out");
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.rfind(".tervalo-prepare-", 0) == 0; });
  };
  // The limit keeps the test from hanging if the first batch never makes its scratch folder; the
  // checks on the second batch then report the failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_scratch() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Outcome second = Prepare({"3", "out"});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, HasSubstr("another tervalo-prepare is at work in"));
  const Outcome finished = first.Wait();
  EXPECT_EQ(finished.status, 0) << finished.err;
  // The first batch asked for 5 files and the second for 3, so exactly five names show that the
  // refused batch neither added to the folder nor disturbed it.
  EXPECT_EQ(Names("out").size(), 5u);
}

TEST_F(ToolTest, FolderNamedWithBlanksAnAmpersandAndALeadingDash) {
  const std::string folder = "-x &y z";
  // The -- ends the options; without it the leading dash would have the folder read as a flag. The
  // blanks and the ampersand must reach every program as part of one name, which a command line
  // put together without quoting would split.
  const Outcome outcome = Prepare({"-q", "3", "--", folder});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"01.in", "02.in", "03.in"}));
  ExpectDistinctValidFiles(folder, Names(folder));
}

TEST_F(ToolTest, CommandLineConventions) {
  const Outcome help = Prepare({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tervalo-prepare [OPTIONS] COUNT [FOLDER]"));
  const Outcome version = Prepare({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("tervalo-prepare 1."));
  // One more than the largest count allowed. It is refused as a misuse, with status 2, before the
  // folder is made.
  const Outcome refused = Prepare({"32768", "out"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("tervalo-prepare: COUNT must be a whole number from 1 to 32767"));
  EXPECT_EQ(Lines(refused.err).back(), "Try 'tervalo-prepare --help' for more information.");
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

// Both tools as users of getopt-style tools type them: a misuse is one line
// of reason and one pointing to --help, with status 2; bundled short flags
// and attached values work; the help fits 79 columns.
TEST_F(ToolTest, CommandLineHabitsOfBothTools) {
  // Each reason is the whole text after the tool's name, compared in full and not as a part. In
  // -qz only the z is named, because -q is a known flag; ##.in fails for 100 because that number
  // needs three digits.
  const struct {
    bool prepare;
    std::vector<std::string> words;
    std::string reason;
  } misuses[] = {
      {true, {"-qz", "3"}, "unknown option -z"},
      {true, {"3", "-t"}, "-t needs a value"},
      {true, {"-m", "", "3"}, "the value of -m is empty"},
      {true, {"--from-tick=", "3"}, "the value of --from-tick is empty"},
      {true, {"--force=yes", "3"}, "--force takes no value"},
      {true, {"-n", "##.in", "100"}, "the name pattern ##.in gives 2 digits, too few for test 100"},
      {true,
       {"--from-tick", "7", "-r", "3"},
       "--from-tick with --resume goes on from the record of the set, and needs its --manifest"},
      {true, {}, "COUNT is missing"},
      {false, {"-hx"}, "unknown option -x"},
      {false, {"--bogus", "good.in"}, "unknown option --bogus"},
      {false, {}, "no FILE to check"},
  };
  for (const auto& c : misuses) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome outcome = c.prepare ? Prepare(c.words) : Check(c.words);
    const std::string tool = c.prepare ? "tervalo-prepare" : "tervalo-check";
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Lines(outcome.err),
              (std::vector<std::string>{tool + ": " + c.reason, "Try '" + tool + " --help' for more information."}));
  }
  // No row above names a folder, so this looks at one check after all of them that no misuse went
  // on to make files in tests.
  EXPECT_FALSE(std::filesystem::exists(Path("tests")));

  // Three short flags in one word and three values attached to theirs. -x adds three files to the
  // 2 asked for, which gives 01 to 05 and, with the header, six lines in the manifest.
  ASSERT_EQ(Prepare({"-qfx", "-n#.txt", "-t5", "-mset.tsv", "--from-tick", "7", "2", "out"}).status, 0);
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"01.txt", "02.txt", "03.txt", "04.txt", "05.txt"}));
  EXPECT_EQ(Lines(Read("set.tsv")).size(), 6u);

  for (const Outcome& help : {Prepare({"--help"}), Check({"-h"})}) {
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 79u) << line;
  }
}

// The status is the highest that any argument earns: 0 for valid files, 1 for a file in the wrong
// format, 2 for one that cannot be read or a misuse. Bad and unreadable files in one call are both
// reported, so the first failure does not end the run.
TEST_F(ToolTest, CheckerTakesSeveralFilesAndGivesTheWorstStatus) {
  WriteFile("good.in", "1\r\n100 ");
  WriteFile("bad.in", "0\r\n");
  std::filesystem::create_directory(Path("folder"));
  const struct {
    std::vector<std::string> files;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {{"good.in"}, 0, {}},
      {{"good.in", "bad.in"}, 1, {"bad.in: byte offset 0 (line 1, column 1): expected a count from 1 to 100, found 0"}},
      {{"bad.in", "missing.in", "good.in"}, 2, {"bad.in:", "cannot read missing.in"}},
      {{"folder"}, 2, {"cannot read folder: it is a directory"}},
      {{"-"}, 1, {"(standard input): byte offset 0"}},
      {{"--", "good.in"}, 0, {}},
      {{}, 2, {"no FILE to check", "Try 'tervalo-check --help'"}},
      {{"-x"}, 2, {"unknown option -x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    const Outcome outcome = Check(c.files);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    for (const std::string& text : c.said) EXPECT_THAT(outcome.err, HasSubstr(text));
    // Valid files give no output at all, so the rows that expect no text check that the error
    // stream is empty too.
    if (c.said.empty()) {
      EXPECT_EQ(outcome.err, "");
    }
  }
  const Outcome help = Check({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tervalo-check [FILE...]"));
  EXPECT_THAT(Check({"--version"}).out, HasSubstr("tervalo-check 1."));
}

// Compares the renderer built into the tests with the real generator, byte for byte. Replay and
// verify checks elsewhere lean on this agreement, since they take a tick to stand for exactly one
// file.
TEST_F(ToolTest, RendererWritesWhatTheGeneratorWritesForEveryCount) {
  // A tick for each N from 1 to 100, and ticks at the edges of the seed:
  // two complements in a row among them, which a source that is not reset
  // between files would get wrong.
  std::vector<uint32_t> ticks = {0, 1, 4, 12345, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  // Indexed by N itself, from 1 to 100; entry 0 stays false, so the loop ends at 100 seen and not
  // at 101.
  std::vector<bool> seen(101, false);
  for (uint32_t tick = 0; std::count(seen.begin(), seen.end(), true) < 100; ++tick) {
    const std::string bytes = test_file::Render(tick);
    // stoi stops at the carriage return, so it reads the count line alone.
    const int n = std::stoi(bytes);
    // Only the first tick that gives an N is added. One from the list above may come in twice,
    // such as tick 0, which gives N = 55; it is then merely run again.
    if (!seen[n]) ticks.push_back(tick);
    seen[n] = true;
  }
  for (const uint32_t tick : ticks) {
    SCOPED_TRACE(tick);
    const Outcome outcome = GenerateWithTick(tick, {"1"});
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(ReadOutput(), test_file::Render(tick));
  }
}

TEST_F(ToolTest, ManifestOfABatchReplaysToTheSameFiles) {
  ASSERT_EQ(Prepare({"-q", "--manifest", "set.tsv", "30", "out"}).status, 0);
  const std::vector<std::string> rows = Lines(Read("set.tsv"));
  ASSERT_EQ(rows.size(), 31u);
  for (size_t i = 1; i < rows.size(); ++i) {
    // The tick is the last column, so a row that ends in a tab has none, and a replay would have
    // nothing to make that file from.
    EXPECT_NE(rows[i].back(), '\t') << "no tick: " << rows[i];
  }
  // No count is given: the manifest alone says which files to make and under what names.
  const Outcome replayed = Prepare({"-q", "--replay", "set.tsv", "copy"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  ASSERT_EQ(Names("copy"), Names("out"));
  for (const std::string& name : Names("out")) EXPECT_EQ(Read("copy/" + name), Read("out/" + name)) << name;

  // A replay never replaces a file without --force.
  std::filesystem::remove_all(Path("copy"));
  std::filesystem::create_directory(Path("copy"));
  // A name from the middle of the set, so that a refusal after some files were written would show
  // as more names in the folder.
  WriteFile("copy/07.in", "mine");
  const Outcome refused = Prepare({"--replay", "set.tsv", "copy"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("07.in exists; nothing was written"));
  EXPECT_EQ(Names("copy"), std::vector<std::string>{"07.in"});
  EXPECT_EQ(Read("copy/07.in"), "mine");
  ASSERT_EQ(Prepare({"-q", "--force", "--replay", "set.tsv", "copy"}).status, 0);
  EXPECT_EQ(Read("copy/07.in"), Read("out/07.in"));
  EXPECT_EQ(Names("copy").size(), 30u);
}

TEST_F(ToolTest, VerifyListsEveryFileThatDiffersOrIsMissing) {
  ASSERT_EQ(Prepare({"-q", "-m", "set.tsv", "8", "out"}).status, 0);
  const Outcome intact = Prepare({"--verify", "set.tsv", "out"});
  EXPECT_EQ(intact.status, 0);
  EXPECT_EQ(intact.out, "");
  EXPECT_THAT(intact.err, HasSubstr("8 of 8 files"));

  std::string changed = Read("out/03.in");
  // The last byte is the blank after the last number, so the one before it is that number's final
  // digit. It goes from 0 to 1, as in 200 to 201: the size stays the same and only a comparison of
  // the bytes finds it.
  changed[changed.size() - 2] = changed[changed.size() - 2] == '0' ? '1' : '0';
  WriteFile("out/03.in", changed);
  std::filesystem::remove(Path("out/06.in"));
  const Outcome broken = Prepare({"--verify", "set.tsv", "out"});
  EXPECT_EQ(broken.status, 1);
  const std::vector<std::string> listed = Lines(broken.out);
  // One line for each file that is wrong, in the order of the manifest, and none for the six that
  // are intact. The missing file is reported although an earlier one already differed.
  ASSERT_EQ(listed.size(), 2u) << broken.out;
  EXPECT_THAT(listed[0], HasSubstr("03.in: differs from the file of tick "));
  EXPECT_THAT(listed[1], HasSubstr("06.in: missing"));
}

// Runs from the same tick must agree with each other, a set made in two steps must agree with one
// made at once, and all must agree with rows written out in the test.
TEST_F(ToolTest, FromTickGivesTheSameSetEveryTimeAndOnEveryPlatform) {
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "-m", "a.tsv", "6", "a"}).status, 0);
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "-m", "b.tsv", "6", "b"}).status, 0);
  EXPECT_EQ(Read("a.tsv"), Read("b.tsv"));
  for (const std::string& name : Names("a")) EXPECT_EQ(Read("a/" + name), Read("b/" + name)) << name;
  // Resumed, a set from a tick goes on from its record: the same set, and
  // a file made again takes the tick after the last on record.
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "-m", "c.tsv", "4", "c"}).status, 0);
  // The first four files took ticks 0 to 3, so the two added here take 4 and 5, as they did in the
  // set of six made in one go.
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "--resume", "-m", "c.tsv", "6", "c"}).status, 0);
  EXPECT_EQ(Read("c.tsv"), Read("a.tsv"));
  for (const std::string& name : Names("a")) EXPECT_EQ(Read("c/" + name), Read("a/" + name)) << name;
  std::filesystem::remove(Path("c/02.in"));
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "--resume", "-m", "c.tsv", "6", "c"}).status, 0);
  // Ticks 0 to 5 are on record, so the file made again gets tick 6 and not tick 1, which it had
  // before.
  EXPECT_EQ(Read("c/02.in"), test_file::Render(6));
  // A run of # gives as many digits.
  ASSERT_EQ(Prepare({"-q", "--from-tick", "0", "-n", "case###.txt", "2", "d"}).status, 0);
  EXPECT_EQ(Names("d"), (std::vector<std::string>{"case001.txt", "case002.txt"}));
  // The files of ticks 0 to 5, whatever the platform.
  EXPECT_EQ(Read("a.tsv"),
            "name\tN\thundreds\ttwo_hundreds\ttick\n"
            "01.in\t55\t20\t35\t0\n02.in\t42\t22\t20\t1\n03.in\t44\t25\t19\t2\n"
            "04.in\t56\t34\t22\t3\n05.in\t97\t49\t48\t4\n06.in\t23\t11\t12\t5\n");
  EXPECT_EQ(Read("a/01.in"), test_file::Render(0));
  EXPECT_EQ(Prepare({"--verify", "a.tsv", "a"}).status, 0);
}

TEST_F(ToolTest, ExtremesAreAddedWithTicksThatReplayToThem) {
  // The same checks run once with a given first tick and once with no --from-tick, where the ticks
  // come from the clock.
  for (const std::vector<std::string>& source :
       {std::vector<std::string>{"--from-tick", "77"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(source.empty() ? "the clock" : "a tick");
    // Both the folder and the manifest of the first round must go, or the second batch would find
    // its names taken and stop.
    std::filesystem::remove_all(Path("x"));
    std::filesystem::remove(Path("x.tsv"));
    std::vector<std::string> words = source;
    for (const char* word : {"-q", "--extremes", "-m", "x.tsv", "3", "x"}) words.push_back(word);
    ASSERT_EQ(Prepare(words).status, 0);
    // Three files as asked and three extremes after them: one 100, one 200, and a file with the
    // largest count, 100.
    EXPECT_EQ(Names("x").size(), 6u);
    EXPECT_EQ(Read("x/04.in"), "1\r\n100 ");
    EXPECT_EQ(Read("x/05.in"), "1\r\n200 ");
    EXPECT_EQ(Read("x/06.in").substr(0, 5), "100\r\n");
    ExpectDistinctValidFiles("x", Names("x"));
    const std::vector<std::string> rows = Lines(Read("x.tsv"));
    ASSERT_EQ(rows.size(), 7u);
    // Row 0 is the header, so row 4 is that of 04.in: N is 1, with one 100 and no 200. Its tick is
    // not fixed here, but the next check asks that there is one.
    EXPECT_THAT(rows[4], ::testing::StartsWith("04.in\t1\t1\t0\t"));
    EXPECT_NE(rows[4].back(), '\t');
    EXPECT_EQ(Prepare({"--verify", "x.tsv", "x"}).status, 0);
  }
}

// Follows a file without a tick through the whole tool: the batch still succeeds and says so, the
// row ends in an empty column, and a later --verify cannot confirm the file.
TEST_F(ToolTest, FileThatNoTickOfItsWindowGivesIsKeptWithoutOne) {
  // Fifty 100s and more: no tick of a window of a few gives such a file.
  const Outcome outcome = PrepareWithStandIn("unlike", {"-m", "set.tsv", "2", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("makes the file of test 1; it is kept without one"));
  EXPECT_THAT(outcome.err, HasSubstr("2 files in out, 2 of them without a tick"));
  const std::vector<std::string> rows = Lines(Read("set.tsv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], "01.in\t51\t51\t0\t");
  EXPECT_EQ(rows[2], "02.in\t52\t52\t0\t");
  const Outcome verified = Prepare({"--verify", "set.tsv", "out"});
  // The files are unchanged, yet the status is 1: with no tick there is nothing to make the
  // expected bytes from, and that does not count as verified.
  EXPECT_EQ(verified.status, 1);
  EXPECT_THAT(verified.out, HasSubstr("01.in: no tick to verify against"));
}

// Each case makes a set of 5, edits its manifest, removes 03.in and resumes. The lines in before
// serve twice: they are what is written as the edited manifest, and what the resumed one must
// still hold, line for line, apart from the row of 03.in.
TEST_F(ToolTest, ResumeTakesTheTicksOfTheKeptFilesFromTheManifest) {
  const struct {
    const char* what;
    std::string count;                  // of the set resumed, from one of 5
    std::vector<std::string> comments;  // put in its manifest first: before the header, before row 3, at the end
    size_t rows;
    bool columns = false;  // the columns of an answer's record, and one of another name, put in first
    bool killed = false;   // a killed run left the kept files' rows in its journal, without those columns
  } cases[] = {
      {"the same set", "5", {}, 5},
      // The width of the numbers on record stays: 01.in to 99.in, 100.in.
      {"a set of 100 from one of 5", "100", {}, 100},
      // A comment stays before the row it stood before, or at the end.
      {"a manifest with comments", "5", {"# round 2", "# made again", "# end"}, 5},
      // What tervalo-run recorded of a kept file's answer, and a column of
      // the setter's, stay with its row; the file made again has none.
      {"a manifest with answers and notes", "5", {}, 5, true},
      {"a manifest with answers and notes, after a killed run", "5", {}, 5, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("set.tsv"));
    ASSERT_EQ(Prepare({"-q", "-m", "set.tsv", "5", "out"}).status, 0);
    std::vector<std::string> before = Lines(Read("set.tsv"));
    std::string journal_rows;
    // Built before the columns are added below, so the journal holds the plain rows. Each gets
    // three empty fields and a closing dot.
    for (size_t i = 1; i < before.size(); ++i) journal_rows += before[i] + "\t\t\t\t.\n";
    if (c.columns) {
      before[0] += "\tanswer\tanswer_sha256\tinput_sha256\tnotes";
      for (size_t i = 1; i < before.size(); ++i) {
        const std::string number = before[i].substr(0, 2);
        // Made-up text of 64 characters, the length of a SHA-256 in hexadecimal. It matches no
        // file, so it can only come out again if the tool carries it over as it stands.
        before[i].append("\t").append(number).append(".ans\t").append(64, 'a').append("\t").append(64, 'b');
        before[i].append("\tmine");
      }
    }
    if (!c.comments.empty() || c.columns) {
      if (!c.comments.empty()) {
        // This goes in before the one at the front, while index 3 is still row 3 behind the header
        // and two rows. The other way round, everything would have moved by one and the comment
        // would land before row 2.
        before.insert(before.begin() + 3, c.comments[1]);
        before.insert(before.begin(), c.comments[0]);
        before.push_back(c.comments[2]);
      }
      std::string bytes;
      for (const std::string& line : before) bytes += line + "\n";
      WriteFile("set.tsv", bytes);
    }
    if (c.killed) {
      const std::string manifest = NativePath(Path("set.tsv"));
      // The first line ties the journal to the manifest by path and digest, so the digest has to
      // be taken after the edited manifest is written above; any later change to set.tsv would
      // make the two disagree.
      WriteFile("out/.tervalo-prepare.journal", "tervalo-prepare journal v5\t" + manifest + "\t" +
                                                    prepare::ManifestDigest(manifest) + "\t.\n" + journal_rows);
    }
    std::filesystem::remove(Path("out/03.in"));
    const Outcome resumed = Prepare({"--resume", "-m", "set.tsv", c.count, "out"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, Not(HasSubstr("without a tick")));
    EXPECT_THAT(resumed.err, Not(HasSubstr("left from another set")));
    const std::vector<std::string> after = Lines(Read("set.tsv"));
    // The header, the rows and the comments, with nothing dropped or doubled: for the case with
    // three comments, 5 + 1 + 3 = 9 lines.
    ASSERT_EQ(after.size(), c.rows + 1 + c.comments.size());
    for (size_t i = 0; i < before.size(); ++i) {
      // The file made again has a new tick, so its row is passed over, found by its name because
      // comments move it from index 3 to 5. In the set of 100 only the lines of the old manifest
      // are compared; the added rows come after them.
      if (before[i].rfind("03.in", 0) != 0) {
        EXPECT_EQ(after[i], before[i]);
      }
    }
    if (c.columns) {
      ASSERT_EQ(after[3].rfind("03.in", 0), 0u);
      // Four columns follow the tick and all are empty for a new file, so the row ends in four
      // tabs. The old answer and note belonged to the bytes that were removed.
      EXPECT_TRUE(after[3].ends_with("\t\t\t\t")) << after[3];
    }
    EXPECT_EQ(Names("out").size(), c.rows);
    // The names are in text order, where 100.in comes before 99.in because 1 sorts before 9. So
    // 99.in is last even in the set of 100.
    EXPECT_EQ(Names("out").back(), c.rows == 100 ? "99.in" : "05.in");
    EXPECT_EQ(Prepare({"--verify", "set.tsv", "out"}).status, 0);
  }
}

}  // namespace
