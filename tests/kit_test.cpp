// The test-preparation kit on the real programs: tervalo-prepare with the
// real generator or a stand-in, and the checker's command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check/format_check.h"
#include "support/kit_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(KitTest, TwoHundredFilesInATightLoopAreDistinctAndValid) {
  // With -q a run that succeeds prints nothing at all, on either stream.
  const Outcome outcome = Prepare({"-q", "200", "out"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
  const std::vector<std::string> names = Names("out");
  // An ASSERT, because front() and back() below need a list that is not empty.
  ASSERT_EQ(names.size(), 200u);  // no scratch folder, no lock left behind
  // The numbers are as wide as the count needs, three digits for 200, and at least two: a set of 6
  // starts with 01.in.
  EXPECT_EQ(names.front(), "001.in");
  EXPECT_EQ(names.back(), "200.in");
  ExpectDistinctValidFiles("out", names);
}

// Reads the manifest back and checks every row against the bytes of the file it names, so the
// counts are compared with what was written and not only with each other.
TEST_F(KitTest, ManifestAndSummaryDescribeTheSet) {
  const Outcome outcome = Prepare({"12", "out", "--manifest", "set.tsv", "--name", "case#.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("files written"));
  EXPECT_THAT(outcome.err, HasSubstr("only 200s"));
  // Not a terminal: no progress line.
  EXPECT_THAT(outcome.err, Not(HasSubstr("files/s")));
  const std::vector<std::string> lines = Lines(Read("set.tsv"));
  // The heading and one row for each of the 12 files.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "name\tN\thundreds\ttwo_hundreds");
  for (size_t i = 1; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string name;
    int n = 0, hundreds = 0, two_hundreds = 0;
    row >> name >> n >> hundreds >> two_hundreds;
    // The # of the name pattern becomes the padded number: case01.txt, case12.txt.
    EXPECT_EQ(name, "case" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    const std::string bytes = Read("out/" + name);
    EXPECT_EQ(bytes.substr(0, bytes.find('\r')), std::to_string(n));
    EXPECT_EQ(hundreds + two_hundreds, n);
    // The count's digits, two bytes of line end, then four bytes for each number: three digits and
    // a blank. A file with N = 1 has 2 + 1 + 4 = 7 bytes, one with N = 12 has 2 + 2 + 48 = 52.
    EXPECT_EQ(static_cast<size_t>(2 + std::to_string(n).size() + 4 * n), bytes.size());
  }
}

TEST_F(KitTest, ExistingFileStopsTheBatchBeforeAnythingRuns) {
  std::filesystem::create_directory(Path("out"));
  // The second name of three is taken, so a kit that checked each name only when it got there
  // would already have written 01.in.
  WriteFile("out/02.in", "mine");
  const Outcome outcome = Prepare({"3", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("02.in exists; nothing was written"));
  EXPECT_EQ(Names("out"), std::vector<std::string>{"02.in"});
  EXPECT_EQ(Read("out/02.in"), "mine");
}

// A smaller set is made over a larger one. Files 01 to 05 are replaced, while 06 to 12 are named
// in the report but not deleted.
TEST_F(KitTest, ForceReplacesAndListsWhatAnOlderSetLeft) {
  ASSERT_EQ(Prepare({"-q", "12", "out"}).status, 0);
  WriteFile("out/03.in", "broken");
  // Without -q, since the notes about files left over are part of what is tested.
  const Outcome outcome = Prepare({"--force", "5", "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (int i = 6; i <= 12; ++i) {
    const std::string name = (i < 10 ? "0" : "") + std::to_string(i) + ".in";
    EXPECT_THAT(outcome.err, HasSubstr(name + " is left from another set"));
  }
  EXPECT_THAT(outcome.err, Not(HasSubstr("05.in is left")));
  EXPECT_EQ(Names("out").size(), 12u);
  // Takes in all twelve files, so it also shows that the broken 03.in was replaced and that no new
  // file repeats one that stayed.
  ExpectDistinctValidFiles("out", Names("out"));
}

TEST_F(KitTest, ResumeKeepsTheValidFilesAndMakesTheRest) {
  ASSERT_EQ(Prepare({"-q", "6", "out"}).status, 0);
  const std::string first = Read("out/01.in");
  const std::string last = Read("out/06.in");
  // The gaps lie inside the set, so resuming has to look at each name and cannot just go on after
  // the last file.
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
  ASSERT_EQ(Prepare({"-q", "--resume", "--force", "6", "out"}).status, 0);
  ExpectDistinctValidFiles("out", Names("out"));
  // With --resume, --force replaces only the broken file. A set made anew would not be expected to
  // have the same first file.
  EXPECT_EQ(Read("out/01.in"), first);
}

TEST_F(KitTest, GeneratorThatFailsStopsTheBatchWithItsStatusAndReport) {
  const Outcome outcome = PrepareWithStandIn("fail", {"5", "out"});
  // The generator's own exit status is passed on, not turned into the kit's 1.
  EXPECT_EQ(outcome.status, 217);
  EXPECT_THAT(outcome.err, HasSubstr("failed on test 1 with status 217; its report:"));
  EXPECT_THAT(outcome.err, HasSubstr("EInOutError : Access denied"));
  EXPECT_TRUE(Names("out").empty());  // the scratch folder is gone too
}

TEST_F(KitTest, FileInTheWrongFormatIsKeptForInspection) {
  const Outcome outcome = PrepareWithStandIn("invalid", {"5", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("the file of test 1 is not in the generator's format"));
  const std::string marker = "kept for inspection as ";
  const size_t at = outcome.err.find(marker);
  // Without the marker the position would be npos and the substr below would start at a
  // meaningless place.
  ASSERT_NE(at, std::string::npos) << outcome.err;
  // The path runs from the end of the marker to the end of that line. If no line end follows, the
  // length comes out larger than what is left, and substr stops at the end of the text.
  std::string kept = outcome.err.substr(at + marker.size(),
                                        outcome.err.find('\n', at) - at - marker.size());
  // Where the report's lines end in CR LF, the CR would otherwise stay on the path.
  if (!kept.empty() && kept.back() == '\r') kept.pop_back();
  EXPECT_EQ(Read(kept), "1\r\n150 ");
  EXPECT_EQ(Names("out").size(), 1u);  // the scratch folder, nothing under a final name
}

TEST_F(KitTest, RepeatedFileIsRunAgainThenGivenUp) {
  const Outcome outcome = PrepareWithStandIn("same", {"--tries", "3", "2", "out"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("test 2 still repeats"));
  EXPECT_THAT(outcome.err, HasSubstr("01.in after 3 runs"));
  EXPECT_EQ(Names("out"), std::vector<std::string>{"01.in"});
}

TEST_F(KitTest, SecondKitOnTheSameFolderStopsAtOnce) {
  StartedProgram first(KitLaunch({"5", "out"}, "slow"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The lock file shows that the first kit holds the folder. Starting the second one earlier would
  // leave it open which of them gets there first.
  while (!std::filesystem::exists(Path("out/.tervalo-prepare.lock")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Outcome second = Prepare({"3", "out"});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, HasSubstr("another tervalo-prepare is at work in"));
  const Outcome finished = first.Wait();
  EXPECT_EQ(finished.status, 0) << finished.err;
  // Exactly the five files: the refused kit added nothing, and the first one removed its lock at
  // the end.
  EXPECT_EQ(Names("out").size(), 5u);
}

TEST_F(KitTest, FolderNamedWithBlanksAnAmpersandAndALeadingDash) {
  const std::string folder = "-x &y z";
  // The -- ends the options; without it a folder name that starts with a dash would be taken for
  // one.
  const Outcome outcome = Prepare({"-q", "3", "--", folder});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"01.in", "02.in", "03.in"}));
  ExpectDistinctValidFiles(folder, Names(folder));
}

TEST_F(KitTest, CommandLineConventions) {
  const Outcome help = Prepare({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tervalo-prepare [OPTIONS] COUNT [FOLDER]"));
  const Outcome version = Prepare({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("tervalo-prepare 1."));
  // One more than the largest count allowed. A wrong command line gives status 2, while a batch
  // that fails on its own gives 1.
  const Outcome refused = Prepare({"32768", "out"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("tervalo-prepare: COUNT must be a whole number from 1 to 32767"));
  EXPECT_THAT(refused.err, HasSubstr("\nusage: tervalo-prepare"));
  // The refusal comes before the folder is created.
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(KitTest, CheckerTakesSeveralFilesAndGivesTheWorstStatus) {
  WriteFile("good.in", "1\r\n100 ");
  WriteFile("bad.in", "0\r\n");
  std::filesystem::create_directory(Path("folder"));
  const struct {
    std::vector<std::string> files;
    // 0 when every file is valid, 1 when one has a wrong format, 2 when one cannot be read or the
    // command line is wrong. The highest wins whatever the order: bad.in, missing.in and good.in
    // together give 2, and both complaints are printed.
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {{"good.in"}, 0, {}},
      {{"good.in", "bad.in"}, 1, {"bad.in: byte offset 0 (line 1, column 1): expected a count from 1 to 100, found 0"}},
      {{"bad.in", "missing.in", "good.in"}, 2, {"bad.in:", "cannot read missing.in"}},
      {{"folder"}, 2, {"cannot read folder: it is a directory"}},
      {{"-"}, 1, {"(standard input): byte offset 0"}},
      {{"--", "good.in"}, 0, {}},
      {{}, 2, {"no FILE to check", "usage: tervalo-check"}},
      {{"-x"}, 2, {"unknown option -x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    const Outcome outcome = Check(c.files);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    for (const std::string& text : c.said) EXPECT_THAT(outcome.err, HasSubstr(text));
    if (c.said.empty()) EXPECT_EQ(outcome.err, "");
  }
  const Outcome help = Check({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tervalo-check [FILE...]"));
  EXPECT_THAT(Check({"--version"}).out, HasSubstr("tervalo-check 1."));
}

}  // namespace
