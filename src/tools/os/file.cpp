// Files, what is the same on every system: the unique ends of new names.
#include "tools/os/file.h"

#include <unistd.h>

#include <random>

namespace tool_os {

std::string UniqueSuffix() {
  // The process's number in the seed: two processes that start at once
  // draw apart even where the random device is weak.
  static std::mt19937 names(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[names() % (sizeof(kLetters) - 1)];
  return suffix;
}

}  // namespace tool_os
