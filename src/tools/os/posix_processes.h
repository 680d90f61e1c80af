// The processes around this one on Linux, as /proc tells them: for the
// layer's POSIX files alone.
#ifndef TERVALO_TOOLS_OS_POSIX_PROCESSES_H_
#define TERVALO_TOOLS_OS_POSIX_PROCESSES_H_

#include <sys/types.h>

#include <vector>

namespace tool_os {

// The parent of `pid`, or 0 when it cannot be told. Made of bare system
// calls, it is safe in a signal handler.
pid_t ParentOf(pid_t pid);

// The processes that are this program's children now: from each thread's
// list of children, or, on a system without those lists, from every
// process's parent.
std::vector<pid_t> ChildrenOfThisProgram();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_POSIX_PROCESSES_H_
