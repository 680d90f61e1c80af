// A program that fails during its start-up, before the failure layer, in the
// way its first argument names: the run-time error report and its status.
#include <cstdint>
#include <cstring>

#include "boundary/channel/channel.h"
#include "boundary/failure/exit.h"
#include "boundary/failure/failure.h"
#include "boundary/failure/startup.h"
#include "platform/platform.h"

#define PROBE_ROUTINE __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

int* volatile nowhere = nullptr;
volatile int sink = 0;

PROBE_ROUTINE void Touch() { sink = sink + 1; }

PROBE_ROUTINE void WriteThroughNull() {
  *nowhere = 1;
  Touch();
}

PROBE_ROUTINE void ExhaustMemory() { sink = *static_cast<char*>(AllocateMemory(size_t{1} << 48)); }

PROBE_ROUTINE void RaiseByItself() {
  static EConvertError failure("raised too early");
  RaiseAtCallSite(&failure);
}

}  // namespace

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
  platform::NoteStackTop(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  InstallFaultMapping();
  OpenStandardChannels();
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "null") == 0) WriteThroughNull();
  if (std::strcmp(mode, "memory") == 0) ExhaustMemory();
  if (std::strcmp(mode, "raise") == 0) RaiseByItself();
  EndProcess(0);
}
