// Linux on AArch64: the registers at a fault, the floating-point reset and
// the entry of the run.
#include <ucontext.h>

#include "generator/platform/cpu.h"
#include "generator/platform/platform.h"

namespace platform::cpu {

FaultRegisters ReadFaultRegisters(const void* context) {
  const mcontext_t& at = static_cast<const ucontext_t*>(context)->uc_mcontext;
  return FaultRegisters{at.pc, at.sp, at.regs[29]};
}

// The control register back to round to nearest with every trap off, and
// the status register's sticky flags cleared.
void ResetFloatingPoint() { asm volatile("msr fpcr, xzr\n\tmsr fpsr, xzr"); }

}  // namespace platform::cpu

// EnterRun: the routine is called with x29 cleared, so the frame record it
// makes holds a null link; the stack pointer before the call, just below
// EnterRun's own record, is the top of the run's stack.
TERVALO_ASM_ROUTINE(EnterRun, R"(
    stp x29, x30, [sp, #-16]!
    .cfi_def_cfa_offset 16
    .cfi_offset 29, -16
    .cfi_offset 30, -8
    mov x9, sp
    adrp x10, tervalo_stack_top
    str x9, [x10, :lo12:tervalo_stack_top]
    mov x29, xzr
    blr x0
    ldp x29, x30, [sp], #16
    .cfi_restore 30
    .cfi_restore 29
    .cfi_def_cfa_offset 0
    ret
)");
