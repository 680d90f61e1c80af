// What the program needs from the operating system, in one place.
//
// Two implementations exist: windows.cpp on the kernel calls, posix.cpp on
// POSIX. Handles, error numbers and file types cross this header as plain
// integers; error numbers are always Windows error numbers, so the code above
// maps them with one table on every platform.
#ifndef TERVALO_GENERATOR_PLATFORM_PLATFORM_H_
#define TERVALO_GENERATOR_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

// Per-thread state. The program on its own runtime has one thread and sets
// up no thread storage: there the state is the process's.
#if defined(TERVALO_FREESTANDING)
#define TERVALO_THREAD_LOCAL
#else
#define TERVALO_THREAD_LOCAL thread_local
#endif

namespace platform {

using Handle = intptr_t;
constexpr Handle kInvalidHandle = -1;

enum class FileType : uint32_t { kUnknown = 0, kDisk = 1, kChar = 2, kPipe = 3 };
enum class StandardStream { kInput, kOutput, kError };

// Windows error numbers, each named once: what LastError() gives on every
// platform, and what the channel maps.
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorNoData = 232;

// Milliseconds since the system started, modulo 2^32.
uint32_t TickCount();

// The handle of a standard stream as the process received it.
Handle StandardHandle(StandardStream stream);

// Creates the named file, or truncates it when it exists, for writing only;
// `name` uses '\' between directories and is relative to the current
// directory. While the handle is open, no other process writes the file.
// Gives kInvalidHandle (or 0) on failure, with LastError() telling why.
Handle CreateFileForWriting(const char* name);

// Hands `count` bytes to the file. Gives false on failure (LastError() tells
// why); otherwise `*written` holds how many bytes were taken.
bool WriteFile(Handle handle, const void* bytes, uint32_t count, uint32_t* written);

// Releases the handle; the result is of no use to anyone.
void CloseHandle(Handle handle);

FileType GetFileType(Handle handle);

// The error of the last failed call on this thread.
uint32_t LastError();

// Gives true when `handle` is a console, with its output code page.
bool ConsoleOutputCodePage(Handle handle, uint32_t* code_page);

// The command line as the system hands it to the process: one whole string
// (`whole` set) where the process must split it itself, or already split
// into `count` words (`whole` null).
struct CommandLine {
  const char* whole;
  int count;
  char** words;
};
CommandLine ReadCommandLine(int argc, char** argv);

// The full path of the program file, cut to fit `size` with its zero byte.
// Asked only where the command line comes whole (ReadCommandLine).
void ProgramFilePath(char* path, size_t size);

// Ends the process at once with the status; nothing is flushed or closed.
[[noreturn]] void ExitProcess(int status);

// Processor faults, each already given its run-time error number.
// `address` is the faulting instruction, `frame` the frame current there.
using FaultHandler = void (*)(int number, uintptr_t address, uintptr_t frame);
void InstallFaultMapping(FaultHandler handler);
void RemoveFaultMapping();

// --- Frames and code addresses -------------------------------------------
//
// A frame identifies one routine's activation; frames grow toward the top of
// the stack. The walks over them live above this layer; this layer only
// reads one link at a time. Where a frame's link lies is the CPU's:
// platform/frame.h.

struct FrameLink {
  uintptr_t return_address;  // in the caller, just after the call
  uintptr_t caller_frame;    // 0 for the routine entered by EnterRun
};

// Calls `routine` so that its frame has a null link, and notes the top of
// the stack: frames at or beyond StackTop() belong to the start-up. Written
// in assembly, hence its unmangled name.
extern "C" void EnterRun(void (*routine)());
uintptr_t StackTop();
// Notes the top before the run is entered, for walks during the start-up.
void NoteStackTop(uintptr_t top);

// Reads the link of `frame`, a frame of the calling thread below
// StackTop() that the caller has checked lies within the stack.
bool ReadFrameLink(uintptr_t frame, FrameLink* link);

// The stack pointer at the fault being reported, or 0 outside a fault: no
// frame of the faulting thread lies below it.
uintptr_t FaultStackPointer();

// The offset at which the program image was loaded: a code address less this
// offset is the address as linked.
uintptr_t ImageLoadOffset();

}  // namespace platform

// The code address in the caller just after the call of the current routine.
#define TERVALO_RETURN_ADDRESS() (reinterpret_cast<uintptr_t>(__builtin_return_address(0)))

#endif  // TERVALO_GENERATOR_PLATFORM_PLATFORM_H_
