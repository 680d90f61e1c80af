// Quiet threads on Windows, where a console's Ctrl+C and Ctrl+Break reach a
// thread of the system's own, never one of this program's: a plain thread.
#include "tools/os/thread.h"

namespace tool_os {

std::thread StartQuietThread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace tool_os
