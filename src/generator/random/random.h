// The random source: MT19937, seeded from the millisecond tick count.
//
// A seed takes effect at the next draw: NextWord compares Seed with the copy
// kept at the last initialisation, and after initialising writes the
// complement of the seed to both. A source that was never seeded starts from
// seed 0. All state is process-wide and unguarded: one thread at a time.
#ifndef TERVALO_GENERATOR_RANDOM_RANDOM_H_
#define TERVALO_GENERATOR_RANDOM_RANDOM_H_

#include <cstdint>

// The seed. Writing it (directly or by SeedFromClock) restarts the generator
// from the written value at the next NextWord. Right after an initialisation
// it holds the complement of the seed used.
extern uint32_t Seed;

constexpr int kStateSize = 624;

// The rest of the source's state, in one record that only the source
// changes; tests read it to check the states the source goes through.
struct RandomState {
  // Set by the start-up's initialisers, not stored in the program file: the
  // words are zero until the first draw fills them.
  RandomState() : SeedCopy(0), StateIndex(kStateSize + 1) {}

  uint32_t SeedCopy;   // Seed as left by the last initialisation
  int32_t StateIndex;  // next word; 624: used up; 625: not seeded
  uint32_t StateWords[kStateSize];
};

namespace random_source {
extern RandomState state;  // for the inline NextWord below
}  // namespace random_source

inline const RandomState& RandomSourceState() { return random_source::state; }

// Stores the millisecond tick count in Seed; nothing else changes.
void SeedFromClock();

// Puts the source back as it is at process start: never seeded, Seed 0.
void ResetRandomSource();

// Fills the state from seed `s` by the MT19937 seeding rule; StateIndex 624.
void InitFromSeed(uint32_t s);

// The next word when the seed changed or the block is used up: initialises
// or regenerates first.
uint32_t NextWordAfterRefill();

// The MT19937 tempering of a state word.
inline uint32_t Temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// The next 32-bit output of the generator.
inline uint32_t NextWord() {
  RandomState& s = random_source::state;
  if (Seed != s.SeedCopy || s.StateIndex >= kStateSize) return NextWordAfterRefill();
  return Temper(s.StateWords[s.StateIndex++]);
}

// One word mapped to a range: floor(m * word / 2^32) with m = n for n >= 0 and
// m = n + 1 for n < 0. So n > 0 gives [0, n - 1]; 0 and -1 give 0; n < -1
// gives [n + 1, 0]. Takes exactly one word for every n.
inline int32_t Draw(int32_t n) {
  const int64_t m = n >= 0 ? n : static_cast<int64_t>(n) + 1;
  // An arithmetic shift: the floor of the quotient, also for a negative m.
  return static_cast<int32_t>((m * static_cast<int64_t>(NextWord())) >> 32);
}

#endif  // TERVALO_GENERATOR_RANDOM_RANDOM_H_
