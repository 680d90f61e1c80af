// Memory for the program's few allocations, each a mapping of its own: the
// program allocates only on the way to a failure report.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>

namespace {

// The size before each block, keeping it 16-byte aligned.
constexpr size_t kHeader = 16;

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  const size_t length = size + kHeader;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  *static_cast<size_t*>(mapping) = length;
  return static_cast<char*>(mapping) + kHeader;
}

void free(void* block) {
  if (block == nullptr) return;
  char* mapping = static_cast<char*>(block) - kHeader;
  munmap(mapping, *reinterpret_cast<size_t*>(mapping));
}

}  // extern "C"
