// Linux on x86-64: the registers at a fault, the floating-point reset and
// the entry of the run.
#include <ucontext.h>

#include "generator/platform/cpu.h"
#include "generator/platform/platform.h"

namespace platform::cpu {

FaultRegisters ReadFaultRegisters(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  return FaultRegisters{static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]),
                        static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]),
                        static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP])};
}

void ResetFloatingPoint() {
  const uint32_t control = 0x1F80;
  asm volatile("fninit\n\tldmxcsr %0" : : "m"(control));
}

}  // namespace platform::cpu

// EnterRun: the routine is called with rbp cleared, so its saved frame link
// is null; the stack pointer before the call is the top of the run's stack.
TERVALO_ASM_ROUTINE(EnterRun, R"(
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, tervalo_stack_top(%rip)
    xorl %ebp, %ebp
    call *%rdi
    popq %rbp
    .cfi_def_cfa_offset 8
    ret
)");
