// The millisecond tick count on POSIX: the boot-time clock, which keeps
// counting while the system is suspended, as the Windows tick count does.
#include <time.h>

#include "generator/platform/platform.h"

namespace platform {

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace platform
