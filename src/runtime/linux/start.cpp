// The entry of the program on Linux, where no C library starts it: the
// arguments from the initial stack, the static initialisers, main, the exit.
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

// The kernel enters with the argument count on top of the stack. A null frame
// link ends every walk of frames here.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xorl %ebp, %ebp
    movq %rsp, %rdi
    andq $-16, %rsp
    call tervalo_start
    hlt
    .size _start, .-_start
)");
