// Whether a person watches the tools' standard output in a terminal that
// shows colour: the table of tervalo-run is coloured there, and nowhere
// else (a file, a pipe, a terminal that says it shows none).
#ifndef TERVALO_TOOLS_OS_TERMINAL_H_
#define TERVALO_TOOLS_OS_TERMINAL_H_

namespace tool_os {

// Whether standard output is a terminal that takes the escape sequences of
// colour, the variable NO_COLOR unset: on POSIX one whose TERM is set and
// not "dumb"; on Windows a console, whose processing of those sequences
// this call turns on.
bool StandardOutputShowsColour();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_TERMINAL_H_
