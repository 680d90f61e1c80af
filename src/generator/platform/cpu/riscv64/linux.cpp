// Linux on RISC-V 64: the registers at a fault, the floating-point reset and
// the entry of the run.
#include <ucontext.h>

#include "generator/platform/cpu.h"
#include "generator/platform/platform.h"

namespace platform::cpu {

FaultRegisters ReadFaultRegisters(const void* context) {
  const mcontext_t& at = static_cast<const ucontext_t*>(context)->uc_mcontext;
  return FaultRegisters{at.__gregs[REG_PC], at.__gregs[REG_SP], at.__gregs[REG_S0]};
}

// Round to nearest, and the accrued exception flags cleared; RISC-V has no
// floating-point traps to turn off.
void ResetFloatingPoint() { asm volatile("fscsr zero"); }

}  // namespace platform::cpu

// EnterRun: the routine is called with s0 cleared, so the link it saves just
// below its frame is null; the stack pointer at the call, below EnterRun's
// own saved ra and s0, is the top of the run's stack.
TERVALO_ASM_ROUTINE(EnterRun, R"(
    addi sp, sp, -16
    .cfi_def_cfa_offset 16
    sd ra, 8(sp)
    sd s0, 0(sp)
    .cfi_offset ra, -8
    .cfi_offset s0, -16
    lla t0, tervalo_stack_top
    sd sp, 0(t0)
    li s0, 0
    jalr a0
    ld ra, 8(sp)
    ld s0, 0(sp)
    .cfi_restore ra
    .cfi_restore s0
    addi sp, sp, 16
    .cfi_def_cfa_offset 0
    ret
)");
