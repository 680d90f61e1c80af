// A program on the generator's run machinery whose run fails in the way its
// first argument names, for the failures the generator itself cannot reach.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/failure.h"
#include "generator/boundary/process/exit.h"
#include "generator/boundary/process/startup.h"

// The probes use no sanitizer checks of their own: the faults must reach the
// fault mapping as the processor raises them.
#define PROBE_ROUTINE __attribute__((noinline, no_sanitize("address", "undefined")))

namespace {

volatile int32_t sink = 0;
int* volatile nowhere = nullptr;
volatile int32_t zero = 0;
volatile bool deeper = true;

PROBE_ROUTINE void Descend(int levels) {
  if (levels == 1) {
    IoResultCode = 101;
    CheckIoCode();
  } else {
    Descend(levels - 1);
  }
  sink = sink + 1;  // keeps the call a call
}

// Faulting routines call another after the fault, so that they have a frame
// of their own as the program's routines do.
PROBE_ROUTINE void Touch() { sink = sink + 1; }

PROBE_ROUTINE void WriteThroughNull() {
  *nowhere = 1;
  Touch();
}

PROBE_ROUTINE void DivideByZero() {
  sink = 7 / zero;
  Touch();
}

PROBE_ROUTINE void OverflowTheStack(int depth) {
  volatile char block[512];
  block[0] = static_cast<char>(depth);
  if (deeper) OverflowTheStack(depth + 1);
  sink = block[0];
}

PROBE_ROUTINE void ExhaustMemory() { sink = *static_cast<char*>(AllocateMemory(size_t{1} << 48)); }

#if !defined(_WIN32)

uintptr_t UnmappedPage() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(page, 4096);
  return reinterpret_cast<uintptr_t>(page);
}

// A block of the heap that looks like two frames, the first with a return
// address that names no routine.
uintptr_t FramesInTheHeap() {
  auto* words = static_cast<uintptr_t*>(std::malloc(4 * sizeof(uintptr_t)));
  words[0] = reinterpret_cast<uintptr_t>(words + 2);
  words[1] = 0x12345678;
  words[2] = 0;
  words[3] = 0x12345678;
  return reinterpret_cast<uintptr_t>(words);
}
#endif

}  // namespace

#if !defined(_WIN32)
// Faults storing to `target` with the frame register pointing at `frame`,
// as after a routine that overwrote it: the walk of the fault's frames must
// not follow it. Written for each CPU; it calls AfterFault, so that it has a
// frame of its own as the program's routines do.
void FaultWithFrame(uintptr_t frame, int* target);
PROBE_ROUTINE void AfterFault() { sink = sink + 1; }
#endif

namespace {

#if defined(_WIN32)
volatile bool no_memory_left = false;

// Once the probe has said so, no memory is left for anyone in the process:
// the run-time library's own allocations fail as the run's do.
PROBE_ROUTINE void ExhaustAllMemory() {
  no_memory_left = true;
  sink = *static_cast<char*>(AllocateMemory(16));
}
#endif

void SayCleanedUp(void*) {
  WriteText(ReportChannel, "cleaned up", 0);
  EndLine(ReportChannel);
}

}  // namespace

#if defined(_WIN32)
// The heap of the whole process, the run-time library's included, so that
// the probe can take all memory away at once.
extern "C" void* malloc(size_t size) {
  return no_memory_left ? nullptr : HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (no_memory_left || (size != 0 && count > SIZE_MAX / size)) return nullptr;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size == 0 ? 1 : count * size);
}
extern "C" void* realloc(void* block, size_t size) {
  if (block == nullptr) return malloc(size);
  return no_memory_left ? nullptr : HeapReAlloc(GetProcessHeap(), 0, block, size == 0 ? 1 : size);
}
extern "C" void free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
#endif

// For the AddressSanitizer build: a refused allocation must come back as null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// The probe's run, named as the generator's so that its back-traces read alike.
void GeneratorRun() {
  const ProtectedRegion run(SayCleanedUp);
  const ShortText argument = ArgumentText(1);
  const std::string_view mode = argument.View();
  if (mode == "deep") Descend(20);
  if (mode == "null") WriteThroughNull();
  if (mode == "divide") DivideByZero();
  if (mode == "stack") OverflowTheStack(0);
  if (mode == "memory") ExhaustMemory();
#if defined(_WIN32)
  if (mode == "exhausted") ExhaustAllMemory();
#else
  if (mode == "frame-unmapped") FaultWithFrame(UnmappedPage(), nowhere);
  if (mode == "frame-heap") FaultWithFrame(FramesInTheHeap(), nowhere);
#endif
  if (mode == "buffered") {
    BindChannel(OutputChannel, "TERVALO.INP");
    OpenForWriting(OutputChannel);
    CheckIoCode();
    WriteText(OutputChannel, "kept", 0);
    CheckIoCode();
    RaiseRangeError();
  }
  EndProcess(0);
}

int main(int argc, char** argv) { return RunProcess(argc, argv, GeneratorRun); }
