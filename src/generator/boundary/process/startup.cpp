#include "generator/boundary/process/startup.h"

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/failure.h"
#include "generator/boundary/failure/failure_report.h"
#include "generator/boundary/process/exit.h"
#include "generator/platform/platform.h"

void EnterProcess() {
  PrepareFailures(EndProcess);
  // The handler raises as any check does, allocation included: a fault is
  // synchronous on the run's only thread, which never resumes after it.
  platform::InstallFaultMapping(RaiseNumberedFailure);
}

void StartProcess(int argc, char** argv) {
  EnterProcess();
  OpenStandardChannels();
  BuildArgumentList(argc, argv);
  StartFailureLayer(ReportUncaughtFailure);
}

int RunProcess(int argc, char** argv, void (*run)()) {
  platform::NoteStackTop(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  StartProcess(argc, argv);
  platform::EnterRun(run);
  EndProcess(0);
}
