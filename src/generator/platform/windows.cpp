// The platform layer on the Windows kernel calls.
#include <windows.h>

#include <float.h>

#include "generator/platform/platform.h"
#include "generator/platform/run_time_errors.h"

extern "C" uintptr_t tervalo_stack_top;
uintptr_t tervalo_stack_top = 0;

namespace platform {
namespace {

namespace rte = run_time_error;

FaultHandler fault_handler = nullptr;
constexpr ULONG kFaultStackReserve = 64 * 1024;
constexpr size_t kPageSize = 4096;

// The context of the fault being reported: the walk over the faulting
// thread's frames starts from it instead of from the filter's own frames.
CONTEXT fault_context;
bool have_fault_context = false;

void ResetFloatingPoint() {
  const uint32_t control = 0x1F80;
  asm volatile("fninit\n\tldmxcsr %0" : : "m"(control));
}

struct FaultRow {
  DWORD code;
  int number;
  bool reset;
};

constexpr FaultRow kFaultTable[] = {
    {STATUS_ACCESS_VIOLATION, rte::kAccessViolation, true},
    {STATUS_ILLEGAL_INSTRUCTION, rte::kAccessViolation, true},
    {STATUS_ARRAY_BOUNDS_EXCEEDED, rte::kRangeCheck, false},
    {STATUS_FLOAT_DENORMAL_OPERAND, rte::kFloatUnderflow, true},
    {STATUS_FLOAT_UNDERFLOW, rte::kFloatUnderflow, true},
    {STATUS_FLOAT_DIVIDE_BY_ZERO, rte::kDivisionByZero, true},
    {STATUS_INTEGER_DIVIDE_BY_ZERO, rte::kDivisionByZero, true},
    {STATUS_FLOAT_INEXACT_RESULT, rte::kInvalidFloatOperation, true},
    {STATUS_FLOAT_INVALID_OPERATION, rte::kInvalidFloatOperation, true},
    {STATUS_FLOAT_STACK_CHECK, rte::kInvalidFloatOperation, true},
    {STATUS_FLOAT_OVERFLOW, rte::kFloatOverflow, true},
    {STATUS_INTEGER_OVERFLOW, rte::kArithmeticOverflow, false},
    {STATUS_PRIVILEGED_INSTRUCTION, rte::kPrivilegedInstruction, false},
    {STATUS_STACK_OVERFLOW, rte::kStackOverflow, false},
    {STATUS_CONTROL_C_EXIT, rte::kControlC, true},
};

FaultRow RowForCode(DWORD code) {
  for (const FaultRow& row : kFaultTable) {
    if (row.code == code) return row;
  }
  if ((code & 0xC0000000u) == 0xC0000000u) return FaultRow{code, rte::kControlC, true};
  return FaultRow{code, rte::kUnknownFault, true};
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  const FaultHandler handler = fault_handler;
  if (handler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const FaultRow row = RowForCode(pointers->ExceptionRecord->ExceptionCode);
  if (row.reset) ResetFloatingPoint();
  fault_context = *pointers->ContextRecord;
  have_fault_context = true;
  handler(row.number, reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress),
          static_cast<uintptr_t>(fault_context.Rsp));
  return EXCEPTION_EXECUTE_HANDLER;
}

// Where the whole stack is committed at start (as Wine does), nothing moves
// its guard page down and the overflow is only seen on the last page, with no
// room left to report it. A guard page just above the reserve makes the
// stack grow from there, so that the overflow is raised with the reserve
// still free. Where the page is not committed yet this changes nothing.
void GuardStackAboveReserve() {
  MEMORY_BASIC_INFORMATION stack{};
  if (VirtualQuery(&stack, &stack, sizeof(stack)) == 0) return;
  auto* guard = static_cast<char*>(stack.AllocationBase) + 2 * kPageSize + kFaultStackReserve;
  if (guard + kPageSize > reinterpret_cast<char*>(&stack)) return;
  DWORD old = 0;
  VirtualProtect(guard, kPageSize, PAGE_READWRITE | PAGE_GUARD, &old);
}

// One step outward: the caller's context from the callee's.
bool Unwind(CONTEXT* context) {
  DWORD64 image_base = 0;
  RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context->Rip, &image_base, nullptr);
  if (function == nullptr) {
    // A leaf routine: the return address is on top of the stack.
    context->Rip = *reinterpret_cast<DWORD64*>(context->Rsp);
    context->Rsp += 8;
  } else {
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context->Rip, function, context, &handler_data, &establisher,
                     nullptr);
  }
  return context->Rip != 0;
}

}  // namespace

