/* An empty process with no C library: it ends at once. */
__asm__(".globl _start\n_start:\n  movl $231, %eax\n  xorl %edi, %edi\n  syscall\n");
