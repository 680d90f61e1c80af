// Raw system calls of Linux: call `number` with up to six arguments, giving
// the kernel's result, -4095 to -1 for an error. The body is the CPU's: the
// build puts the CPU's folder (runtime/linux/NAME) on the include path, and
// its cpu_system_call.h gives it.
#ifndef TERVALO_GENERATOR_RUNTIME_LINUX_SYSTEM_CALL_H_
#define TERVALO_GENERATOR_RUNTIME_LINUX_SYSTEM_CALL_H_

#include <asm/unistd.h>

namespace runtime {

inline long Syscall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0);

}  // namespace runtime

#include "cpu_system_call.h"

#endif  // TERVALO_GENERATOR_RUNTIME_LINUX_SYSTEM_CALL_H_
