/*
 * Produces 32-bit random words with the Mersenne Twister recurrence over global state.
 * SeedFromClock only stores Seed; NextWordAfterRefill notices that Seed and SeedCopy differ, and
 * then seeds and refills StateWords.
 */
#include "random/random.h"

#include "platform/platform.h"

uint32_t Seed = 0;
uint32_t SeedCopy = 0;
int32_t StateIndex = kStateSize + 1;
uint32_t StateWords[kStateSize];

namespace {

constexpr int kOffset = 397;
constexpr uint32_t kMatrix[2] = {0, 0x9908B0DFu};
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

// In place, from word 0 up: later words read the ones already replaced.
void Regenerate() {
  for (int i = 0; i < kStateSize; ++i) {
    const uint32_t y = (StateWords[i] & kUpperMask) |
                       (StateWords[(i + 1) % kStateSize] & kLowerMask);
    StateWords[i] = StateWords[(i + kOffset) % kStateSize] ^ (y >> 1) ^
                    kMatrix[y & 1u];
  }
  StateIndex = 0;
}

}  // namespace

void SeedFromClock() { Seed = platform::TickCount(); }

void ResetRandomSource() {
  Seed = 0;
  SeedCopy = 0;
  StateIndex = kStateSize + 1;
}

void InitFromSeed(uint32_t s) {
  StateWords[0] = s;
  for (int i = 1; i < kStateSize; ++i) {
    const uint32_t previous = StateWords[i - 1];
    StateWords[i] =
        1812433253u * (previous ^ (previous >> 30)) + static_cast<uint32_t>(i);
  }
  StateIndex = kStateSize;
}

uint32_t NextWordAfterRefill() {
  if (Seed != SeedCopy) StateIndex = kStateSize + 1;
  // At kStateSize the words are used up and need a refill; at kStateSize + 1 they must be seeded
  // first.
  if (StateIndex >= kStateSize) {
    if (StateIndex == kStateSize + 1) {
      InitFromSeed(Seed);
      // Seed 5 leaves both at 0xFFFFFFFA, so they match until Seed is written again; writing 5
      // once more restarts the same sequence.
      Seed = ~Seed;
      SeedCopy = Seed;
    }
    Regenerate();
  }
  return Temper(StateWords[StateIndex++]);
}
