// A set of tests made by tervalo-prepare in a temporary directory, the
// solutions of tests/programs/solution_probe.cpp beside it, and tervalo-run
// run on them, its scratch folders in a temporary folder of the test's own.
#ifndef TERVALO_TESTS_SUPPORT_RUN_FIXTURE_H_
#define TERVALO_TESTS_SUPPORT_RUN_FIXTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "support/tool_fixture.h"

std::string RunToolProgram();

// Why the CPU time and memory of a run are neither watched nor measured
// here (Wine keeps no account of a job's), or empty.
std::string WhyNoAccountOfRuns();

class RunToolTest : public ToolTest {
 protected:
  void SetUp() override;

  // The solution probe in `mode`, as a program named so in the folder
  // "solutions": its path from the test directory.
  std::string Solution(const std::string& mode);
  // `text` as the program `name` in "solutions", which this user may run
  // (a script, on POSIX): its path from the test directory.
  std::string Program(const std::string& name, const std::string& text);
  // tervalo-run with `arguments` in the test directory, with `environment`
  // beside TMPDIR (TMP on Windows), the folder "tmp" of the test directory.
  Outcome RunTool(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});
  // The 23 tests of tick 7000 on in "tests", with the three extreme cases
  // last (N = 1 with 100, N = 1 with 200, N = 100), and their manifest
  // set.tsv; with `answers`, the answers of the correct solution.
  void MakeTestSet(bool answers = true);
  // What is left in "tmp": nothing once tervalo-run has ended.
  std::vector<std::string> Scratch() const { return Names("tmp"); }
};

#endif  // TERVALO_TESTS_SUPPORT_RUN_FIXTURE_H_
