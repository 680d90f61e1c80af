// The random source: MT19937 output, the seed rules and the range mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "generator/random/random.h"

namespace {

// Writing Seed is the whole restart: the generator takes the new value when it next produces a
// word, so a test that wants to see the new state must draw first. The source is global and shared
// by the tests, which is why each sets its state before it compares words.
void Restart(uint32_t seed) { Seed = seed; }

// The run's draws: the count, then the weights, from the current state.
std::vector<int32_t> DrawRun() {
  std::vector<int32_t> weights;
  // The count takes the first word, before any weight; swapping the two would shift the run by a
  // word. Seed 0 draws 54, so it gets 55 weights.
  const int32_t n = Draw(100) + 1;
  // Draw(2) is 0 or 1, giving 100 or 200. With seed 12345 the second word, 3823185381, is at least
  // 2^31 and gives 200; the third, 1358822685, is below it and gives 100.
  for (int32_t i = 0; i < n; ++i) weights.push_back((Draw(2) + 1) * 100);
  return weights;
}

TEST(RandomSource, NeverSeededBehavesAsSeedZero) {
  ResetRandomSource();
  EXPECT_EQ(RandomSourceState().StateIndex, 625);
  EXPECT_EQ(NextWord(), 2357136044u);
  // Once a seed is taken, Seed holds its bitwise complement: 0 becomes 0xFFFFFFFF, as 12345
  // becomes 0xFFFFCFC6 in the next test.
  EXPECT_EQ(Seed, 0xFFFFFFFFu);
  EXPECT_EQ(RandomSourceState().SeedCopy, 0xFFFFFFFFu);
  Seed = 0;
  // The first word of seed 0 again: 2357136044 * 100 / 2^32 is 54.88, cut to 54.
  EXPECT_EQ(Draw(100), 54);
}

TEST(RandomSource, SeedTakesEffectAtTheNextWord) {
  Restart(5);
  NextWord();
  const int32_t index = RandomSourceState().StateIndex;
  Restart(12345);
  EXPECT_EQ(RandomSourceState().StateIndex, index);  // the write alone changes nothing
  NextWord();
  EXPECT_EQ(Seed, 0xFFFFCFC6u);
  EXPECT_EQ(RandomSourceState().SeedCopy, 0xFFFFCFC6u);
  const uint32_t second = NextWord();

  // Writing the value Seed holds leaves the sequence running on.
  Seed = 0xFFFFCFC6u;
  // The third word of seed 12345, as in WorkedExamples; a restart would give 3992670690, the
  // first.
  EXPECT_EQ(NextWord(), 1358822685u);
  // Writing the seed again restarts it.
  Restart(12345);
  EXPECT_EQ(NextWord(), 3992670690u);
  EXPECT_EQ(NextWord(), second);
}

TEST(RandomSource, WorkedExamples) {
  const struct {
    uint32_t seed;
    uint32_t words[3];
    int32_t first_draw;
    size_t n;
    std::vector<int32_t> first_weights;
    // Counted over the whole run of n weights, while first_weights may list just its beginning.
    int hundreds;
  } cases[] = {
      {0, {2357136044u, 2546248239u, 3071714933u}, 54, 55, {200, 200, 200, 200, 200, 200, 200, 100, 200, 200}, 20},
      {1,
       {1791095845u, 4282876139u, 3093770124u},
       41,
       42,
       {200, 200, 200, 100, 100, 100, 200, 100, 100, 100, 100, 100, 100, 100, 200, 100, 200, 200, 200, 100, 100,
        200, 200, 100, 100, 200, 100, 100, 200, 200, 200, 100, 100, 200, 100, 100, 200, 100, 200, 200, 200, 200},
       22},
      {12345, {3992670690u, 3823185381u, 1358822685u}, 92, 93, {200, 100, 100, 100, 100, 100, 200, 200, 200, 200}, 36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Restart(c.seed);
    for (const uint32_t word : c.words) EXPECT_EQ(NextWord(), word);
    Restart(c.seed);
    EXPECT_EQ(Draw(100), c.first_draw);

    Restart(c.seed);
    const std::vector<int32_t> weights = DrawRun();
    // Must stop the test on a mismatch: std::equal below reads as many weights as first_weights
    // has, without checking the end of the run.
    ASSERT_EQ(weights.size(), c.n);
    EXPECT_TRUE(std::equal(c.first_weights.begin(), c.first_weights.end(), weights.begin()));
    EXPECT_EQ(std::count(weights.begin(), weights.end(), 100), c.hundreds);
    EXPECT_EQ(std::count(weights.begin(), weights.end(), 200), static_cast<long>(c.n) - c.hundreds);
  }
}

TEST(RandomSource, MatchesTheReferenceGeneratorAcrossRegenerations) {
  const struct {
    uint32_t seed;
    // The state has 624 words, so word 625 is the first after a regeneration. 5489 is the default
    // seed of std::mt19937.
    int index;  // 1-based
    uint32_t word;
  } cases[] = {{5489, 1, 3499211612u}, {5489, 10000, 4123659995u}, {12345, 625, 3957348375u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Restart(c.seed);
    std::mt19937 reference(c.seed);
    uint32_t word = 0;
    for (int i = 1; i <= c.index; ++i) {
      word = NextWord();
      ASSERT_EQ(word, reference()) << "word " << i;
    }
    EXPECT_EQ(word, c.word);
  }
}

TEST(RandomSource, TickCountIsTheSeed) {
  SeedFromClock();
  // Read before NextWord, which replaces Seed with its complement.
  const uint32_t tick = Seed;
  std::mt19937 reference(tick);
  EXPECT_EQ(NextWord(), reference());
}

TEST(RandomSource, DrawMapsOneWordToTheRange) {
  const struct {
    int32_t bound;
    std::vector<int32_t> draws;  // from seed 1
  } cases[] = {
      {1, {0, 0, 0, 0}},
      {0, {0, 0, 0, 0}},
      {-1, {0, 0, 0, 0}},
      {-5, {-2, -4, -3, -4, -1, -1, -2, -4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound);
    Restart(1);
    for (const int32_t expected : c.draws) EXPECT_EQ(Draw(c.bound), expected);
    // Each call took exactly one word.
    std::mt19937 reference(1);
    reference.discard(c.draws.size());
    EXPECT_EQ(NextWord(), reference());
  }
}

TEST(RandomSource, DrawStaysInsideTheWidestBounds) {
  Restart(7);
  for (int i = 0; i < 20000; ++i) {
    const int32_t high = Draw(INT32_MAX);
    ASSERT_GE(high, 0);
    ASSERT_LE(high, INT32_MAX - 1);
    const int32_t low = Draw(INT32_MIN);
    ASSERT_LE(low, 0);
    // The product with a word below 2^32 stays above -2^31 and is cut toward zero, so INT32_MIN
    // itself is not reached.
    ASSERT_GE(low, -INT32_MAX);
  }
}

TEST(RandomSource, DrawOfTwoIsTheTopBit) {
  Restart(99);
  std::mt19937 reference(99);
  // word * 2 / 2^32, cut to a whole number, is word >> 31.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(Draw(2), static_cast<int32_t>(reference() >> 31));
}

}  // namespace
