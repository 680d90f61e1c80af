// The tick source of the test build of the generator: the tick count comes
// from TERVALO_TEST_TICK, so that a test chooses the seed. Only the test
// build links this file; the shipped program reads the system's clock. It
// reads the environment itself, as the program may run with no C library.
#include <cstdint>
#include <string_view>

#include "generator/platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
extern "C" char** environ;
#endif

namespace {

uint32_t Decimal(std::string_view digits) {
  uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

namespace platform {

uint32_t TickCount() {
#if defined(_WIN32)
  char value[32];
  const DWORD n = GetEnvironmentVariableA("TERVALO_TEST_TICK", value, sizeof(value));
  return n == 0 || n >= sizeof(value) ? 0 : Decimal(std::string_view(value, n));
#else
  constexpr std::string_view kName = "TERVALO_TEST_TICK=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.substr(0, kName.size()) == kName) return Decimal(variable.substr(kName.size()));
  }
  return 0;
#endif
}

}  // namespace platform
