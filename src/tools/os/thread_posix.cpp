// Quiet threads on POSIX: a new thread takes the signal mask of the one
// that starts it, so every signal is blocked around its start.
#include <signal.h>

#include "tools/os/thread.h"

namespace tool_os {

std::thread StartQuietThread(std::function<void()> work) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  struct Restore {
    const sigset_t* mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
  } restore{&before};
  return std::thread(std::move(work));
}

}  // namespace tool_os
