// The signals of this program on POSIX, for the layer's POSIX files alone:
// the job slots as the handlers read them, to tell a child's signal from a
// user's, and the pipe that wakes a wait at an interrupt. The handlers and
// CatchInterrupts are posix_signals.cpp's.
#ifndef TERVALO_TOOLS_OS_POSIX_SIGNALS_H_
#define TERVALO_TOOLS_OS_POSIX_SIGNALS_H_

#include <signal.h>

#include <cstdint>
#include <span>

#include "tools/os/child.h"

namespace tool_os::posix_signals {

// A job slot as the handlers read it: its supervisor (0 for none), whether
// a child runs in it, and the interrupt that child or a process it started
// sent this program. `busy` is set before the child can exist.
struct SlotWatch {
  volatile sig_atomic_t supervisor;
  volatile sig_atomic_t busy;
  volatile sig_atomic_t signal;
};
extern SlotWatch slots[kMostChildren];

// The senders of signals that had ended, and been reaped, when a handler
// asked whose those were while a child ran: `slot`'s when its supervisor
// reaped one of them (`reaped` names what it reaped), and no one's once no
// child that ran then runs (`others_running` is false).
void MatchGoneSenders(int slot, std::span<const int32_t> reaped, bool others_running);

// Makes the wake pipe, once.
void PrepareWaits();
// Its read end, which has a byte after each interrupt; -1 when the system
// gave no pipe.
int WakeFd();
void DrainWakes();

}  // namespace tool_os::posix_signals

#endif  // TERVALO_TOOLS_OS_POSIX_SIGNALS_H_
