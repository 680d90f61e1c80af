// The entry of the program on Linux, where no C library starts it: the
// arguments from the initial stack, the static initialisers, main, the exit.
// The CPU's entry.cpp gives _start, which calls tervalo_start with the
// initial stack.
#include <stdint.h>
#include <unistd.h>

extern "C" {

char** environ = nullptr;

int main(int argc, char** argv);

using Initialiser = void (*)(int, char**, char**);
extern Initialiser __preinit_array_start[] __attribute__((weak));
extern Initialiser __preinit_array_end[] __attribute__((weak));
extern Initialiser __init_array_start[] __attribute__((weak));
extern Initialiser __init_array_end[] __attribute__((weak));

[[noreturn]] void tervalo_start(uintptr_t* stack) {
  const int argc = static_cast<int>(stack[0]);
  char** argv = reinterpret_cast<char**>(stack + 1);
  environ = argv + argc + 1;
  for (Initialiser* f = __preinit_array_start; f < __preinit_array_end; ++f) (*f)(argc, argv, environ);
  for (Initialiser* f = __init_array_start; f < __init_array_end; ++f) (*f)(argc, argv, environ);
  _exit(main(argc, argv));
}

}  // extern "C"
