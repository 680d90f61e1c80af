// The facts of a tick's file (its count N, its 100s and its 200s) straight
// from the generator's random source, without rendering the file: only the
// words of MT19937 that the file's draws take are computed, and several
// ticks side by side.
#ifndef TERVALO_TOOLS_PREPARE_TICK_FACTS_H_
#define TERVALO_TOOLS_PREPARE_TICK_FACTS_H_

#include <bitset>
#include <cstdint>
#include <span>

#include "tools/test_file/test_file.h"

namespace prepare {

// A set of counts N: bit n for N = n, 1 to 100 (bit 0 unused).
using CountSet = std::bitset<101>;

// Every count a file may have.
CountSet AllCounts();

// Fills `facts[k]` with the facts of the file of tick `first + k` (modulo
// 2^32), as test_file::FactsOf(test_file::Render(tick)) gives them. A tick
// whose N is not in `counts` gets its N only, with hundreds and
// two_hundreds 0: its weights are never drawn.
void FactsOfTicks(uint32_t first, std::span<test_file::Facts> facts, const CountSet& counts = AllCounts());

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_TICK_FACTS_H_
