// The processes around this one and the CPUs it may use, on Linux, as /proc
// and /sys tell them: for the layer's POSIX files alone.
#ifndef TERVALO_TOOLS_OS_POSIX_PROCESSES_H_
#define TERVALO_TOOLS_OS_POSIX_PROCESSES_H_

#include <sched.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace tool_os {

// The parent of `pid`, or 0 when it cannot be told (it is gone). Made of
// bare system calls, it is safe in a signal handler.
pid_t ParentOf(pid_t pid);

// What /proc/PID/stat tells of a process's use.
struct ProcessStat {
  bool zombie = false;
  // Its CPU time, user and system, with that of the children it waited
  // for, in clock ticks.
  int64_t cpu_ticks = 0;
  int64_t resident_pages = 0;
  int threads = 0;
};

// False when `pid` is gone.
bool ReadProcessStat(pid_t pid, ProcessStat* stat);

// The processes that are `pid`'s children now: from each of its threads'
// lists of children (that of `pid` alone when it has one thread), or, on a
// system without those lists, from every process's parent.
std::vector<pid_t> ChildrenOf(pid_t pid, bool one_thread);

// The CPUs of each physical core that this program may use (its affinity
// mask), a core's hardware threads together, in the order of their first
// CPU; one core for each CPU where the system does not tell its cores.
std::vector<cpu_set_t> CoresOfThisProgram();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_POSIX_PROCESSES_H_
