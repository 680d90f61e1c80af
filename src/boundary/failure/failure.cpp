/*
 * Raises failures through two routines handed in by the caller: PrepareFailures takes the one that
 * ends the process, StartFailureLayer the one that prints the report. A raise overwrites the
 * thread's single newest_raise with exception, address and backtrace, runs the open clean-ups,
 * then passes that record to the report routine and ends with 217. Before the layer starts, a
 * numbered raise leaves only pending_error and ends with its own number. Numbers become exceptions
 * through a table, and message text is assembled by JoinedText into blocks the exceptions own.
 */
#include "boundary/failure/failure.h"

#include <cstdlib>
#include <cstring>

#include "boundary/failure/backtrace.h"

namespace {

bool layer_installed = false;
// Null until PrepareFailures runs; each path of a raise ends in a call through it, so that must
// come before the first raise.
EndRoutine end_process = nullptr;
ReportRoutine report_uncaught = nullptr;

alignas(EOutOfMemory) unsigned char out_of_memory_storage[sizeof(EOutOfMemory)];
alignas(EInvalidPointer) unsigned char invalid_pointer_storage[sizeof(EInvalidPointer)];
EOutOfMemory* out_of_memory = nullptr;
EInvalidPointer* invalid_pointer = nullptr;

PendingRunTimeError pending_error = {0, 0, 0};

// Holds one raise per thread; a null failure means that this thread has raised nothing yet.
TERVALO_THREAD_LOCAL RaisedFailure newest_raise;
TERVALO_THREAD_LOCAL ProtectedRegion* innermost_region = nullptr;

// Set while the report is printed: a write of the report that fails raises
// again, and that second failure ends the process at once.
bool reporting = false;

// A call through the pointer is not known to the compiler as one that never returns, hence the
// unreachable mark. The routine must really not return, or the behaviour is undefined.
[[noreturn]] void EndTheProcess(int32_t status) {
  end_process(status);
  __builtin_unreachable();
}

// The number is accepted and ignored so that this fits the same function pointer as MakeInOut in
// the table.
template <class Failure>
Exception* Make(int32_t, std::string_view message) {
  return NewFailure<Failure>(message);
}

// The I/O group carries its number, and the thread's code goes back to 0.
Exception* MakeInOut(int32_t number, std::string_view message) {
  IoResultCode = 0;
  return NewFailure<EInOutError>(message, number);
}

// "Unknown Run-Time error : " and the number, its digits zero-padded to three.
Exception* MakeUnknown(int32_t number) {
  const DecimalText decimal = DecimalOf(number);
  std::string_view digits = decimal.View();
  // The sign is split off so that the zeros go after it and only digits count towards three: -5
  // gives "-", "00", "5", and 42 gives "", "0", "42".
  const std::string_view sign = number < 0 ? digits.substr(0, 1) : std::string_view();
  digits.remove_prefix(sign.size());
  const std::string_view zeros = std::string_view("00").substr(0, digits.size() < 3 ? 3 - digits.size() : 0);
  return NewFailure<Exception>(JoinedText({"Unknown Run-Time error : ", sign, zeros, digits}));
}

// Pairs a number with its message and the function that builds the exception, so a new number
// needs only a row.
struct NumberRow {
  int32_t number;
  Exception* (*make)(int32_t number, std::string_view message);
  std::string_view message;
};

// The failure conversion; 1, 203 and 204 are the pre-made failures, and
// every number without a row is Unknown.
constexpr NumberRow kNumberTable[] = {
    {2, MakeInOut, "File not found"},
    {3, MakeInOut, "Invalid filename"},
    {4, MakeInOut, "Too many open files"},
    {5, MakeInOut, "Access denied"},
    {6, MakeInOut, "Invalid file handle"},
    {15, MakeInOut, "Invalid drive specified"},
    {100, MakeInOut, "Read past end of file"},
    {101, MakeInOut, "Disk Full"},
    {102, MakeInOut, "File not assigned"},
    {103, MakeInOut, "File not open"},
    {104, MakeInOut, "File not open for input"},
    {105, MakeInOut, "File not open for output"},
    {106, MakeInOut, "Invalid input"},
    {200, Make<EDivByZero>, "Division by zero"},
    {201, Make<ERangeError>, "Range check error"},
    {205, Make<EOverflow>, "Floating point overflow"},
    {206, Make<EOverflow>, "Floating point underflow"},
    {207, Make<EInvalidOp>, "Invalid floating point operation"},
    {211, Make<EAbstractError>, "Abstract method called"},
    {212, Make<EExternalException>, "External exception %x"},
    {214, Make<EBusError>, "Bus error or misaligned data access"},
    {215, Make<EIntOverflow>, "Arithmetic overflow"},
    {216, Make<EAccessViolation>, "Access violation"},
    {217, Make<EControlC>, "Control-C hit"},
    {218, Make<EPrivilege>, "Privileged instruction"},
    {219, Make<EInvalidCast>, "Invalid type cast"},
    {220, Make<EVariantError>, "Invalid variant type cast"},
    {221, Make<EVariantError>, "Invalid variant operation"},
    {222, Make<EVariantError>, "No variant method call dispatch"},
    {223, Make<EVariantError>, "Variant array cannot be created"},
    {224, Make<EVariantError>, "Variant doesn't contain an array"},
    {225, Make<EVariantError>, "Variant array bounds error"},
    {227, Make<EAssertionFailed>, "Assertion failed"},
    {228, Make<EIntfCastError>, "Interface not supported"},
    {229, Make<ESafecallException>, "Exception in safecall method"},
    {231, Make<EConvertError>, "iconv error"},
    {232, Make<ENoThreadSupport>, "Threads not supported. Recompile program with thread driver."},
    {233, Make<ENoWideStringSupport>, "SIGQUIT signal received."},
    {234, Make<ENoWideStringSupport>,
     "Widestring manager not available. Recompile program with appropriate manager."},
};

// Without an installed layer or a recorded exception there is nothing to report in full, so only a
// number is left: the pending one if present, else 217 with this address.
[[noreturn]] void TakeUncaughtPath(uintptr_t address, uintptr_t frame) {
  if (layer_installed && newest_raise.failure != nullptr) {
    if (reporting) EndTheProcess(217);
    reporting = true;
    report_uncaught(newest_raise);
    EndTheProcess(217);
  }
  if (pending_error.address == 0) {
    pending_error = PendingRunTimeError{217, address, frame};
    EndTheProcess(217);
  }
  EndTheProcess(pending_error.number);
}

}  // namespace

