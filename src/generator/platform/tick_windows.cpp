// The millisecond tick count on Windows.
#include <windows.h>

#include "generator/platform/platform.h"

namespace platform {

uint32_t TickCount() { return GetTickCount(); }

}  // namespace platform
