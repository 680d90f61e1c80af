// The process start-up, in the order the run relies on.
#ifndef TERVALO_BOUNDARY_STARTUP_H_
#define TERVALO_BOUNDARY_STARTUP_H_

// The program's run, defined by each program: the start-up enters it once.
void GeneratorRun();

// Turns processor faults into numbered failures.
void InstallFaultMapping();

// The whole start-up before the run: the fault mapping, the standard
// channels, the argument list and, last, the failure layer.
void StartProcess(int argc, char** argv);

#endif  // TERVALO_BOUNDARY_STARTUP_H_
