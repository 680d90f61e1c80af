// The process start-up, in the order the run relies on.
#ifndef TERVALO_GENERATOR_BOUNDARY_PROCESS_STARTUP_H_
#define TERVALO_GENERATOR_BOUNDARY_PROCESS_STARTUP_H_

// The process's entry: makes the process ready, enters `run` with a null
// frame link, and ends the process with status 0 when `run` returns, or
// with what a failure gives. Does not return; its type is main's.
int RunProcess(int argc, char** argv, void (*run)());

// The first step of the entry: failures before the failure layer end the
// process, and processor faults become numbered failures.
void EnterProcess();

// The whole start-up before the run: the fault mapping, the standard
// channels, the argument list and, last, the failure layer.
void StartProcess(int argc, char** argv);

#endif  // TERVALO_GENERATOR_BOUNDARY_PROCESS_STARTUP_H_
