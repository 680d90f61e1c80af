// The program's first and last instructions on Linux on x86-64: the entry
// from the kernel and the return from a signal handler.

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

// Where a handler that returns goes: the kernel's sigreturn.
asm(R"(
    .text
    .globl tervalo_restore_signal
    .type tervalo_restore_signal, @function
tervalo_restore_signal:
    movq $15, %rax
    syscall
    hlt
    .size tervalo_restore_signal, .-tervalo_restore_signal
)");
