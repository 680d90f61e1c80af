// tervalo-pack --layout LAYOUT (--out DIR | --zip FILE) [OPTIONS] FOLDER:
// the tests of a set with their answers, in the layout a judge takes, as a
// folder, a zip archive that is the same byte for byte on every run, or
// both.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/console.h"
#include "tools/os/path.h"
#include "tools/pack/destination.h"
#include "tools/pack/layout.h"
#include "tools/pack/options.h"
#include "tools/pack/package.h"
#include "tools/pack/set.h"

#ifndef TERVALO_VERSION
#define TERVALO_VERSION "unknown"
#endif

namespace {

using pack::Destination;
using tool_cli::Error;

constexpr const char* kNothing = "; nothing was written";

bool PathsMayBeFollowed(const pack::Options& options) {
  for (const auto& [what, path] : {std::pair{"the set's folder ", options.folder}, std::pair{"--out ", options.out},
                                   std::pair{"--zip ", options.zip}, std::pair{"the manifest ", options.manifest}}) {
    if (const std::string problem = tool_os::PlantedLinkProblem(path); !path.empty() && !problem.empty()) {
      Error(what + path + " " + problem + kNothing);
      return false;
    }
  }
  return true;
}

// The destinations of `options`, each checked against the set; empty, with
// the message said, when one cannot take the package.
std::vector<std::unique_ptr<Destination>> Destinations(const pack::Options& options,
                                                       const std::vector<pack::Test>& tests) {
  std::vector<std::unique_ptr<Destination>> destinations;
  if (!options.out.empty())
    destinations.push_back(std::make_unique<Destination>(Destination::Kind::kFolder, options.out));
  if (!options.zip.empty()) {
    destinations.push_back(std::make_unique<Destination>(Destination::Kind::kArchive, options.zip));
  }
  for (const auto& destination : destinations) {
    if (const std::string problem = destination->PlaceProblem(options, tests); !problem.empty()) {
      Error(std::string(destination->Option()) + " " + destination->Shown() + " " + problem + kNothing);
      return {};
    }
  }
  return destinations;
}

// Writes the package of `tests` to each of `destinations`, then moves each
// into place; the status.
int Write(const pack::Options& options, const std::vector<pack::Test>& tests,
          const std::vector<std::unique_ptr<Destination>>& destinations) {
  const std::vector<pack::Place> places = pack::PlaceTests(options, tests);
  const std::vector<pack::Entry> entries = pack::Entries(places);
  std::string error;
  int status = 0;
  {
    std::vector<std::unique_ptr<pack::PackageWriter>> owned;
    std::vector<pack::PackageWriter*> writers;
    for (const auto& destination : destinations) {
      owned.push_back(destination->Start(&error));
      if (!owned.back()) {
        Error(error + kNothing);
        return 1;
      }
      writers.push_back(owned.back().get());
    }
    if (!pack::WritePackage(entries, tests, options.folder, pack::IndexBytes(options.layout, tests, places), writers,
                            &error, &status)) {
      Error(status == 1 ? error + kNothing : "interrupted by " + tool_os::SignalName(status - 128) + kNothing);
      return status;
    }
  }
  // Once a package is moved into place, the run goes on to its end.
  if (const int signal = tool_os::InterruptSignal(); signal != 0) {
    Error("interrupted by " + tool_os::SignalName(signal) + kNothing);
    return 128 + signal;
  }
  for (const auto& destination : destinations) {
    if (!destination->Place(&error)) {
      Error(error);
      status = 1;
    }
  }
  if (status == 0 && !options.quiet) {
    std::string where;
    for (const auto& destination : destinations) where += (where.empty() ? "" : ", ") + destination->Shown();
    Error("packed " + tool_cli::Counted(tests.size(), "test") + " in the " + pack::LayoutName(options.layout) +
          " layout, " + tool_cli::Counted(entries.size(), "file") + " with " + pack::kIndexName + ": " + where);
  }
  return status;
}

int Pack(const pack::Options& options) {
  if (!PathsMayBeFollowed(options)) return 2;
  int status = 0;
  const std::optional<std::vector<pack::Test>> tests = pack::ReadSet(options, &status);
  if (!tests) {
    if (status > 128) Error("interrupted by " + tool_os::SignalName(status - 128) + kNothing);
    return status;
  }
  if (const std::string problem = pack::PlacesProblem(options, pack::PlaceTests(options, *tests)); !problem.empty()) {
    Error(problem + kNothing);
    return 2;
  }
  const std::vector<std::unique_ptr<Destination>> destinations = Destinations(options, *tests);
  if (destinations.empty()) return 2;
  for (const auto& destination : destinations) {
    if (!destination->Prepare(options.force, options.quiet, &status)) return status;
  }
  if (const int signal = tool_os::InterruptSignal(); signal != 0) {
    Error("interrupted by " + tool_os::SignalName(signal) + kNothing);
    return 128 + signal;
  }
  return Write(options, *tests, destinations);
}

}  // namespace

int main(int argc, char** argv) {
  tool_cli::SetProgramName("tervalo-pack");
  tool_os::SetUpStandardStreams();
  tool_os::IgnoreBrokenWrites();
  tool_os::CatchInterrupts();
  std::string unreadable;
  const std::vector<std::string> arguments = tool_os::CommandLineWords(argc, argv, &unreadable);
  if (!unreadable.empty()) return tool_cli::Misuse(unreadable);
  const pack::ParsedOptions parsed = pack::ParseOptions(arguments);
  if (!parsed.options) return tool_cli::Misuse(parsed.error);
  const pack::Options& options = *parsed.options;
  if (options.help) {
    std::cout << pack::Usage();
    return tool_cli::FinishOutput(0);
  }
  if (options.version) {
    std::cout << "tervalo-pack " TERVALO_VERSION "\n";
    return tool_cli::FinishOutput(0);
  }
  // What the standard library may still throw, out of memory above all,
  // ends in a message and the status of a failure, after the clean-up that
  // the unwinding does.
  try {
    return Pack(options);
  } catch (const std::exception& failure) {
    return tool_cli::Stopped(failure);
  }
}
