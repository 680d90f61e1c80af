// A temporary directory to run the tools in, and readers of the
// sets they leave there.
#ifndef TERVALO_TESTS_SUPPORT_TOOL_FIXTURE_H_
#define TERVALO_TESTS_SUPPORT_TOOL_FIXTURE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_fixture.h"

std::string PrepareProgram();
// tervalo-prepare as built, where PrepareProgram() is the script that starts
// it behind the emulator.
std::string PrepareBuilt();
std::string CheckProgram();
std::string PackProgram();
std::string StandInGenerator();

// The lines of `text`, split at LF, a CR before it dropped.
std::vector<std::string> Lines(const std::string& text);

class ToolTest : public ProgramTest {
 protected:
  // tervalo-prepare with `arguments` in the test directory, finding the
  // real generator beside itself; or with the stand-in generator in `mode`.
  Launch ToolLaunch(const std::vector<std::string>& arguments, const std::string& stand_in = "");
  Outcome Prepare(const std::vector<std::string>& arguments);
  Outcome PrepareWithStandIn(const std::string& mode, const std::vector<std::string>& arguments);
  Outcome Check(const std::vector<std::string>& files);
  // tervalo-pack with `arguments` in the test directory.
  Outcome Pack(const std::vector<std::string>& arguments);
  // tervalo-prepare with the stand-in in `mode`, one of whose runs hangs:
  // started, and waited on until that run has begun. `*pid` is the hanging
  // run's process number.
  std::unique_ptr<StartedProgram> StartUntilARunHangs(const std::vector<std::string>& arguments,
                                                      const std::string& mode, std::string* pid);

  // The names in `folder` of the test directory, sorted, hidden ones too.
  std::vector<std::string> Names(const std::string& folder) const;
  std::string Read(const std::string& path) const;
  // Every named file passes the format check, and no two are the same.
  void ExpectDistinctValidFiles(const std::string& folder, const std::vector<std::string>& names) const;

  // The names in `folder` that the tools use for themselves, but for a file kept
  // for inspection: none is left after a run that was not killed.
  std::vector<std::string> Debris(const std::string& folder) const;
  // A set of `count` made by the real generator in `folder`, with its
  // manifest.
  void MakeSet(int count, const std::string& folder = "out", const std::string& manifest = "set.tsv");
  // The set in `folder` is whole by `manifest`, `count` rows, each with a tick.
  void ExpectVerified(const std::string& manifest, const std::string& folder, size_t count);

  // Something odd where tervalo-prepare reads a file, made by `setup`, or
  // by the stand-in generator in the mode `stand_in`.
  struct OddFile {
    const char* what;
    std::function<void()> setup;
    std::string stand_in;
    std::vector<std::string> words;
    int status;
    std::string said;
  };
  // Each run ends at once with its status and message, and leaves nothing
  // of the tools' own in "out" or "gen" but a lock file a case made.
  void ExpectOddFilesRefused(const std::vector<OddFile>& cases);
};

#endif  // TERVALO_TESTS_SUPPORT_TOOL_FIXTURE_H_
