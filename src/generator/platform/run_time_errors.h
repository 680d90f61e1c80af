// The run-time error numbers, each named once. Checks raise them, the
// platform's fault mapping gives them to processor faults, and the failure
// layer turns each into a failure by its table. The I/O result codes of the
// channel are numbers of the same range: the I/O check raises the code
// itself. A leaf: it names nothing, so that every layer may include it.
#ifndef TERVALO_GENERATOR_PLATFORM_RUN_TIME_ERRORS_H_
#define TERVALO_GENERATOR_PLATFORM_RUN_TIME_ERRORS_H_

#include <cstdint>

namespace run_time_error {

// I/O result codes. Most system error numbers pass through the channel
// unchanged; these are the ones with a message of their own, and the codes
// the channel sets itself (100 to 106).
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kInvalidFilename = 3;
constexpr int32_t kTooManyOpenFiles = 4;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidFileHandle = 6;
constexpr int32_t kInvalidDrive = 15;
constexpr int32_t kReadPastEnd = 100;
constexpr int32_t kDiskFull = 101;
constexpr int32_t kFileNotAssigned = 102;
constexpr int32_t kFileNotOpen = 103;
constexpr int32_t kFileNotOpenForInput = 104;
constexpr int32_t kFileNotOpenForOutput = 105;
constexpr int32_t kInvalidInput = 106;
// The first of the device errors, write protection to general failure.
constexpr int32_t kWriteProtected = 150;

// Run-time errors of checks, memory and processor faults.
constexpr int32_t kHeapOverflow = 1;  // reported as out of memory
constexpr int32_t kDivisionByZero = 200;
constexpr int32_t kRangeCheck = 201;
constexpr int32_t kStackOverflow = 202;
constexpr int32_t kOutOfMemory = 203;
constexpr int32_t kInvalidPointer = 204;
constexpr int32_t kFloatOverflow = 205;
constexpr int32_t kFloatUnderflow = 206;
constexpr int32_t kInvalidFloatOperation = 207;
constexpr int32_t kAbstractMethod = 211;
constexpr int32_t kExternalException = 212;
constexpr int32_t kBusError = 214;
constexpr int32_t kArithmeticOverflow = 215;
constexpr int32_t kAccessViolation = 216;
constexpr int32_t kControlC = 217;
constexpr int32_t kPrivilegedInstruction = 218;
constexpr int32_t kInvalidCast = 219;
constexpr int32_t kInvalidVariantCast = 220;
constexpr int32_t kInvalidVariantOperation = 221;
constexpr int32_t kNoVariantDispatch = 222;
constexpr int32_t kVariantArrayCreate = 223;
constexpr int32_t kVariantNotArray = 224;
constexpr int32_t kVariantArrayBounds = 225;
constexpr int32_t kAssertionFailed = 227;
constexpr int32_t kInterfaceNotSupported = 228;
constexpr int32_t kSafecallException = 229;
constexpr int32_t kIconvError = 231;
constexpr int32_t kNoThreadSupport = 232;
constexpr int32_t kQuitSignal = 233;
constexpr int32_t kNoWidestringManager = 234;
// A processor fault of no kind the mapping knows.
constexpr int32_t kUnknownFault = 255;

// The exit status of a run that a failure ended, and the number recorded for
// a failure that nothing could report.
constexpr int32_t kUncaughtFailure = 217;

}  // namespace run_time_error

#endif  // TERVALO_GENERATOR_PLATFORM_RUN_TIME_ERRORS_H_
