// The end of the process.
#ifndef TERVALO_GENERATOR_BOUNDARY_PROCESS_EXIT_H_
#define TERVALO_GENERATOR_BOUNDARY_PROCESS_EXIT_H_

#include <cstdint>

// Ends the service layers, prints the run-time error report if one is
// pending, flushes the standard channels (the output file's last bytes before
// a buffered report), releases the argument list and ends the process with
// `status`. No standard channel or open file is closed here.
[[noreturn]] void EndProcess(int32_t status);

#endif  // TERVALO_GENERATOR_BOUNDARY_PROCESS_EXIT_H_
