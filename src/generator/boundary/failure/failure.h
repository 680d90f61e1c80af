// Failures: what a step raises when it cannot complete.
//
// Nothing catches a failure. Raising records the raise address and a
// back-trace, runs the clean-up of every active protected region, innermost
// first, and then takes the uncaught path that the start-up installed: the
// failure report on standard output and the exit with status 217. The layer
// names neither: the start-up hands them in as routines.
#ifndef TERVALO_GENERATOR_BOUNDARY_FAILURE_FAILURE_H_
#define TERVALO_GENERATOR_BOUNDARY_FAILURE_FAILURE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include "generator/boundary/channel/channel.h"
#include "generator/platform/platform.h"

// A message made for one failure, in memory of its own.
struct OwnedText {
  char* bytes;
  size_t length;
};

class Exception {
 public:
  // `message` must outlive the failure: a fixed text.
  explicit Exception(std::string_view message) : message_(message) {}
  // Takes over the message's memory.
  explicit Exception(OwnedText message);
  Exception(const Exception&) = delete;
  Exception& operator=(const Exception&) = delete;
  virtual ~Exception();

  virtual const char* ClassName() const { return "Exception"; }
  std::string_view Message() const { return message_; }

 private:
  std::string_view message_;
  char* owned_ = nullptr;
};

#define TERVALO_FAILURE_CLASS(Name, Base)                    \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

TERVALO_FAILURE_CLASS(EExternal, Exception);
TERVALO_FAILURE_CLASS(EHeapMemoryError, Exception);
TERVALO_FAILURE_CLASS(EInvalidCast, Exception);
TERVALO_FAILURE_CLASS(EVariantError, Exception);
TERVALO_FAILURE_CLASS(EConvertError, Exception);
TERVALO_FAILURE_CLASS(EAbstractError, Exception);
TERVALO_FAILURE_CLASS(EAssertionFailed, Exception);
TERVALO_FAILURE_CLASS(EIntfCastError, Exception);
TERVALO_FAILURE_CLASS(ESafecallException, Exception);
TERVALO_FAILURE_CLASS(ENoThreadSupport, Exception);
TERVALO_FAILURE_CLASS(ENoWideStringSupport, Exception);
TERVALO_FAILURE_CLASS(EInterror, EExternal);
TERVALO_FAILURE_CLASS(EMathError, EExternal);
TERVALO_FAILURE_CLASS(EExternalException, EExternal);
TERVALO_FAILURE_CLASS(EAccessViolation, EExternal);
TERVALO_FAILURE_CLASS(EPrivilege, EExternal);
TERVALO_FAILURE_CLASS(EControlC, EExternal);
TERVALO_FAILURE_CLASS(EDivByZero, EInterror);
TERVALO_FAILURE_CLASS(ERangeError, EInterror);
TERVALO_FAILURE_CLASS(EIntOverflow, EInterror);
TERVALO_FAILURE_CLASS(EInvalidOp, EMathError);
TERVALO_FAILURE_CLASS(EOverflow, EMathError);
TERVALO_FAILURE_CLASS(EBusError, EAccessViolation);
TERVALO_FAILURE_CLASS(EOutOfMemory, EHeapMemoryError);
TERVALO_FAILURE_CLASS(EInvalidPointer, EHeapMemoryError);

#undef TERVALO_FAILURE_CLASS

// An I/O failure, carrying the I/O result code.
class EInOutError : public Exception {
 public:
  EInOutError(std::string_view message, int32_t code) : Exception(message), ErrorCode(code) {}
  const char* ClassName() const override { return "EInOutError"; }

  const int32_t ErrorCode;
};

constexpr int kBacktraceLimit = 16;

// The raise: the failure, where it was raised and the return addresses of
// the routines between there and the run, innermost first. A thread keeps
// the newest only: a raise while one is reported ends the process at once.
struct RaisedFailure {
  Exception* failure;
  uintptr_t address;
  int depth;
  uintptr_t backtrace[kBacktraceLimit];
};

