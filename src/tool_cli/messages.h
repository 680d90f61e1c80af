// What the kit's tools say on standard error: one line per message, after
// the program's name.
#ifndef TERVALO_TOOL_CLI_MESSAGES_H_
#define TERVALO_TOOL_CLI_MESSAGES_H_

#include <string>

namespace tool_cli {

// The name before every message; set once, at the start of main.
void SetProgramName(const char* name);
const std::string& ProgramName();

// "NAME: message" and a line end on standard error.
void Error(const std::string& message);

}  // namespace tool_cli

#endif  // TERVALO_TOOL_CLI_MESSAGES_H_
