/*
 * Turns a failure number or a ready-made exception into the end of the process. Once the layer is
 * installed, a numbered raise gets its exception from FailureForNumber; before that, it is only
 * noted in pending_error for EndProcess to print. RaiseFailure stores exception, address and
 * backtrace in per-thread records, runs the open ProtectedRegion clean-ups from the innermost
 * outwards, then reports and ends with status 217. Control does not come back to the raiser.
 * PrepareFailureRecords belongs before the first raise, StartFailureLayer after it.
 */
#include "boundary/failure.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "boundary/backtrace.h"
#include "boundary/channel.h"
#include "boundary/exit.h"
#include "boundary/report.h"
#include "platform/platform.h"

namespace {

// Chooses the path of a raise: false leads to pending_error and a bare number, true to an
// exception object and a full report.
bool layer_installed = false;

alignas(EOutOfMemory) unsigned char out_of_memory_storage[sizeof(EOutOfMemory)];
alignas(EInvalidPointer) unsigned char invalid_pointer_storage[sizeof(EInvalidPointer)];
EOutOfMemory* out_of_memory = nullptr;
EInvalidPointer* invalid_pointer = nullptr;

// An address of 0 means that nothing is pending; EndProcess tests exactly that before it prints.
PendingRunTimeError pending_error = {0, 0, 0};

// The newest records are kept; a thread raises at most a handful before the
// process ends, so the oldest is dropped only past this many.
constexpr int kRecordLimit = 8;
thread_local RaisedFailure records[kRecordLimit];
thread_local int record_count = 0;
// Head of this thread's chain of open regions, linked through outer_; null when none is open.
thread_local ProtectedRegion* innermost_region = nullptr;

// Set while the report is printed: a write of the report that fails raises
// again, and that second failure ends the process at once.
bool reporting = false;

template <class Failure, class... Arguments>
Exception* Make(Arguments&&... arguments) {
  void* memory = AllocateMemory(sizeof(Failure));
  return new (memory) Failure(std::forward<Arguments>(arguments)...);
}

// "Unknown Run-Time error : " and the number, zero-padded to three digits.
Exception* MakeUnknown(int32_t number) {
  static constexpr std::string_view kPrefix = "Unknown Run-Time error : ";
  char digits[16];
  char* end = digits + sizeof(digits);
  char* first = end;
  // Negated as unsigned, because the lowest int32_t has no positive counterpart: -2147483648 gives
  // 2147483648.
  uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number)
                                  : static_cast<uint32_t>(number);
  // Fills the buffer from its end and goes on until three digits stand: 7 becomes "007", -5
  // becomes "-005". Ten digits and a sign are the longest case, well within 16 bytes.
  while (magnitude != 0 || end - first < 3) {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (number < 0) *--first = '-';
  const size_t length = kPrefix.size() + static_cast<size_t>(end - first);
  auto* message = static_cast<char*>(AllocateMemory(length));
  std::copy(kPrefix.begin(), kPrefix.end(), message);
  std::copy(first, end, message + kPrefix.size());
  return Make<Exception>(message, length);
}

// Uses up the I/O code: it returns to 0 and the number lives on in the exception.
Exception* MakeInOut(int32_t number, std::string_view message) {
  IoResultCode = 0;
  return Make<EInOutError>(message, number);
}

[[noreturn]] void TakeUncaughtPath(uintptr_t address, uintptr_t frame) {
  const RaisedFailure* newest = NewestRaisedFailure();
  if (layer_installed && newest != nullptr) {
    if (reporting) EndProcess(217);
    reporting = true;
    ReportUncaughtFailure(*newest->failure, newest->address, newest->backtrace,
                          newest->depth);
    EndProcess(217);
  }
  // Reached when an exception is raised directly before the layer is installed. With nothing
  // pending, the raise is noted as 217 so that EndProcess has an address to print; otherwise the
  // number already noted becomes the status.
  if (pending_error.address == 0) {
    pending_error = PendingRunTimeError{217, address, frame};
    EndProcess(217);
  }
  EndProcess(pending_error.number);
}

}  // namespace

// Takes ownership of bytes, which must come from AllocateMemory because the destructor releases
// them. The message is a view of that block and is valid only as long as the exception.
Exception::Exception(char* bytes, size_t length)
    : message_(bytes, length), owned_(bytes) {}

Exception::~Exception() { ReleaseMemory(owned_); }

// Points into this thread's records, so a later raise that shifts a full array changes what the
// pointer shows.
const RaisedFailure* NewestRaisedFailure() {
  return record_count == 0 ? nullptr : &records[record_count - 1];
}

// Regions form a stack. They must be destroyed in the reverse order of their construction, since
// the destructor restores outer_ without checking that it is the innermost.
ProtectedRegion::ProtectedRegion(CleanUp clean_up, void* context)
    : clean_up_(clean_up), context_(context), outer_(innermost_region) {
  innermost_region = this;
}

ProtectedRegion::~ProtectedRegion() { innermost_region = outer_; }

void RunCleanUps() {
  while (innermost_region != nullptr) {
    ProtectedRegion* region = innermost_region;
    // Unlinked before its clean-up is called: if the clean-up raises, the nested RunCleanUps goes
    // on with the outer regions instead of entering this one again.
    innermost_region = region->outer_;
    if (region->clean_up_ != nullptr) region->clean_up_(region->context_);
  }
}

void PrepareFailureRecords() {
  for (RaisedFailure& record : records) record = RaisedFailure{};
  record_count = 0;
  innermost_region = nullptr;
}

// The two exceptions are built in static storage, so raising them later needs no heap. The flag is
// set last, once both pointers can be handed out.
void StartFailureLayer() {
  out_of_memory = new (out_of_memory_storage) EOutOfMemory("Out of memory");
  invalid_pointer =
      new (invalid_pointer_storage) EInvalidPointer("Invalid pointer operation");
  layer_installed = true;
}

