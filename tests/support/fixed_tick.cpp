// The tick source of the test build of the generator: the tick count comes
// from TERVALO_TEST_TICK, so that a test chooses the seed. Only the test
// build links this file; the shipped program reads the system's clock.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

uint32_t TickCount() {
  const char* tick = std::getenv("TERVALO_TEST_TICK");
  return tick == nullptr ? 0u : static_cast<uint32_t>(std::strtoul(tick, nullptr, 10));
}

}  // namespace platform
