// Threads of work beside a tool's main one, which the signals that stop the
// tool never reach: the main thread alone takes them, as in a program of
// one thread, so that a wait of its own is the one they interrupt.
#ifndef TERVALO_TOOLS_OS_THREAD_H_
#define TERVALO_TOOLS_OS_THREAD_H_

#include <functional>
#include <thread>

namespace tool_os {

// A thread that runs `work`, with every signal blocked on POSIX; throws
// std::system_error, as std::thread does, when none can be started.
std::thread StartQuietThread(std::function<void()> work);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_THREAD_H_
