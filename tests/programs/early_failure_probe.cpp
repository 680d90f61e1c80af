// A program that fails during its start-up, before the failure layer, in the
// way its first argument names: the run-time error report and its status.
#include <cstdint>
#include <new>
#include <string_view>

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/failure.h"
#include "generator/boundary/process/exit.h"
#include "generator/boundary/process/startup.h"
#include "generator/platform/platform.h"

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
  // Made in place, as the pre-made failures are: nothing to destroy at exit.
  alignas(EConvertError) static unsigned char storage[sizeof(EConvertError)];
  RaiseAtCallSite(new (storage) EConvertError("raised too early"));
}

}  // namespace

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
  platform::NoteStackTop(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  EnterProcess();
  OpenStandardChannels();
  // The command line as the program reads it: on Windows, main gets none.
  BuildArgumentList(argc, argv);
  const ShortText argument = ArgumentText(1);
  const std::string_view mode = argument.View();
  if (mode == "null") WriteThroughNull();
  if (mode == "memory") ExhaustMemory();
  if (mode == "raise") RaiseByItself();
  EndProcess(0);
}