// Destructors are called by hand because the storage is not from the heap. Nulling the pointers
// makes a second call do nothing.
void EndFailureLayer() {
  if (out_of_memory != nullptr) out_of_memory->~EOutOfMemory();
  if (invalid_pointer != nullptr) invalid_pointer->~EInvalidPointer();
  out_of_memory = nullptr;
  invalid_pointer = nullptr;
}

// Numbers 1, 203 and 204 give the shared pre-made objects; the others allocate a new exception.
// ReleaseFailure accepts both kinds.
Exception* FailureForNumber(int32_t number) {
  switch (number) {
    case 1:
    case 203: return out_of_memory;
    case 204: return invalid_pointer;
    case 2: return MakeInOut(number, "File not found");
    case 3: return MakeInOut(number, "Invalid filename");
    case 4: return MakeInOut(number, "Too many open files");
    case 5: return MakeInOut(number, "Access denied");
    case 6: return MakeInOut(number, "Invalid file handle");
    case 15: return MakeInOut(number, "Invalid drive specified");
    case 100: return MakeInOut(number, "Read past end of file");
    case 101: return MakeInOut(number, "Disk Full");
    case 102: return MakeInOut(number, "File not assigned");
    case 103: return MakeInOut(number, "File not open");
    case 104: return MakeInOut(number, "File not open for input");
    case 105: return MakeInOut(number, "File not open for output");
    case 106: return MakeInOut(number, "Invalid input");
    case 200: return Make<EDivByZero>("Division by zero");
    case 201: return Make<ERangeError>("Range check error");
    case 205: return Make<EOverflow>("Floating point overflow");
    case 206: return Make<EOverflow>("Floating point underflow");
    case 207: return Make<EInvalidOp>("Invalid floating point operation");
    case 211: return Make<EAbstractError>("Abstract method called");
    case 212: return Make<EExternalException>("External exception %x");
    case 214: return Make<EBusError>("Bus error or misaligned data access");
    case 215: return Make<EIntOverflow>("Arithmetic overflow");
    case 216: return Make<EAccessViolation>("Access violation");
    case 217: return Make<EControlC>("Control-C hit");
    case 218: return Make<EPrivilege>("Privileged instruction");
    case 219: return Make<EInvalidCast>("Invalid type cast");
    case 220: return Make<EVariantError>("Invalid variant type cast");
    case 221: return Make<EVariantError>("Invalid variant operation");
    case 222: return Make<EVariantError>("No variant method call dispatch");
    case 223: return Make<EVariantError>("Variant array cannot be created");
    case 224: return Make<EVariantError>("Variant doesn't contain an array");
    case 225: return Make<EVariantError>("Variant array bounds error");
    case 227: return Make<EAssertionFailed>("Assertion failed");
    case 228: return Make<EIntfCastError>("Interface not supported");
    case 229: return Make<ESafecallException>("Exception in safecall method");
    case 231: return Make<EConvertError>("iconv error");
    case 232:
      return Make<ENoThreadSupport>(
          "Threads not supported. Recompile program with thread driver.");
    case 233: return Make<ENoWideStringSupport>("SIGQUIT signal received.");
    case 234:
      return Make<ENoWideStringSupport>(
          "Widestring manager not available. Recompile program with "
          "appropriate manager.");
    default: return MakeUnknown(number);
  }
}

void ReleaseFailure(Exception* failure) {
  // The pre-made exceptions lie in static storage and must not reach free.
  if (failure == nullptr || failure == out_of_memory || failure == invalid_pointer) return;
  failure->~Exception();
  ReleaseMemory(failure);
}

void RaiseNumberedFailure(int32_t number, uintptr_t address, uintptr_t frame) {
  if (layer_installed) {
    RaiseFailure(FailureForNumber(number), address, frame);
    return;
  }
  // Stored before EndProcess is called, which reads it back through PendingError.
  pending_error = PendingRunTimeError{static_cast<uint16_t>(number), address, frame};
  RunCleanUps();
  EndProcess(number);
}

void RaiseFailure(Exception* failure, uintptr_t address, uintptr_t frame) {
  if (record_count == kRecordLimit) {
    // Drops the oldest of a full array: records 1 to 7 move to 0 to 6, the count falls to 7, and
    // the new raise takes slot 7.
    for (int i = 1; i < kRecordLimit; ++i) records[i - 1] = records[i];
    --record_count;
  }
  RaisedFailure& record = records[record_count++];
  record.failure = failure;
  record.address = address;
  record.depth = WalkFrames(
      frame, WalkBounds(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))),
      NullLink::kEndsBefore, platform::ReadFrameLink, record.backtrace, kBacktraceLimit);
  // The record is complete by now, so a clean-up that raises adds a newer record, and that one is
  // reported.
  RunCleanUps();
  TakeUncaughtPath(address, frame);
}

// Kept out of line so that the return address and frame it reads belong to the code that called
// it.
__attribute__((noinline)) void RaiseAtCallSite(Exception* failure) {
  RaiseFailure(failure, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseRangeError() {
  RaiseNumberedFailure(201, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

__attribute__((noinline)) void RaiseOverflowError() {
  RaiseNumberedFailure(215, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

const PendingRunTimeError& PendingError() { return pending_error; }

__attribute__((noinline)) void* AllocateMemory(size_t size) {
  // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks for
  // one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    // 203 maps to the pre-made exception, so reporting exhausted memory does not itself call
    // AllocateMemory for the exception.
    RaiseNumberedFailure(203, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
  }
  return block;
}

void ReleaseMemory(void* block) { std::free(block); }
