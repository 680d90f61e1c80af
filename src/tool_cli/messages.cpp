/*
 * Keeps the program's name and writes error lines after it, with control bytes made visible so
 * that a message cannot drive the terminal.
 */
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

std::string Escaped(std::string_view text, bool keep_line_ends) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x20 && byte != 0x7F) || (keep_line_ends && c == '\n')) {
      shown += c;
      continue;
    }
    // Three octal digits, high bits first: ESC, 0x1B, gives 0, 3 and 3 and is shown as \033.
    shown += '\\';
    shown += static_cast<char>('0' + (byte >> 6));
    shown += static_cast<char>('0' + ((byte >> 3) & 7));
    shown += static_cast<char>('0' + (byte & 7));
  }
  return shown;
}

void Error(const std::string& message) {
  std::cerr << Name() << ": " << Escaped(message) << '\n';
}

}  // namespace tool_cli
