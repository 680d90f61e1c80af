/*
 * Turns run-time error numbers and failure objects into the end of the process. The noinline
 * raisers capture their call site and pass it on; a number becomes an object through
 * FailureForNumber once the layer is started, and before that it is kept in `pending_error`.
 * RaiseFailure records the object and its back-trace in `newest_raise`, runs the clean-ups and
 * takes the uncaught path, so no raise returns to its caller. PrepareFailures has to come before
 * the first raise, and StartFailureLayer before failures can be reported as objects.
 */
#include "generator/boundary/failure/failure.h"

#include <cstdlib>
#include <cstring>

#include "generator/boundary/failure/backtrace.h"
#include "generator/platform/frame.h"
#include "generator/platform/run_time_errors.h"

namespace {

namespace rte = run_time_error;

// Selects between the object path and the bare number path. EndFailureLayer leaves it set, so
// later raises still take the object path.
bool layer_installed = false;
EndRoutine end_process = nullptr;
ReportRoutine report_uncaught = nullptr;

// Static storage for the pre-made failures, so that raising them needs no heap.
alignas(EOutOfMemory) unsigned char out_of_memory_storage[sizeof(EOutOfMemory)];
alignas(EInvalidPointer) unsigned char invalid_pointer_storage[sizeof(EInvalidPointer)];
EOutOfMemory* out_of_memory = nullptr;
EInvalidPointer* invalid_pointer = nullptr;

// An address of 0 means that no error has been recorded yet.
PendingRunTimeError pending_error = {0, 0, 0};

TERVALO_THREAD_LOCAL RaisedFailure newest_raise;
TERVALO_THREAD_LOCAL ProtectedRegion* innermost_region = nullptr;

// Set while the report is printed: a write of the report that fails raises
// again, and that second failure ends the process at once.
bool reporting = false;

// `end_process` must not return: the compiler is told that nothing follows the call.
[[noreturn]] void EndTheProcess(int32_t status) {
  end_process(status);
  __builtin_unreachable();
}

// The number goes unused here; the parameter gives every maker the one signature that the table's
// `make` needs.
template <class Failure>
Exception* Make(int32_t, std::string_view message) {
  return NewFailure<Failure>(message);
}

// The I/O group carries its number, and the thread's code goes back to 0.
Exception* MakeInOut(int32_t number, std::string_view message) {
  // Channel operations do nothing while the code is non-zero, so it is cleared here and the number
  // lives on in the object.
  IoResultCode = 0;
  return NewFailure<EInOutError>(message, number);
}

// "Unknown Run-Time error : " and the number, its digits zero-padded to three.
Exception* MakeUnknown(int32_t number) {
  // The views below point into `decimal`, which must therefore outlive the JoinedText call.
  const DecimalText decimal = DecimalOf(number);
  std::string_view digits = decimal.View();
  const std::string_view sign = number < 0 ? digits.substr(0, 1) : std::string_view();
  digits.remove_prefix(sign.size());
  // 7 gives "007", -5 gives the sign "-" and then "005", and 1234 gets no zeros. There is at least
  // one digit, so two zeros are enough.
  const std::string_view zeros = std::string_view("00").substr(0, digits.size() < 3 ? 3 - digits.size() : 0);
  return NewFailure<Exception>(JoinedText({"Unknown Run-Time error : ", sign, zeros, digits}));
}

struct NumberRow {
  int32_t number;
  Exception* (*make)(int32_t number, std::string_view message);
  std::string_view message;
};

// The failure conversion; 1, 203 and 204 are the pre-made failures, and
// every number without a row is Unknown.
constexpr NumberRow kNumberTable[] = {
    {rte::kFileNotFound, MakeInOut, "File not found"},
    {rte::kInvalidFilename, MakeInOut, "Invalid filename"},
    {rte::kTooManyOpenFiles, MakeInOut, "Too many open files"},
    {rte::kAccessDenied, MakeInOut, "Access denied"},
    {rte::kInvalidFileHandle, MakeInOut, "Invalid file handle"},
    {rte::kInvalidDrive, MakeInOut, "Invalid drive specified"},
    {rte::kReadPastEnd, MakeInOut, "Read past end of file"},
    {rte::kDiskFull, MakeInOut, "Disk Full"},
    {rte::kFileNotAssigned, MakeInOut, "File not assigned"},
    {rte::kFileNotOpen, MakeInOut, "File not open"},
    {rte::kFileNotOpenForInput, MakeInOut, "File not open for input"},
    {rte::kFileNotOpenForOutput, MakeInOut, "File not open for output"},
    {rte::kInvalidInput, MakeInOut, "Invalid input"},
    {rte::kDivisionByZero, Make<EDivByZero>, "Division by zero"},
    {rte::kRangeCheck, Make<ERangeError>, "Range check error"},
    {rte::kFloatOverflow, Make<EOverflow>, "Floating point overflow"},
    {rte::kFloatUnderflow, Make<EOverflow>, "Floating point underflow"},
    {rte::kInvalidFloatOperation, Make<EInvalidOp>, "Invalid floating point operation"},
    {rte::kAbstractMethod, Make<EAbstractError>, "Abstract method called"},
    {rte::kExternalException, Make<EExternalException>, "External exception %x"},
    {rte::kBusError, Make<EBusError>, "Bus error or misaligned data access"},
    {rte::kArithmeticOverflow, Make<EIntOverflow>, "Arithmetic overflow"},
    {rte::kAccessViolation, Make<EAccessViolation>, "Access violation"},
    {rte::kControlC, Make<EControlC>, "Control-C hit"},
    {rte::kPrivilegedInstruction, Make<EPrivilege>, "Privileged instruction"},
    {rte::kInvalidCast, Make<EInvalidCast>, "Invalid type cast"},
    {rte::kInvalidVariantCast, Make<EVariantError>, "Invalid variant type cast"},
    {rte::kInvalidVariantOperation, Make<EVariantError>, "Invalid variant operation"},
    {rte::kNoVariantDispatch, Make<EVariantError>, "No variant method call dispatch"},
    {rte::kVariantArrayCreate, Make<EVariantError>, "Variant array cannot be created"},
    {rte::kVariantNotArray, Make<EVariantError>, "Variant doesn't contain an array"},
    {rte::kVariantArrayBounds, Make<EVariantError>, "Variant array bounds error"},
    {rte::kAssertionFailed, Make<EAssertionFailed>, "Assertion failed"},
    {rte::kInterfaceNotSupported, Make<EIntfCastError>, "Interface not supported"},
    {rte::kSafecallException, Make<ESafecallException>, "Exception in safecall method"},
    {rte::kIconvError, Make<EConvertError>, "iconv error"},
    {rte::kNoThreadSupport, Make<ENoThreadSupport>, "Threads not supported. Recompile program with thread driver."},
    {rte::kQuitSignal, Make<ENoWideStringSupport>, "SIGQUIT signal received."},
    {rte::kNoWidestringManager, Make<ENoWideStringSupport>,
     "Widestring manager not available. Recompile program with appropriate manager."},
};

[[noreturn]] void TakeUncaughtPath(uintptr_t address, uintptr_t frame) {
  if (layer_installed && newest_raise.failure != nullptr) {
    if (reporting) EndTheProcess(rte::kUncaughtFailure);
    reporting = true;
    report_uncaught(newest_raise);
    EndTheProcess(rte::kUncaughtFailure);
  }
  // Reached when the layer is not started or the failure is null, as for an out-of-memory raise
  // after EndFailureLayer has cleared the pre-made objects.
  if (pending_error.address == 0) {
    pending_error = PendingRunTimeError{rte::kUncaughtFailure, address, frame};
    EndTheProcess(rte::kUncaughtFailure);
  }
  // An error recorded earlier keeps its number, for instance when a clean-up run by
  // RaiseNumberedFailure before the layer is started calls RaiseFailure itself.
  EndTheProcess(pending_error.number);
}

}  // namespace

