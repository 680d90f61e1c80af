// A temporary directory to run the kit's programs in, and readers of the
// sets they leave there.
#ifndef TERVALO_TESTS_SUPPORT_KIT_FIXTURE_H_
#define TERVALO_TESTS_SUPPORT_KIT_FIXTURE_H_

#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_fixture.h"

std::string PrepareProgram();
std::string CheckProgram();
std::string StandInGenerator();

// The lines of `text`, split at LF, a CR before it dropped.
std::vector<std::string> Lines(const std::string& text);

class KitTest : public ProgramTest {
 protected:
  // tervalo-prepare with `arguments` in the test directory, finding the
  // real generator beside itself; or with the stand-in generator in `mode`.
  Launch KitLaunch(const std::vector<std::string>& arguments, const std::string& stand_in = "");
  Outcome Prepare(const std::vector<std::string>& arguments);
  Outcome PrepareWithStandIn(const std::string& mode, const std::vector<std::string>& arguments);
  Outcome Check(const std::vector<std::string>& files);

  // The names in `folder` of the test directory, sorted, hidden ones too.
  std::vector<std::string> Names(const std::string& folder) const;
  std::string Read(const std::string& path) const;
  // Every named file passes the format check, and no two are the same.
  void ExpectDistinctValidFiles(const std::string& folder, const std::vector<std::string>& names) const;
};

#endif  // TERVALO_TESTS_SUPPORT_KIT_FIXTURE_H_
