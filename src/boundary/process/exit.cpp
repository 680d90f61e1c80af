#include "boundary/process/exit.h"

#include "boundary/arguments/command_line.h"
#include "boundary/channel/channel.h"
#include "boundary/failure/failure.h"
#include "boundary/failure/failure_report.h"
#include "platform/platform.h"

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