// Becomes the owner of the text's block and frees it on destruction; the message view points into
// the same block.
Exception::Exception(OwnedText message)
    : message_(message.bytes, message.length), owned_(message.bytes) {}

Exception::~Exception() { ReleaseMemory(owned_); }

// Pushes this region on the thread's chain. Scopes must nest, because the destructor simply puts
// outer_ back as the innermost.
ProtectedRegion::ProtectedRegion(CleanUp clean_up, void* context)
    : clean_up_(clean_up), context_(context), outer_(innermost_region) {
  innermost_region = this;
}

ProtectedRegion::~ProtectedRegion() { innermost_region = outer_; }

void RunCleanUps() {
  while (innermost_region != nullptr) {
    ProtectedRegion* region = innermost_region;
    // The chain moves on before the call, so a region's clean-up runs at most once even if it
    // raises.
    innermost_region = region->outer_;
    if (region->clean_up_ != nullptr) region->clean_up_(region->context_);
  }
}

// The raise and the region chain are per thread, so this resets them for the calling thread only,
// while the end routine is shared by all threads.
void PrepareFailures(EndRoutine end) {
  newest_raise = RaisedFailure{};
  innermost_region = nullptr;
  end_process = end;
}

void StartFailureLayer(ReportRoutine report) {
  out_of_memory = new (out_of_memory_storage) EOutOfMemory("Out of memory");
  invalid_pointer =
      new (invalid_pointer_storage) EInvalidPointer("Invalid pointer operation");
  // Set before the flag, because an installed layer lets TakeUncaughtPath call the report routine
  // without a null test.
  report_uncaught = report;
  layer_installed = true;
}

