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

// The letter that names a control shown by name (\t, \n, \r), or 0.
char ControlName(char byte) {
  switch (byte) {
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

// How many bytes at the start of `text` are shown as \x{..}: a C0 control
// not shown by name, or DEL (1); a C1 control (2), which moves a terminal as
// ESC does; a bidi embedding, override or isolate (3), which turns what
// follows it around, so that a name reads as another; a byte that is not
// part of UTF-8 (1), which may begin a control where the terminal reads
// another encoding. 0 when `text` begins with a character shown otherwise.
size_t HexEscaped(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (ControlName(text[0]) != 0) return 0;
  if (byte < 0x20 || byte == 0x7F) return 1;
  const size_t length = Utf8Length(text);
  if (length == 0) return 1;
  const auto next = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const bool c1 = length == 2 && byte == 0xC2 && next(1) < 0xA0;
  const bool bidi = length == 3 && byte == 0xE2 &&
                    ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                     (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9));
  return c1 || bidi ? length : 0;
}

// Whether a backslash before what `text` shows would be read as the start
// of an escape: before t, n, r, a backslash or x{, and before an escape.
bool StartsAnEscape(std::string_view text, bool keep_line_ends) {
  if (text.empty() || (keep_line_ends && text[0] == '\n')) return false;
  if (text[0] == 't' || text[0] == 'n' || text[0] == 'r' || text[0] == '\\') return true;
  return text.substr(0, 2) == "x{" || ControlName(text[0]) != 0 || HexEscaped(text) > 0;
}

std::string Hex(unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{'\\', 'x', '{', kDigits[byte >> 4], kDigits[byte & 15], '}'};
}

}  // namespace

void SetProgramName(const char* name) { Name() = name; }

const std::string& ProgramName() { return Name(); }

std::string Escaped(std::string_view text, bool keep_line_ends) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const char byte = rest[0];
    if (keep_line_ends && byte == '\n') {
      shown += '\n';
      ++at;
    } else if (const char name = ControlName(byte); name != 0) {
      shown += {'\\', name};
      ++at;
    } else if (byte == '\\') {
      shown += StartsAnEscape(rest.substr(1), keep_line_ends) ? "\\\\" : "\\";
      ++at;
    } else if (const size_t escaped = HexEscaped(rest); escaped > 0) {
      for (size_t i = 0; i < escaped; ++i) shown += Hex(static_cast<unsigned char>(rest[i]));
      at += escaped;
    } else {
      const size_t length = Utf8Length(rest);
      shown.append(rest.substr(0, length));
      at += length;
    }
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

int Stopped(const std::exception& failure) {
  try {
    Error(std::string("stopped: ") + failure.what());
  } catch (const std::exception&) {
    std::cerr << Name() << ": stopped, with too little memory left to say why\n";
  }
  return 1;
}

}  // namespace tool_cli
