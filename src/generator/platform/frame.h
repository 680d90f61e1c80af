// Where a routine's frame keeps its link, by the CPU's layout: for the
// walks over frames and for the checks that raise on behalf of their caller.
// The build puts the folder of the CPU (platform/cpu/NAME) on the include
// path, and its frame_layout.h says where the link lies.
#ifndef TERVALO_GENERATOR_PLATFORM_FRAME_H_
#define TERVALO_GENERATOR_PLATFORM_FRAME_H_

#include <cstdint>

#include "frame_layout.h"

namespace platform {

// The link of a frame (the caller's frame, then the return address) lies
// this many bytes from the frame's address.
constexpr intptr_t kFrameLinkOffset = TERVALO_FRAME_LINK_OFFSET;

}  // namespace platform

// The frame of the routine that called the current one. Used inside check
// routines, which raise on behalf of their caller.
#if !defined(TERVALO_CALLER_FRAME)
#define TERVALO_CALLER_FRAME()                                                                   \
  (*reinterpret_cast<const uintptr_t*>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + \
                                       platform::kFrameLinkOffset))
#endif

#endif  // TERVALO_GENERATOR_PLATFORM_FRAME_H_
