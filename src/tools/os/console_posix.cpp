// The tools' process at its edges on POSIX: the words and the streams are
// the system's bytes as they are.
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "tools/os/console.h"

namespace tool_os {

// Bytes carry any name.
std::vector<std::string> CommandLineWords(int argc, char** argv, std::string*) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// The streams write the bytes as they are.
void SetUpStandardStreams() {}

void IgnoreBrokenWrites() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

}  // namespace tool_os
