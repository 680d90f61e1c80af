// Memory for the program's few allocations, from the process heap: the
// program allocates only on the way to a failure report.
#include <windows.h>

extern "C" {

void* malloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size); }

void free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // extern "C"
