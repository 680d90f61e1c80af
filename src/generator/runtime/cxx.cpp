// The pieces of the C++ run-time library the program's code refers to. The
// failures are made with placement new and destroyed by hand; the deleting
// destructors of their classes still name operator delete.
#include <stddef.h>
#include <stdlib.h>

void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