Handle StandardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return reinterpret_cast<Handle>(GetStdHandle(STD_INPUT_HANDLE));
    case StandardStream::kOutput:
      return reinterpret_cast<Handle>(GetStdHandle(STD_OUTPUT_HANDLE));
    default:
      return reinterpret_cast<Handle>(GetStdHandle(STD_ERROR_HANDLE));
  }
}

Handle CreateFileForWriting(const char* name) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof(security);
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;
  return reinterpret_cast<Handle>(
      CreateFileA(name, GENERIC_WRITE, 0, &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool WriteFile(Handle handle, const void* bytes, uint32_t count, uint32_t* written) {
  DWORD done = 0;
  const BOOL ok = ::WriteFile(reinterpret_cast<HANDLE>(handle), bytes, count, &done, nullptr);
  *written = ok ? done : 0;
  return ok != FALSE;
}

void CloseHandle(Handle handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

FileType GetFileType(Handle handle) { return static_cast<FileType>(::GetFileType(reinterpret_cast<HANDLE>(handle))); }

uint32_t LastError() { return GetLastError(); }

bool ConsoleOutputCodePage(Handle handle, uint32_t* code_page) {
  DWORD mode = 0;
  if (!GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)) return false;
  *code_page = GetConsoleOutputCP();
  return true;
}

CommandLine ReadCommandLine(int, char**) { return CommandLine{GetCommandLineA(), 0, nullptr}; }

void ProgramFilePath(char* path, size_t size) {
  if (size == 0) return;
  const DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(size));
  path[length < size ? length : size - 1] = '\0';
}

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

void InstallFaultMapping(FaultHandler handler) {
  fault_handler = handler;
  // A stack overflow is reported on the stack that overflowed: keep enough
  // of it for the handler, the back-trace and the report.
  ULONG guarantee = kFaultStackReserve;
  SetThreadStackGuarantee(&guarantee);
  GuardStackAboveReserve();
  SetUnhandledExceptionFilter(OnUnhandledException);
}

void RemoveFaultMapping() {
  fault_handler = nullptr;
  SetUnhandledExceptionFilter(nullptr);
}

uintptr_t StackTop() { return tervalo_stack_top; }

void NoteStackTop(uintptr_t top) { tervalo_stack_top = top; }

// A frame here is the stack pointer of a routine's body. The link is found by
// unwinding from the current context (or the fault's) up to that frame.
bool ReadFrameLink(uintptr_t frame, FrameLink* link) {
  CONTEXT context;
  if (have_fault_context && frame >= fault_context.Rsp) {
    context = fault_context;
  } else {
    RtlCaptureContext(&context);
  }
  for (int steps = 0; steps < 4096 && context.Rsp < tervalo_stack_top; ++steps) {
    if (context.Rsp > frame) return false;
    const bool at_frame = context.Rsp == frame;
    if (!Unwind(&context)) {
      if (!at_frame) return false;
      link->return_address = 0;
      link->caller_frame = 0;
      return true;
    }
    if (at_frame) {
      link->return_address = static_cast<uintptr_t>(context.Rip);
      // The start-up's own frame counts as none: the run's link is null.
      link->caller_frame = context.Rsp >= tervalo_stack_top ? 0 : static_cast<uintptr_t>(context.Rsp);
      return true;
    }
  }
  return false;
}

uintptr_t FaultStackPointer() { return have_fault_context ? static_cast<uintptr_t>(fault_context.Rsp) : 0; }

uintptr_t ImageLoadOffset() {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  return reinterpret_cast<uintptr_t>(base) - nt->OptionalHeader.ImageBase;
}

}  // namespace platform

// EnterRun: the stack pointer before the call is the top of the run's stack;
// unwinding the routine lands on it, and the link there counts as null.
asm(R"(
    .text
    .globl EnterRun
    .def EnterRun; .scl 2; .type 32; .endef
    .seh_proc EnterRun
EnterRun:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rsp, tervalo_stack_top(%rip)
    call *%rcx
    nop
    addq $40, %rsp
    ret
    .seh_endproc
)");
