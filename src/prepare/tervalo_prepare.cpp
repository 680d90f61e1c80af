// tervalo-prepare [OPTIONS] COUNT [FOLDER]: a whole test set, each file one
// run of tervalo-gen, checked and distinct from the others.
#include <iostream>
#include <string>
#include <vector>

#include "prepare/batch.h"
#include "prepare/options.h"

#ifndef TERVALO_VERSION
#define TERVALO_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const prepare::ParsedOptions parsed = prepare::ParseOptions(arguments);
  if (!parsed.options) {
    std::cerr << "tervalo-prepare: " << parsed.error << '\n' << prepare::Usage();
    return 2;
  }
  if (parsed.options->help) {
    std::cout << prepare::Usage();
    return 0;
  }
  if (parsed.options->version) {
    std::cout << "tervalo-prepare " TERVALO_VERSION "\n";
    return 0;
  }
  return prepare::RunBatch(*parsed.options);
}
