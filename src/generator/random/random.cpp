/*
 * A refill seeds the state when needed, regenerates all 624 words in place, then returns the first
 * one tempered. StateIndex carries the stage between calls, so seeding must precede regeneration.
 * Later draws just advance the index.
 */
#include "generator/random/random.h"

#include "generator/platform/platform.h"

uint32_t Seed = 0;

namespace random_source {
RandomState state;
}  // namespace random_source

namespace {

constexpr int kOffset = 397;
constexpr uint32_t kMatrix[2] = {0, 0x9908B0DFu};
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

// In place, from word 0 up: later words read the ones already replaced.
void Regenerate(RandomState& s) {
  for (int i = 0; i < kStateSize; ++i) {
    uint32_t* words = s.StateWords;
    const uint32_t y = (words[i] & kUpperMask) | (words[(i + 1) % kStateSize] & kLowerMask);
    // The source index wraps from i = 227: 227 + 397 = 624 reads word 0, already replaced.
    words[i] = words[(i + kOffset) % kStateSize] ^ (y >> 1) ^ kMatrix[y & 1u];
  }
  s.StateIndex = 0;
}

}  // namespace

void SeedFromClock() { Seed = platform::TickCount(); }

void ResetRandomSource() {
  Seed = 0;
  random_source::state.SeedCopy = 0;
  // Seed equals its copy here, so only this index makes the next draw seed.
  random_source::state.StateIndex = kStateSize + 1;
}

void InitFromSeed(uint32_t s) {
  uint32_t* words = random_source::state.StateWords;
  words[0] = s;
  for (int i = 1; i < kStateSize; ++i) {
    const uint32_t previous = words[i - 1];
    words[i] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<uint32_t>(i);
  }
  random_source::state.StateIndex = kStateSize;
}

uint32_t NextWordAfterRefill() {
  RandomState& s = random_source::state;
  if (Seed != s.SeedCopy) s.StateIndex = kStateSize + 1;
  if (s.StateIndex >= kStateSize) {
    if (s.StateIndex == kStateSize + 1) {
      InitFromSeed(Seed);
      // With the complement in both, storing the same seed again differs from the copy and
      // restarts the sequence.
      Seed = ~Seed;
      s.SeedCopy = Seed;
    }
    Regenerate(s);
  }
  return Temper(s.StateWords[s.StateIndex++]);
}
