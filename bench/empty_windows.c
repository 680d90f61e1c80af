/* An empty Win32 program with no C run-time library: it ends at once. */
#include <windows.h>

void Entry(void) { ExitProcess(0); }