void EndFailureLayer() {
  if (out_of_memory != nullptr) out_of_memory->~EOutOfMemory();
  if (invalid_pointer != nullptr) invalid_pointer->~EInvalidPointer();
  out_of_memory = nullptr;
  invalid_pointer = nullptr;
}

Exception* FailureForNumber(int32_t number) {
  if (number == 1 || number == 203) return out_of_memory;
  if (number == 204) return invalid_pointer;
  // 106 finds its row and becomes an EInOutError with "Invalid input"; 7 has none and ends as
  // "Unknown Run-Time error : 007".
  for (const NumberRow& row : kNumberTable) {
    if (row.number == number) return row.make(number, row.message);
  }
  return MakeUnknown(number);
}

// Ends the exception by hand and returns its block, the reverse of creating it in allocated
// memory. Null and the two static exceptions are left alone.
void ReleaseFailure(Exception* failure) {
  if (failure == nullptr || failure == out_of_memory || failure == invalid_pointer) return;
  failure->~Exception();
  ReleaseMemory(failure);
}

void RaiseNumberedFailure(int32_t number, uintptr_t address, uintptr_t frame) {
  if (layer_installed) {
    RaiseFailure(FailureForNumber(number), address, frame);
    return;
  }
  // No exception is built here, since the pre-made ones and the report routine are set only by
  // StartFailureLayer.
  pending_error = PendingRunTimeError{static_cast<uint16_t>(number), address, frame};
  RunCleanUps();
  EndTheProcess(number);
}

void RaiseFailure(Exception* failure, uintptr_t address, uintptr_t frame) {
  newest_raise.failure = failure;
  newest_raise.address = address;
  // The walk starts at the given frame, not at this one, so the backtrace describes the place of
  // the raise; this function's own frame only serves to set the bounds.
  newest_raise.depth = WalkFrames(
      frame, WalkBounds(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))),
      NullLink::kEndsBefore, platform::ReadFrameLink, newest_raise.backtrace, kBacktraceLimit);
  RunCleanUps();
  // A clean-up that raised has already ended the process with its own record, so reaching this
  // line means that newest_raise is still this raise.
  TakeUncaughtPath(address, frame);
}

__attribute__((noinline)) void RaiseAtCallSite(Exception* failure) {
  RaiseFailure(failure, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseRangeError() {
  RaiseNumberedFailure(201, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseOverflowError() {
  RaiseNumberedFailure(215, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseIoResultCode() {
  const uint16_t code = IoResultCode;
  // Cleared here as well as in MakeInOut, because a raise before the layer starts never gets to
  // MakeInOut.
  IoResultCode = 0;
  RaiseNumberedFailure(code, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

const PendingRunTimeError& PendingError() { return pending_error; }

// A caller never sees null: a failed request is raised as 203, and that raise does not return.
__attribute__((noinline)) void* AllocateMemory(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    RaiseNumberedFailure(203, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
  }
  return block;
}

void ReleaseMemory(void* block) { std::free(block); }

// Measures the parts, then copies them in order into one block that the caller owns. No terminator
// is added, so the length must travel with the bytes.
OwnedText JoinedText(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (const std::string_view part : parts) length += part.size();
  auto* bytes = static_cast<char*>(AllocateMemory(length));
  size_t at = 0;
  for (const std::string_view part : parts) {
    // An empty view may hold a null pointer, as the sign of a positive number does in MakeUnknown,
    // and memcpy must not be given one even for 0 bytes.
    if (!part.empty()) std::memcpy(bytes + at, part.data(), part.size());
    at += part.size();
  }
  return OwnedText{bytes, length};
}
