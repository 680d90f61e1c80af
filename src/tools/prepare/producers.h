// The producers of tervalo-prepare's files, one for each way a file is made.
#ifndef TERVALO_TOOLS_PREPARE_PRODUCERS_H_
#define TERVALO_TOOLS_PREPARE_PRODUCERS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/prepare/producer.h"

namespace prepare {

// Runs `generator` (an absolute path) with the slot's number in the scratch
// folder, paced by the clock so that no two runs share a seed, each run
// stopped after `timeout_seconds`; a repeat runs it again, up to `tries`
// runs.
std::unique_ptr<Producer> GeneratorRuns(const std::string& generator, int tries, int timeout_seconds);

// The files of the ticks `first`, `first` + 1, ..., one tick after another
// across the slots; a repeat takes the next tick, up to `tries` ticks.
std::unique_ptr<Producer> TickSequence(uint32_t first, int tries);

// The files of recorded ticks: the tick of each slot by its number, from 1.
std::unique_ptr<Producer> RecordedTicks(std::vector<uint32_t> ticks);

// Extreme case `which` (0 to kExtremeCount - 1): the first tick from `first`
// on whose file is that case and repeats no file of the set.
std::unique_ptr<Producer> ExtremeCase(int which, uint32_t first);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_PRODUCERS_H_
