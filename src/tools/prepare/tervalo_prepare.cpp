// tervalo-prepare [OPTIONS] COUNT [FOLDER]: a whole test set, each file one
// run of tervalo-gen, checked and distinct from the others.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/console.h"
#include "tools/prepare/batch.h"
#include "tools/prepare/options.h"
#include "tools/prepare/plan.h"
#include "tools/prepare/verify.h"

#ifndef TERVALO_VERSION
#define TERVALO_VERSION "unknown"
#endif

namespace {

int Prepare(const prepare::Options& options) {
  if (!prepare::PathsMayBeFollowed(options)) return 2;
  if (options.mode == prepare::Mode::kVerify) return prepare::Verify(options);
  int status = 0;
  std::optional<prepare::Plan> plan = prepare::PlanSet(options, &status);
  if (!plan) return status;
  return prepare::RunBatch(options, std::move(*plan));
}

}  // namespace

int main(int argc, char** argv) {
  tool_cli::SetProgramName("tervalo-prepare");
  tool_os::SetUpStandardStreams();
  tool_os::IgnoreBrokenWrites();
  tool_os::CatchInterrupts();
  std::string unreadable;
  const std::vector<std::string> arguments = tool_os::CommandLineWords(argc, argv, &unreadable);
  if (!unreadable.empty()) return tool_cli::Misuse(unreadable);
  const prepare::ParsedOptions parsed = prepare::ParseOptions(arguments);
  if (!parsed.options) return tool_cli::Misuse(parsed.error);
  const prepare::Options& options = *parsed.options;
  if (options.help) {
    std::cout << prepare::Usage();
    return tool_cli::FinishOutput(0);
  }
  if (options.version) {
    std::cout << "tervalo-prepare " TERVALO_VERSION "\n";
    return tool_cli::FinishOutput(0);
  }
  // What the standard library may still throw, out of memory above all,
  // ends in a message and the status of a failure, after the clean-up that
  // the unwinding does; a batch has ended itself first.
  try {
    return Prepare(options);
  } catch (const std::exception& failure) {
    return tool_cli::Stopped(failure);
  }
}
