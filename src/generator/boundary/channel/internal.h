// The channel's own routines, for channel.cpp and the tests that check them;
// callers of the channel use channel.h.
#ifndef TERVALO_GENERATOR_BOUNDARY_CHANNEL_INTERNAL_H_
#define TERVALO_GENERATOR_BOUNDARY_CHANNEL_INTERNAL_H_

#include <cstdint>

#include "generator/boundary/channel/channel.h"

// Hands buffer[0, count) to the platform in one write and empties the
// buffer, also when the write fails (code 101); does nothing when empty.
void WriteOut(TextChannel& channel);

// Sets the code for the Windows error `error` by the one table, and clears
// the thread's last OS error.
void MapOsError(int32_t error);

#endif  // TERVALO_GENERATOR_BOUNDARY_CHANNEL_INTERNAL_H_
