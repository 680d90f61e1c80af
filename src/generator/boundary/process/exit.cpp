#include "generator/boundary/process/exit.h"

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/failure.h"
#include "generator/boundary/failure/failure_report.h"
#include "generator/platform/platform.h"

void EndProcess(int32_t status) {
  // The service layers end in reverse order: the failure layer, then the core
  // services, whose end prints nothing.
  EndFailureLayer();
  if (PendingError().address != 0) ReportRunTimeError(PendingError());
  FlushStandardChannels();
  ReleaseArgumentList();
  platform::RemoveFaultMapping();
  platform::ExitProcess(status);
}
