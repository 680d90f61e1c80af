// The processors this program may use, counted as the cores that hold
// them: the jobs a tool runs side by side by default.
#ifndef TERVALO_TOOLS_OS_PROCESSORS_H_
#define TERVALO_TOOLS_OS_PROCESSORS_H_

namespace tool_os {

// The physical cores that hold the processors this process may run on (its
// affinity), two threads of one core counted once; at least 1. Where the
// system does not tell which core a processor is on, each is a core.
int PhysicalCores();

// The processors this process may run on (its affinity), each hardware
// thread counted; at least 1: the threads of work done in this process.
int ProcessorsOfThisProcess();

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_PROCESSORS_H_
