// tervalo-prepare [OPTIONS] COUNT [FOLDER]: a whole test set, each file one
// run of tervalo-gen, checked and distinct from the others.
#include <iostream>
#include <string>
#include <vector>

#include "prepare/batch.h"
#include "prepare/options.h"
#include "prepare/plan.h"
#include "prepare/verify.h"
#include "tool_cli/arguments.h"
#include "tool_cli/messages.h"

#ifndef TERVALO_VERSION
// Must be a string literal, because main joins it to the text around it at compile time.
#define TERVALO_VERSION "unknown"
#endif

// Help and version are answered first, since ParseOptions returns them without checking COUNT.
// Verifying needs no plan and leaves before one is made.
int main(int argc, char** argv) {
  tool_cli::SetProgramName("tervalo-prepare");
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const prepare::ParsedOptions parsed = prepare::ParseOptions(arguments);
  if (!parsed.options) return tool_cli::Misuse(parsed.error);
  const prepare::Options& options = *parsed.options;
  if (options.help) {
    std::cout << prepare::Usage();
    return 0;
  }
  if (options.version) {
    std::cout << "tervalo-prepare " TERVALO_VERSION "\n";
    return 0;
  }
  if (options.mode == prepare::Mode::kVerify) return prepare::Verify(options);
  std::optional<prepare::Plan> plan = prepare::PlanSet(options);
  if (!plan) return 1;
  // The plan has to be moved: it owns its producers through unique_ptr and cannot be copied.
  return prepare::RunBatch(options, std::move(*plan));
}
