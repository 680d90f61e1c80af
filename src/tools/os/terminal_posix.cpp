// The terminal on POSIX: isatty, and TERM.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tools/os/terminal.h"

namespace tool_os {

bool StandardOutputShowsColour() {
  const char* term = std::getenv("TERM");
  return isatty(1) == 1 && std::getenv("NO_COLOR") == nullptr && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

}  // namespace tool_os
