// The process entry: the start-up, then the run, which ends the process.
#include "boundary/exit.h"
#include "boundary/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::NoteStackTop(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  StartProcess(argc, argv);
  platform::EnterRun(GeneratorRun);
  EndProcess(0);
}
