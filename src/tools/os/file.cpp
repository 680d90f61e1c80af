// Files, what is the same on every system: the unique ends of new names.
#include "tools/os/file.h"

#include <unistd.h>

#include <cstdint>
#include <random>

namespace tool_os {

std::string UniqueSuffix() {
  // The process's number in the seed: two processes that start at once
  // draw apart even where the random device is weak.
  static std::mt19937 names(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Eight letters from 64 bits: 36 to the 8th is less than 2 to the 64th.
  // A batch draws one name for each file it places.
  std::uint64_t draw = static_cast<std::uint64_t>(names()) << 32 | names();
  std::string suffix(8, ' ');
  for (char& letter : suffix) {
    letter = kLetters[draw % (sizeof(kLetters) - 1)];
    draw /= sizeof(kLetters) - 1;
  }
  return suffix;
}

}  // namespace tool_os