// Takes over the text's block: `message_` only views the bytes, `owned_` is what the destructor
// releases.
Exception::Exception(OwnedText message) : message_(message.bytes, message.length), owned_(message.bytes) {}

Exception::~Exception() { ReleaseMemory(owned_); }

// `outer_` saves the old head of the thread's list before the body replaces it. Regions must be
// destroyed in the reverse order of their construction, or the list would point at a dead one.
ProtectedRegion::ProtectedRegion(CleanUp clean_up, void* context)
    : clean_up_(clean_up), context_(context), outer_(innermost_region) {
  innermost_region = this;
}

// Leaving a region normally only unlinks it; its clean-up runs on a raise alone.
ProtectedRegion::~ProtectedRegion() { innermost_region = outer_; }

void RunCleanUps() {
  while (innermost_region != nullptr) {
    ProtectedRegion* region = innermost_region;
    // Unlinked before its clean-up runs: if that clean-up raises, the nested RunCleanUps goes on
    // with the outer regions and does not run this one again.
    innermost_region = region->outer_;
    if (region->clean_up_ != nullptr) region->clean_up_(region->context_);
  }
}

// Must run before anything can raise, because EndTheProcess calls `end_process` without testing
// it. The raise record and the region list are reset for the calling thread only.
void PrepareFailures(EndRoutine end) {
  newest_raise = RaisedFailure{};
  innermost_region = nullptr;
  end_process = end;
}

