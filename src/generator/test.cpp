// The generator run: one random test case in TERVALO.INP.
//
// The first line holds the count N (1 to 100), then CR LF; the second holds N
// weights of 100 or 200, each followed by one space, and no line end. The
// test number on the command line is checked and kept, and changes nothing.
#include <cstdint>

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/arguments/conversion.h"
#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/failure.h"
#include "generator/boundary/process/exit.h"
#include "generator/boundary/process/startup.h"
#include "generator/random/random.h"

int32_t N = 0;   // the number of weights
int32_t I = 0;   // the weight being written, 1 to N; N after the loop
int16_t ID = 0;  // the test number

void GeneratorRun() {
  SeedFromClock();

  BindChannel(OutputChannel, "TERVALO.INP");
  OpenForWriting(OutputChannel);
  CheckIoCode();

  const int32_t number = TextToInteger(ArgumentText(1).View());
  if (number < INT16_MIN || number > INT16_MAX) RaiseRangeError();
  ID = static_cast<int16_t>(number);

  N = AddChecked(Draw(100), 1);
  WriteInteger(OutputChannel, N, 0);
  CheckIoCode();
  EndLine(OutputChannel);
  CheckIoCode();

  const int32_t last = N;
  for (I = 1; I <= last; ++I) {
    const int32_t weight = MultiplyChecked(AddChecked(Draw(2), 1), 100);
    WriteInteger(OutputChannel, weight, 0);
    CheckIoCode();
    WriteChar(OutputChannel, ' ', 0);
    CheckIoCode();
    EndWrite(OutputChannel);
    CheckIoCode();
    if (I == last) break;  // I keeps the bound after the loop
  }

  CloseChannel(OutputChannel);
  CheckIoCode();

  EndProcess(0);
}

int main(int argc, char** argv) { return RunProcess(argc, argv, GeneratorRun); }
