#include "boundary/exit.h"

#include "boundary/channel.h"
#include "boundary/command_line.h"
#include "boundary/failure.h"
#include "boundary/report.h"
#include "platform/platform.h"

namespace {
int32_t exit_status = 0;
}  // namespace

void EndProcess(int32_t status) {
  exit_status = status;
  // The service layers end in reverse order: the failure layer, then the core
  // services, whose end prints nothing.
  EndFailureLayer();
  if (PendingError().address != 0) ReportRunTimeError(PendingError());
  FlushStandardChannels();
  ReleaseArgumentList();
  platform::RemoveFaultMapping();
  platform::ExitProcess(exit_status);
}