void StartFailureLayer(ReportRoutine report) {
  out_of_memory = new (out_of_memory_storage) EOutOfMemory("Out of memory");
  invalid_pointer = new (invalid_pointer_storage) EInvalidPointer("Invalid pointer operation");
  report_uncaught = report;
  // Set last, so that the object path opens only when the pre-made failures and the report routine
  // are in place.
  layer_installed = true;
}

// Placement new calls for explicit destructor calls, and the storage itself is never freed.
// Clearing the pointers makes a second call do nothing.
void EndFailureLayer() {
  if (out_of_memory != nullptr) out_of_memory->~EOutOfMemory();
  if (invalid_pointer != nullptr) invalid_pointer->~EInvalidPointer();
  out_of_memory = nullptr;
  invalid_pointer = nullptr;
}

Exception* FailureForNumber(int32_t number) {
  // Answered before the table, whose makers build new objects: with memory exhausted, that could
  // fail again.
  if (number == rte::kHeapOverflow || number == rte::kOutOfMemory) return out_of_memory;
  if (number == rte::kInvalidPointer) return invalid_pointer;
  for (const NumberRow& row : kNumberTable) {
    if (row.number == number) return row.make(number, row.message);
  }
  return MakeUnknown(number);
}

// The pre-made failures live in static storage and must not reach free. Any other failure has to
// sit in a block from AllocateMemory.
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
  // Without the layer no object is built: number, address and frame are kept for PendingError, and
  // the process ends with the number itself as its status.
  pending_error = PendingRunTimeError{static_cast<uint16_t>(number), address, frame};
  RunCleanUps();
  EndTheProcess(number);
}

// The clean-ups run as plain calls on top of the raising stack, which is not unwound. A failure
// raised by one of them overwrites `newest_raise`, so the later failure is the one reported.
void RaiseFailure(Exception* failure, uintptr_t address, uintptr_t frame) {
  newest_raise.failure = failure;
  newest_raise.address = address;
  newest_raise.depth =
      WalkFrames(frame, WalkBounds(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))), NullLink::kEndsBefore,
                 platform::ReadFrameLink, newest_raise.backtrace, kBacktraceLimit);
  RunCleanUps();
  TakeUncaughtPath(address, frame);
}

// Must stay a real call: inlined, it would take the return address and frame of a routine further
// out. The same holds for the other noinline raisers below.
__attribute__((noinline)) void RaiseAtCallSite(Exception* failure) {
  RaiseFailure(failure, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseRangeError() {
  RaiseNumberedFailure(rte::kRangeCheck, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseOverflowError() {
  RaiseNumberedFailure(rte::kArithmeticOverflow, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseIoResultCode() {
  const uint16_t code = IoResultCode;
  // Cleared before the raise, so that clean-ups and the report can use the channels again.
  IoResultCode = 0;
  RaiseNumberedFailure(code, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

const PendingRunTimeError& PendingError() { return pending_error; }

__attribute__((noinline)) void* AllocateMemory(size_t size) {
  // malloc may answer a size of 0 with null; asking for one byte keeps null as the sign of
  // failure. As the raise does not return, callers never receive null.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    RaiseNumberedFailure(rte::kOutOfMemory, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
  }
  return block;
}

void ReleaseMemory(void* block) { std::free(block); }

// Measures all parts first, so one block holds the result. The caller owns the bytes, which carry
// no terminating zero: "ab" and "c" give three bytes and length 3.
OwnedText JoinedText(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (const std::string_view part : parts) length += part.size();
  auto* bytes = static_cast<char*>(AllocateMemory(length));
  size_t at = 0;
  for (const std::string_view part : parts) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!part.empty()) std::memcpy(bytes + at, part.data(), part.size());
    at += part.size();
  }
  return OwnedText{bytes, length};
}
