/*
 * Implements the platform's calls in memory, so that a test can steer and inspect them. Creates,
 * writes and closes work on one shared state, which a test obtains from Reset, sets up with the
 * failures it wants, and reads afterwards. A failed create or write leaves its reason for
 * LastError; calls without a part in this do little or nothing.
 */
#include "support/fake_platform.h"

#include <cstdlib>

namespace fake {
namespace {
Platform state;
uint32_t last_error = 0;
}  // namespace

Platform& Reset() {
  // Assigned in place, so references handed out earlier stay valid and see the fresh state.
  state = Platform{};
  last_error = 0;
  return state;
}

Platform& Current() { return state; }

}  // namespace fake

namespace platform {

uint32_t TickCount() { return 0; }

Handle StandardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return fake::kStandardInput;
    case StandardStream::kOutput:
      return fake::kStandardOutput;
    default:
      return fake::kStandardError;
  }
}

Handle CreateFileForWriting(const char* name) {
  fake::Platform& state = fake::Current();
  state.created.push_back(name);
  if (state.create_error != 0) {
    fake::last_error = state.create_error;
    // Cleared once used: only one create fails, and the next gets a handle.
    state.create_error = 0;
    return kInvalidHandle;
  }
  const Handle handle = state.next_handle++;
  state.contents[handle].clear();
  return handle;
}

bool WriteFile(Handle handle, const void* bytes, uint32_t count, uint32_t* written) {
  fake::Platform& state = fake::Current();
  state.writes.push_back({handle, count});
  // The write was recorded just above, so the first one is number 1 and a setting of 0 matches
  // none.
  const int k = static_cast<int>(state.writes.size());
  if (k == state.fail_write) {
    fake::last_error = state.fail_write_error;
    *written = 0;
    return false;
  }
  // A short write still succeeds: of 5 bytes, 4 are kept and reported.
  const uint32_t taken = k == state.short_write ? count - 1 : count;
  state.contents[handle].append(static_cast<const char*>(bytes), taken);
  *written = taken;
  return true;
}

void CloseHandle(Handle handle) { fake::Current().closed.push_back(handle); }

FileType GetFileType(Handle handle) {
  const auto& types = fake::Current().types;
  const auto found = types.find(handle);
  return found == types.end() ? FileType::kDisk : found->second;
}

uint32_t LastError() { return fake::last_error; }
bool ConsoleOutputCodePage(Handle, uint32_t*) { return false; }
CommandLine ReadCommandLine(int argc, char** argv) { return CommandLine{nullptr, argc, argv}; }
void ProgramFilePath(char* path, size_t) { path[0] = '\0'; }
void ExitProcess(int status) { std::_Exit(status); }
void InstallFaultMapping(FaultHandler) {}
void RemoveFaultMapping() {}
void EnterRun(void (*routine)()) { routine(); }
uintptr_t StackTop() { return 0; }
void NoteStackTop(uintptr_t) {}
bool ReadFrameLink(uintptr_t, FrameLink*) { return false; }
uintptr_t FaultStackPointer() { return 0; }
uintptr_t ImageLoadOffset() { return 0; }

}  // namespace platform
