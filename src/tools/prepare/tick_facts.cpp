#include "tools/prepare/tick_facts.h"

#include <algorithm>

#include "generator/random/random.h"

namespace prepare {
namespace {

// MT19937's constants, as the generator's source has them.
constexpr uint32_t kSeedMultiplier = 1812433253u;
constexpr int kOffset = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

constexpr int kMostWeights = 100;
// Ticks computed side by side: independent chains of the seeding, which
// the compiler lays out in vector registers.
constexpr int kLanes = 32;

// Word i of the seeded state from word i - 1.
inline uint32_t SeedStep(uint32_t previous, uint32_t i) { return kSeedMultiplier * (previous ^ (previous >> 30)) + i; }

// Word i of the state after the first twist, for i + kOffset below the
// state's size, from the seeded words i, i + 1 and i + kOffset: the twist
// replaces words in place from word 0 up, so these have not changed yet.
inline uint32_t Twisted(uint32_t word, uint32_t next, uint32_t far) {
  const uint32_t y = (word & kUpperMask) | (next & kLowerMask);
  return far ^ (y >> 1) ^ (kMatrix & (0u - (y & 1u)));
}

// Draw(n) of the generator for n > 0, given the word it takes.
inline int32_t DrawFrom(int32_t n, uint32_t word) {
  return static_cast<int32_t>((static_cast<int64_t>(n) * static_cast<int64_t>(word)) >> 32);
}

// The facts of kLanes ticks from `first`. The file takes words 0 to N of
// the first block; word i needs the seeded words i, i + 1 and i + kOffset,
// so the seeding runs only up to word kOffset + N and keeps words 0 to
// kMostWeights + 1 on the way.
void FactsOfLanes(uint32_t first, const CountSet& counts, test_file::Facts* facts) {
  uint32_t head[kMostWeights + 2][kLanes];
  uint32_t x[kLanes];
  for (int lane = 0; lane < kLanes; ++lane) head[0][lane] = x[lane] = first + static_cast<uint32_t>(lane);
  for (uint32_t i = 1; i <= kMostWeights + 1; ++i) {
    for (int lane = 0; lane < kLanes; ++lane) head[i][lane] = x[lane] = SeedStep(x[lane], i);
  }
  for (uint32_t i = kMostWeights + 2; i <= kOffset; ++i) {
    for (int lane = 0; lane < kLanes; ++lane) x[lane] = SeedStep(x[lane], i);
  }
  uint32_t n[kLanes];
  uint32_t reach = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    n[lane] = static_cast<uint32_t>(DrawFrom(100, Temper(Twisted(head[0][lane], head[1][lane], x[lane]))) + 1);
    if (counts[n[lane]]) reach = std::max(reach, n[lane]);
  }
  uint32_t two_hundreds[kLanes] = {};
  for (uint32_t i = 1; i <= reach; ++i) {
    for (int lane = 0; lane < kLanes; ++lane) {
      x[lane] = SeedStep(x[lane], kOffset + i);
      // Draw(2) is the word's top bit; 1 is a weight of 200.
      const uint32_t bit = Temper(Twisted(head[i][lane], head[i + 1][lane], x[lane])) >> 31;
      two_hundreds[lane] += bit & static_cast<uint32_t>(i <= n[lane]);
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) {
    const int count = static_cast<int>(n[lane]);
    const int two = counts[n[lane]] ? static_cast<int>(two_hundreds[lane]) : 0;
    facts[lane] = {count, counts[n[lane]] ? count - two : 0, two};
  }
}

}  // namespace

CountSet AllCounts() {
  CountSet counts;
  counts.set();
  counts.reset(0);
  return counts;
}

void FactsOfTicks(uint32_t first, std::span<test_file::Facts> facts, const CountSet& counts) {
  size_t done = 0;
  for (; done + kLanes <= facts.size(); done += kLanes) {
    FactsOfLanes(first + static_cast<uint32_t>(done), counts, facts.data() + done);
  }
  if (done == facts.size()) return;
  test_file::Facts rest[kLanes];
  FactsOfLanes(first + static_cast<uint32_t>(done), counts, rest);
  std::copy_n(rest, facts.size() - done, facts.data() + done);
}

}  // namespace prepare
