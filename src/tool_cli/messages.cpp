#include "tool_cli/messages.h"

#include <iostream>

namespace tool_cli {
namespace {

std::string& Name() {
  static std::string name;
  return name;
}

}  // namespace

void SetProgramName(const char* name) { Name() = name; }

const std::string& ProgramName() { return Name(); }

void Error(const std::string& message) { std::cerr << Name() << ": " << message << '\n'; }

}  // namespace tool_cli