// A region whose clean-up runs when a failure passes through it; the failure
// then goes on outward. Regions nest per thread and live on the stack.
class ProtectedRegion {
 public:
  using CleanUp = void (*)(void* context);
  explicit ProtectedRegion(CleanUp clean_up = nullptr, void* context = nullptr);
  ~ProtectedRegion();
  ProtectedRegion(const ProtectedRegion&) = delete;
  ProtectedRegion& operator=(const ProtectedRegion&) = delete;

 private:
  friend void RunCleanUps();
  CleanUp clean_up_;
  void* context_;
  ProtectedRegion* outer_;
};

// Runs and leaves every active region of the thread, innermost first.
void RunCleanUps();

// The ways out of the process, which lie above this layer: `end` ends the
// process with a status and does not return; `report` prints the newest
// raise of a failure that nothing caught.
using EndRoutine = void (*)(int32_t status);
using ReportRoutine = void (*)(const RaisedFailure& raise);

// At process entry, before anything can fail: takes this thread's raise
// record and regions into use (where the platform makes per-thread storage
// on first use, a raise with no memory left then needs none), and installs
// the end of the process, which a numbered failure before the failure layer
// takes with its number as the status.
void PrepareFailures(EndRoutine end);

// Makes the two failures that need no memory to raise, installs the printer
// of uncaught failures, then marks the layer installed: from here every
// numbered failure becomes a failure object.
void StartFailureLayer(ReportRoutine report);
// Destroys the pre-made failures; the layer stays marked installed.
void EndFailureLayer();

// The failure for a run-time error number, by one fixed table. The I/O
// numbers give an EInOutError and clear the thread's I/O result code; 1, 203
// and 204 give the pre-made failures.
Exception* FailureForNumber(int32_t number);

// Destroys a failure made by NewFailure; the pre-made ones stay.
void ReleaseFailure(Exception* failure);

// Raises the failure for `number` at `address` in the routine whose frame is
// `frame`. Before the failure layer is installed, records the number as the
// pending run-time error and ends the process with it as the status.
void RaiseNumberedFailure(int32_t number, uintptr_t address, uintptr_t frame);

// Raises `failure` at `address`; the back-trace starts at `frame`, the frame of
// the routine that holds `address`. Does not return.
void RaiseFailure(Exception* failure, uintptr_t address, uintptr_t frame);

// Raise on behalf of the caller, at the address just after the call and with
// the caller's frame: a failed check, or a routine raising by itself.
void RaiseAtCallSite(Exception* failure);
void RaiseRangeError();     // 201, ERangeError
void RaiseOverflowError();  // 215, EIntOverflow
// The I/O check: clears the thread's I/O result code and raises its number.
void RaiseIoResultCode();

// If the I/O result code is non-zero: clears it and raises the failure for
// the old code where CheckIoCode stands, at the address just after it and in
// the frame of the routine that holds it.
[[gnu::always_inline]] inline void CheckIoCode() {
  if (IoResultCode != 0) RaiseIoResultCode();
}

// Signed 32-bit arithmetic that raises 215 on overflow, in the caller.
[[gnu::always_inline]] inline int32_t AddChecked(int32_t a, int32_t b) {
  int32_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) RaiseOverflowError();
  return sum;
}
[[gnu::always_inline]] inline int32_t MultiplyChecked(int32_t a, int32_t b) {
  int32_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) RaiseOverflowError();
  return product;
}

// The run-time error waiting for the exit, raised before the failure layer.
struct PendingRunTimeError {
  uint16_t number;
  uintptr_t address;  // 0: none
  uintptr_t frame;
};
const PendingRunTimeError& PendingError();

// Memory for the run's few allocations: raises 203 when there is none.
void* AllocateMemory(size_t size);
void ReleaseMemory(void* block);

// `parts` joined into one message of its own; raises 203 without memory.
OwnedText JoinedText(std::initializer_list<std::string_view> parts);

// A new failure of class `Failure`, made from `arguments` in memory of its
// own: a fixed message, one from JoinedText, or an I/O failure's message and
// code. Raises 203 when there is no memory.
template <class Failure, class... Arguments>
Exception* NewFailure(Arguments&&... arguments) {
  return new (AllocateMemory(sizeof(Failure))) Failure(std::forward<Arguments>(arguments)...);
}

#endif  // TERVALO_GENERATOR_BOUNDARY_FAILURE_FAILURE_H_
