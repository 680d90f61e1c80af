/*
 * Follows the chain of saved frame links outward and collects their return addresses, testing each
 * link against the stack bounds before it is read.
 */
#include "generator/boundary/failure/backtrace.h"

#include "generator/platform/frame.h"

namespace {

// A frame's link: the caller's frame and the return address.
constexpr uintptr_t kLinkSize = 2 * sizeof(uintptr_t);

// Where the link of `frame` starts.
uintptr_t LinkOf(uintptr_t frame) { return frame + platform::kFrameLinkOffset; }

bool InBounds(uintptr_t frame, uintptr_t lowest, uintptr_t top) {
  const uintptr_t link = LinkOf(frame);
  // The order matters: `top - link` would wrap for a link above `top`.
  return link >= lowest && link < top && top - link >= kLinkSize;
}

}  // namespace

StackBounds WalkBounds(uintptr_t own_frame) {
  const uintptr_t fault = platform::FaultStackPointer();
  return StackBounds{fault != 0 ? fault : LinkOf(own_frame) + 1, platform::StackTop()};
}

int WalkFrames(uintptr_t frame, StackBounds bounds, NullLink last, LinkReader read, uintptr_t* addresses, int limit) {
  int count = 0;
  uintptr_t lowest = bounds.floor;
  platform::FrameLink link{};
  while (count < limit && InBounds(frame, lowest, bounds.top) && read(frame, &link)) {
    if (link.return_address == 0) break;
    if (link.caller_frame == 0 && last == NullLink::kEndsBefore) break;
    addresses[count++] = link.return_address;
    if (link.caller_frame == 0) break;
    // The next link must lie strictly higher, so a chain that loops back on itself ends the walk
    // instead of filling `addresses` with repeats.
    lowest = LinkOf(frame) + 1;
    frame = link.caller_frame;
  }
  return count;
}

uintptr_t LinkedAddress(uintptr_t address) { return address - platform::ImageLoadOffset(); }
