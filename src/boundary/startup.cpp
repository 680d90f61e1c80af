/*
 * Brings the process up; the failure records are cleared before the fault mapping can deliver a
 * fault into them.
 */
#include "boundary/startup.h"

#include "boundary/channel.h"
#include "boundary/command_line.h"
#include "boundary/failure.h"
#include "platform/platform.h"

void InstallFaultMapping() {
  PrepareFailureRecords();
  platform::InstallFaultMapping(RaiseNumberedFailure);
}

void StartProcess(int argc, char** argv) {
  InstallFaultMapping();
  OpenStandardChannels();
  BuildArgumentList(argc, argv);
  StartFailureLayer();
}
