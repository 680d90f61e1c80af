#include "boundary/startup.h"

#include "boundary/channel.h"
#include "boundary/command_line.h"
#include "boundary/failure.h"
#include "platform/platform.h"

void InstallFaultMapping() { platform::InstallFaultMapping(RaiseNumberedFailure); }

void StartProcess(int argc, char** argv) {
  InstallFaultMapping();
  OpenStandardChannels();
  BuildArgumentList(argc, argv);
  StartFailureLayer();
}
