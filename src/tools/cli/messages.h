// What the tools say: one line per message, after the program's
// name, with every control byte of a name or path in it escaped, so that
// nothing a file or a manifest holds reaches the terminal raw. Every text
// from outside that the tools print passes here, on every platform.
#ifndef TERVALO_TOOLS_CLI_MESSAGES_H_
#define TERVALO_TOOLS_CLI_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tool_cli {

// The name before every message; set once, at the start of main.
void SetProgramName(const char* name);
const std::string& ProgramName();

// `text` with each byte from 0x00 to 0x1F and 0x7F written as a backslash
// and three octal digits (ESC as \033), LF kept when `keep_line_ends`; each
// C1 control (U+0080 to U+009F) written as its two bytes in hexadecimal
// (\xC2\x9B), each bidi embedding, override or isolate (U+202A to U+202E,
// U+2066 to U+2069) as its three, and each byte that is not part of UTF-8
// as itself (\xFF).
std::string Escaped(std::string_view text, bool keep_line_ends = false);

// "NAME: message" and a line end on standard error, the message escaped.
// A failed write is let go: it never stops what the program does next.
void Error(const std::string& message);

// `count` and `noun`, plural when `count` is not 1: "1 file", "2 files".
std::string Counted(size_t count, const std::string& noun);

// Flushes standard output, and gives `status` when all that was written to
// it arrived; else says so on standard error and gives 1.
int FinishOutput(int status);

}  // namespace tool_cli

#endif  // TERVALO_TOOLS_CLI_MESSAGES_H_
