// Cores on Windows: the process's affinity mask, and the cores the system
// lists with the processors of each (in the first group of processors).
#include <windows.h>

#include <vector>

#include "tools/os/processors.h"

namespace tool_os {

// Counts the processors in the process's affinity mask, or the cores holding at least one of them,
// with 1 as the answer when the mask cannot be read or the count comes to zero.
int PhysicalCores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  DWORD size = 0;
  // Called without a buffer only to learn, in `size`, how many bytes the list takes.
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &size);
  std::vector<char> buffer(size);
  auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
  if (size == 0 || !GetLogicalProcessorInformationEx(RelationProcessorCore, first, &size)) {
    int processors = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, so three processors.
    for (DWORD_PTR rest = process_mask; rest != 0; rest &= rest - 1) ++processors;
    return processors > 0 ? processors : 1;
  }
  int cores = 0;
  for (DWORD at = 0; at < size;) {
    const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + at);
    const GROUP_AFFINITY& group = entry->Processor.GroupMask[0];
    if (group.Group == 0 && (group.Mask & process_mask) != 0) ++cores;
    // Entries differ in length, so each tells where the next begins.
    at += entry->Size;
  }
  return cores > 0 ? cores : 1;
}

int ProcessorsOfThisProcess() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  int processors = 0;
  for (DWORD_PTR rest = process_mask; rest != 0; rest &= rest - 1) ++processors;
  return processors > 0 ? processors : 1;
}

}  // namespace tool_os
