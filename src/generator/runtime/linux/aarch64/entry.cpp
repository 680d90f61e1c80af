// The program's first and last instructions on Linux on AArch64: the entry
// from the kernel and the return from a signal handler.

// The kernel enters with the argument count at the stack pointer, which is
// 16-byte aligned already. Cleared x29 and x30 end every walk of frames here.
asm(R"(
    .text
    .globl _start
    .type _start, %function
_start:
    mov x29, xzr
    mov x30, xzr
    mov x0, sp
    bl tervalo_start
    udf #0
    .size _start, .-_start
)");

// Where a handler that returns goes: the kernel's rt_sigreturn.
asm(R"(
    .text
    .globl tervalo_restore_signal
    .type tervalo_restore_signal, %function
tervalo_restore_signal:
    mov x8, #139
    svc #0
    udf #0
    .size tervalo_restore_signal, .-tervalo_restore_signal
)");
