#include "tools/cli/messages.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace tool_cli {
namespace {

std::string& Name() {
  static std::string name;
  return name;
}

// The length of the UTF-8 sequence that begins `text`, or 0 when none
// does: a stray or overlong byte, a surrogate, past U+10FFFF, or cut short.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The first continuation byte's range, which rules out the overlong
  // forms, the surrogates and what lies past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string Hex(unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace

void SetProgramName(const char* name) { Name() = name; }

const std::string& ProgramName() { return Name(); }

std::string Escaped(std::string_view text, bool keep_line_ends) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      if (keep_line_ends && byte == '\n') {
        shown += '\n';
      } else {
        shown += '\\';
        shown += static_cast<char>('0' + (byte >> 6));
        shown += static_cast<char>('0' + ((byte >> 3) & 7));
        shown += static_cast<char>('0' + (byte & 7));
      }
      ++at;
      continue;
    }
    const size_t length = Utf8Length(text.substr(at));
    // A C1 control moves a terminal as ESC does; a byte that is not UTF-8
    // may begin one where the terminal reads another encoding; the bidi
    // embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
    // U+2069) turn what follows them around, so that a name reads as
    // another.
    const auto next = [&text, at](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const bool c1 = length == 2 && byte == 0xC2 && next(1) < 0xA0;
    const bool bidi = length == 3 && byte == 0xE2 &&
                      ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                       (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9));
    if (length == 0 || c1 || bidi) {
      const size_t escaped = length == 0 ? 1 : length;
      for (size_t i = 0; i < escaped; ++i) shown += Hex(next(i));
      at += escaped;
      continue;
    }
    shown.append(text, at, length);
    at += length;
  }
  return shown;
}

void Error(const std::string& message) { std::cerr << Name() << ": " << Escaped(message) << '\n'; }

int FinishOutput(int status) {
  errno = 0;
  if (std::cout.flush()) return status;
  Error("cannot write to standard output" + std::string(errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  return 1;
}

std::string Counted(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace tool_cli
