// The tools' own process at its edges: the words of its command line, its
// standard streams, and whether a person watches its standard error.
#ifndef TERVALO_TOOLS_OS_CONSOLE_H_
#define TERVALO_TOOLS_OS_CONSOLE_H_

#include <string>
#include <vector>

namespace tool_os {

// The words of the command line after the program's name: `argv` on POSIX;
// on Windows the wide command line, split as the C run-time splits it, as
// UTF-8. A word that UTF-8 cannot carry (on Windows, one with half of a
// UTF-16 surrogate pair without the other, which NTFS takes in a name) is
// never changed into another: `*error` names it, and the words are empty.
std::vector<std::string> CommandLineWords(int argc, char** argv, std::string* error);

// Standard output and standard error as the system wants them: on Windows a
// console gets the text as UTF-16 (WriteConsoleW), a file or pipe as UTF-8
// with CR LF line ends.
void SetUpStandardStreams();

// A write to a closed pipe or past the file-size limit fails as a write,
// with its cause, instead of ending the process.
void IgnoreBrokenWrites();

bool StandardErrorIsTerminal();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_CONSOLE_H_
