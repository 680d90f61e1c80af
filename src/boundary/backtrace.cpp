/*
 * Collects return addresses by following saved frame links outward from a given frame. Both walks
 * read links through one guard, which accepts a frame only above the previous one and below the
 * stack top, so a damaged or circular chain ends the walk. They differ in whether a frame with a
 * null link is still recorded.
 */
#include "boundary/backtrace.h"

#include "platform/platform.h"

namespace {

// Reads the link of `frame` if it lies above `previous` and below the top.
bool ReadLinkInStack(uintptr_t frame, uintptr_t previous,
                     platform::FrameLink* link) {
  if (frame <= previous || frame >= platform::StackTop()) return false;
  return platform::ReadFrameLink(frame, link);
}

}  // namespace

int CollectBacktrace(uintptr_t frame, uintptr_t below, uintptr_t* addresses,
                     int limit) {
  int count = 0;
  platform::FrameLink link{};
  while (count < limit && ReadLinkInStack(frame, below, &link)) {
    if (link.return_address == 0 || link.caller_frame == 0) break;
    addresses[count++] = link.return_address;
    // The frame just read becomes the new lower bound, so a link to itself or back inward fails
    // the next read.
    below = frame;
    frame = link.caller_frame;
  }
  return count;
}

int CollectStackLines(uintptr_t frame, uintptr_t below, uintptr_t* addresses,
                      int limit) {
  int count = 0;
  platform::FrameLink link{};
  while (count < limit && ReadLinkInStack(frame, below, &link)) {
    if (link.return_address == 0) break;
    addresses[count++] = link.return_address;
    if (link.caller_frame == 0) break;
    below = frame;
    frame = link.caller_frame;
  }
  return count;
}

uintptr_t LinkedAddress(uintptr_t address) {
  // With a load offset of 0x1000, address 0x401234 gives 0x400234.
  return address - platform::ImageLoadOffset();
}
