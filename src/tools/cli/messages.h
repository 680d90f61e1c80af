// What the tools say: one line per message, after the program's
// name, with every control byte of a name or path in it escaped, so that
// nothing a file or a manifest holds reaches the terminal raw. Every text
// from outside that the tools print passes here, on every platform.
#ifndef TERVALO_TOOLS_CLI_MESSAGES_H_
#define TERVALO_TOOLS_CLI_MESSAGES_H_

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace tool_cli {

// The name before every message; set once, at the start of main.
void SetProgramName(const char* name);
const std::string& ProgramName();

// `text` in one escape syntax that nothing in it can mimic: tab, LF and CR
// as \t, \n and \r, LF kept as it stands when `keep_line_ends`; every other
// byte from 0x00 to 0x1F and 0x7F as \x{..}, two upper-case hexadecimal
// digits in braces (ESC as \x{1B}); each C1 control (U+0080 to U+009F) as
// its two bytes so (\x{C2}\x{9B}), each bidi embedding, override or
// isolate (U+202A to U+202E, U+2066 to U+2069) as its three, and each byte
// that is not part of UTF-8 as itself (\x{FF}). A backslash is doubled
// only where it would start an escape, before t, n, r, a backslash, x{ or
// an escape, so that a Windows path such as C:\Users\me reads as it is.
std::string Escaped(std::string_view text, bool keep_line_ends = false);

// "NAME: message" and a line end on standard error, the message escaped.
// A failed write is let go: it never stops what the program does next.
void Error(const std::string& message);

// `count` and `noun`, plural when `count` is not 1: "1 file", "2 files".
std::string Counted(size_t count, const std::string& noun);

// Flushes standard output, and gives `status` when all that was written to
// it arrived; else says so on standard error and gives 1.
int FinishOutput(int status);

// Says what `failure`, thrown out of a tool's work (out of memory above
// all), stopped, or, with too little memory left to say it, says so in
// words that need none; gives 1, the status of a failure.
int Stopped(const std::exception& failure);

}  // namespace tool_cli

#endif  // TERVALO_TOOLS_CLI_MESSAGES_H_
