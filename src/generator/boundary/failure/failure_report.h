// The two reports printed on the report channel (standard output).
#ifndef TERVALO_GENERATOR_BOUNDARY_FAILURE_FAILURE_REPORT_H_
#define TERVALO_GENERATOR_BOUNDARY_FAILURE_FAILURE_REPORT_H_

#include "generator/boundary/failure/failure.h"

// The failure report of the newest raise:
//   An unhandled exception occurred at $XXXXXXXX :
//   <class name> : <message>
//     $XXXXXXXX                      the raise address
//     $XXXXXXXX                      one line per back-trace entry
//   <empty line>
// Each write is followed by CheckIoCode.
void ReportUncaughtFailure(const RaisedFailure& raise);

// The run-time error report of a numbered failure raised before the failure
// layer: "Runtime error <n> at $XXXXXXXX", the address again, the stack lines
// from the pending frame outward, an empty line. Its writes are not checked.
void ReportRunTimeError(const PendingRunTimeError& error);

#endif  // TERVALO_GENERATOR_BOUNDARY_FAILURE_FAILURE_REPORT_H_
