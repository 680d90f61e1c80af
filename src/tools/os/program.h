// Finding the programs the tools run: the folder of this program, a name on
// PATH, and whether what a path names can be run.
#ifndef TERVALO_TOOLS_OS_PROGRAM_H_
#define TERVALO_TOOLS_OS_PROGRAM_H_

#include <string>

namespace tool_os {

// The folder that holds this program.
std::string ProgramFolder();

// `name` on PATH, a relative entry taken from `start_folder`; empty when it
// is not there. Names are given without the platform's suffix. The current
// folder is never searched unless PATH names it.
std::string FindOnPath(const std::string& name, const std::string& start_folder);

// `name` with the platform's suffix of programs (".exe" on Windows).
std::string ExecutableName(const std::string& name);

// The program that `path` names as the system finds it: on Windows with
// ".exe" added to a name without an extension, unless only the name as
// given is there.
std::string ProgramNamed(const std::string& path);

// Why `path` cannot be run as a program ("it is a folder", "it is not a
// Windows program"; on POSIX, a file that is neither a script with a #!
// line nor an executable for this CPU), or empty.
std::string ProgramProblem(const std::string& path);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_PROGRAM_H_
