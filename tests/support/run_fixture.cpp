/*
 * Lays out solution programs in the test directory and runs tervalo-run on them. SetUp adds the
 * folders "tmp" and "solutions" to what ToolTest prepares, and Solution and Program return paths
 * relative to the test directory, which hold because RunTool starts the tool there. MakeTestSet
 * joins the two tools: Prepare writes the tests and the manifest, which RunTool then needs for the
 * answers.
 */
#include "support/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>

std::string RunToolProgram() { return TERVALO_RUN; }

std::string WhyNoAccountOfRuns() {
#ifdef _WIN32
  // Wine's ntdll exports this function and that of Windows does not, so a missing one means real
  // Windows and no reason to skip.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) return "";
  return "Wine keeps no account of a job's CPU time and memory, and enforces none of its limits";
#else
  return "";
#endif
}

void RunToolTest::SetUp() {
  ToolTest::SetUp();
  std::filesystem::create_directories(directory_ / "tmp");
  std::filesystem::create_directories(directory_ / "solutions");
}

std::string RunToolTest::Solution(const std::string& mode) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  const std::string name = "solutions/" + mode + ".exe";
  fs::copy_file(NativePath(SOLUTION_PROBE), directory_ / name, fs::copy_options::overwrite_existing);
#else
  const std::string name = "solutions/" + mode;
  if (Emulator().empty()) {
    fs::copy_file(NativePath(SOLUTION_PROBE), directory_ / name, fs::copy_options::overwrite_existing);
  } else {
    // Under an emulator a script takes the program's place and passes the mode in a variable. With
    // exec the emulator replaces the shell, so no extra process stays between tervalo-run and the
    // solution.
    WriteFile(name,
              "#!/bin/sh\nTERVALO_SOLUTION_MODE='" + mode + "' exec " + ShellCommand(SOLUTION_PROBE) + " \"$@\"\n");
  }
  fs::permissions(directory_ / name, fs::perms::owner_all);
#endif
  return name;
}

std::string RunToolTest::Program(const std::string& name, const std::string& text) {
  const std::string path = "solutions/" + name;
  WriteFile(path, text);
  std::filesystem::permissions(directory_ / path, std::filesystem::perms::owner_all);
  return path;
}

Outcome RunToolTest::RunTool(const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment) {
  Launch run;
  run.program = RunToolProgram();
  // Under qemu-user a run of the smallest program takes a good part of a
  // second of CPU time, and more on a busy machine: a test that sets no
  // time limit gets one that only a solution that never ends passes.
  const bool limited = std::find_if(arguments.begin(), arguments.end(), [](const std::string& word) {
                         // The prefix match also finds a limit written in one word, such as
                         // "--time-limit=5".
                         return word == "-t" || word.rfind("--time-limit", 0) == 0;
                       }) != arguments.end();
  if (!Emulator().empty() && !limited) run.arguments = {"-t", "10"};
  for (const std::string& word : arguments) run.arguments.push_back(CommandLineWord(word));
  run.environment = environment;
#ifdef _WIN32
  run.environment.push_back({"TMP", NativePath(Path("tmp"))});
#else
  run.environment.push_back({"TMPDIR", Path("tmp")});
#endif
  run.utf8 = true;
  return RunIn(run);
}

void RunToolTest::MakeTestSet(bool answers) {
  const Outcome made = Prepare({"-q", "--from-tick", "7000", "-x", "-m", "set.tsv", "20", "tests"});
  // The answers need set.tsv, so a failed first step returns here; the calling test itself goes
  // on.
  ASSERT_EQ(made.status, 0) << made.err;
  if (!answers) return;
  const Outcome answered = RunTool({"-q", "-m", "set.tsv", "--answers", Solution("correct"), "tests"});
  ASSERT_EQ(answered.status, 0) << answered.err;
}
