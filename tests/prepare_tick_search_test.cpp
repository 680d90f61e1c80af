// The facts of a tick's file computed from the random source's words
// against those of the rendered file, and the search of the tick space
// against a plain scan of rendered files, on one thread and on several.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/prepare/tick_facts.h"
#include "tools/prepare/tick_search.h"
#include "tools/test_file/test_file.h"

namespace {

using prepare::TickCondition;
using Of = TickCondition::Of;
using Kind = TickCondition::Kind;

// Holds two fast paths against a slow and plain reference, the facts read from a rendered file.
// FactsOfTicks must give the same facts for runs of ticks, and FindTicks must take the same ticks
// as Scan, which walks a table of rendered facts in order and offers each match to an accept
// function. The accept functions keep state without locks, so the tests also check that callbacks
// arrive on the calling thread. The last tests cover the end of the tick range, conditions that
// cannot be met, and interrupts.
test_file::Facts RenderedFacts(uint32_t tick) { return test_file::FactsOf(test_file::Render(tick)); }

TEST(TickFacts, EqualTheRenderedFilesOverTheWholeRange) {
  struct Run {
    uint32_t first;
    size_t count;
  };
  // The second run ends exactly at the last tick. The third starts 40 before it and asks for 100,
  // so 41 ticks reach the end and the other 59 continue from tick 0. The fourth crosses 2^31,
  // where a signed 32-bit value would change sign.
  std::vector<Run> runs = {{0, 700}, {4294967295u - 699, 700}, {4294967295u - 40, 100}, {2147483600u, 77}};
  // Single ticks, so that each one is the last of a short run too.
  for (uint64_t k = 0; k < 2000; ++k) runs.push_back({static_cast<uint32_t>(k * 4294967295u / 1999), 1});
  for (const Run& run : runs) {
    std::vector<test_file::Facts> facts(run.count);
    prepare::FactsOfTicks(run.first, facts);
    for (size_t k = 0; k < run.count; ++k) {
      // Unsigned addition wraps modulo 2^32, which gives the expected tick for the run that passes
      // the end of the range.
      const uint32_t tick = run.first + static_cast<uint32_t>(k);
      ASSERT_EQ(facts[k], RenderedFacts(tick)) << "tick " << tick;
    }
  }
}

// The set names the values of N whose facts are wanted in full. For a tick with another N the
// count must still be right, but hundreds and two_hundreds stay 0.
TEST(TickFacts, ATickOfAnotherCountGetsItsCountOnly) {
  prepare::CountSet small;
  for (int n = 1; n <= 10; ++n) small.set(n);
  std::vector<test_file::Facts> facts(3000);
  prepare::FactsOfTicks(1000, facts, small);
  int small_ones = 0;
  for (size_t k = 0; k < facts.size(); ++k) {
    const test_file::Facts rendered = RenderedFacts(1000 + static_cast<uint32_t>(k));
    const test_file::Facts expected = rendered.n <= 10 ? rendered : test_file::Facts{rendered.n, 0, 0};
    ASSERT_EQ(facts[k], expected) << "tick " << 1000 + k;
    small_ones += rendered.n <= 10;
  }
  // Without enough small files among the 3000 the comparison above would hardly test the full
  // facts, so this keeps the case from passing on nothing.
  EXPECT_GT(small_ones, 100);
}

// The facts of ticks 0 to kScanned - 1, from the rendered files.
constexpr uint32_t kScanned = 100000;

// The table is rendered once, on the first call, and shared by reference afterwards, since
// rendering 100000 files for every scan would be slow.
const std::vector<test_file::Facts>& ScannedFacts() {
  static const std::vector<test_file::Facts> facts = [] {
    std::vector<test_file::Facts> all(kScanned);
    for (uint32_t tick = 0; tick < kScanned; ++tick) all[tick] = RenderedFacts(tick);
    return all;
  }();
  return facts;
}

bool Meets(const test_file::Facts& facts, const TickCondition& condition) {
  const uint32_t value = static_cast<uint32_t>(condition.of == Of::kN          ? facts.n
                                               : condition.of == Of::kHundreds ? facts.hundreds
                                                                               : facts.two_hundreds);
  // Zero is even, so a file without any 100s meets an even condition on hundreds. For the parity
  // kinds low and high are not looked at; for a range both ends belong to it.
  if (condition.kind == Kind::kEven) return value % 2 == 0;
  if (condition.kind == Kind::kOdd) return value % 2 == 1;
  return condition.low <= value && value <= condition.high;
}

// Takes a tick unless its file repeats one taken before, as a set would.
struct DistinctFiles {
  // Returns true only for the first tick that gives a certain file. The answer depends on what was
  // offered before, so ticks must come in the same order for two searches to take the same ones.
  bool operator()(uint32_t tick) {
    ++offered;
    EXPECT_EQ(std::this_thread::get_id(), caller);
    return files.insert(test_file::Render(tick)).second;
  }
  std::set<std::string> files;
  int offered = 0;
  // Set when the object is made, so it has to be made on the thread that starts the search.
  std::thread::id caller = std::this_thread::get_id();
};

// What the search must give, by a scan of the rendered files.
prepare::TickSearchResult Scan(const prepare::TickSearch& search) {
  prepare::TickSearchResult result;
  DistinctFiles accept;
  const uint64_t end = search.from + search.limit;
  // The table of facts ends at kScanned, so the from and limit of a case may add up to 100000 at
  // most.
  EXPECT_LE(end, kScanned);
  for (uint64_t tick = search.from; tick < end; ++tick) {
    const test_file::Facts& facts = ScannedFacts()[tick];
    bool meets = true;
    for (const TickCondition& condition : search.conditions) meets = meets && Meets(facts, condition);
    // The conditions are tested first because accept remembers every file it sees; offering it a
    // tick that does not match would make a later one look like a repeat.
    if (!meets || !accept(static_cast<uint32_t>(tick))) continue;
    result.ticks.push_back(static_cast<uint32_t>(tick));
    if (result.ticks.size() == search.want) {
      // The tick just taken counts as searched: from 5, a last tick of 7 gives 3.
      result.searched = tick + 1 - search.from;
      return result;
    }
  }
  result.searched = search.limit;
  // Also reached with a limit of 0, where nothing is searched and the limit counts as met.
  result.met_limit = true;
  return result;
}

// The expected result comes from one scan per case, and each number of threads has to reproduce it
// exactly, including how many ticks were searched. With N = 1 only two different files exist, so a
// third is never taken and the search runs to its limit.
TEST(FindTicks, TakesWhatAScanOfTheFilesTakesOnAnyNumberOfThreads) {
  const TickCondition only_200s = {Of::kHundreds, Kind::kRange, 0, 0};
  const TickCondition odd_200s = {Of::kTwoHundreds, Kind::kOdd};
  const struct {
    const char* what;
    prepare::TickSearch search;
  } cases[] = {
      {"only 200s, odd, N from 3", {{only_200s, odd_200s, {Of::kN, Kind::kRange, 3, 100}}, 0, 99000, 3}},
      {"odd 100s and some 200s",
       {{{Of::kHundreds, Kind::kOdd}, {Of::kTwoHundreds, Kind::kRange, 1, 100}}, 5, 90000, 40}},
      {"N of 100, from a tick", {{{Of::kN, Kind::kRange, 100, 100}}, 12345, 80000, 5}},
      {"N even, 200s even", {{{Of::kN, Kind::kEven}, {Of::kTwoHundreds, Kind::kEven}}, 777, 60000, 500}},
      {"N = 1 has two files: the limit is met", {{{Of::kN, Kind::kRange, 1, 1}}, 0, 70000, 3}},
      {"more wanted than there are", {{only_200s, {Of::kN, Kind::kRange, 5, 100}}, 100, 99000, 1000}},
      {"no condition", {{}, 40000, 50000, 3000}},
      {"a limit inside a chunk", {{{Of::kN, Kind::kRange, 90, 95}}, 3, 20001, 100000}},
      {"nothing to look at", {{}, 10, 0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const prepare::TickSearchResult expected = Scan(c.search);
    for (const int threads : {1, 2, 7}) {
      SCOPED_TRACE(threads);
      prepare::TickSearch search = c.search;
      search.threads = threads;
      // Made anew for each run, since files remembered from the run before would be refused as
      // repeats.
      DistinctFiles accept;
      const prepare::TickSearchResult found = prepare::FindTicks(
          search, std::ref(accept), [] { return false; }, nullptr);
      EXPECT_EQ(found.ticks, expected.ticks);
      EXPECT_EQ(found.searched, expected.searched);
      EXPECT_EQ(found.met_limit, expected.met_limit);
      EXPECT_FALSE(found.interrupted);
    }
  }
}

// The limit of 10000000 reaches far beyond the last tick, and the search must end there and not go
// on from 0. Taking the one wanted tick at the very end is a success; from 4294967293 only three
// of the five wanted remain, which counts as meeting the limit.
TEST(FindTicks, StopsAtTheLastTick) {
  const struct {
    uint32_t from;
    size_t want;
    std::vector<uint32_t> ticks;
    bool met_limit;
  } cases[] = {
      {4294967295u, 1, {4294967295u}, false},
      {4294967293u, 5, {4294967293u, 4294967294u, 4294967295u}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const prepare::TickSearchResult found = prepare::FindTicks(
        {{}, c.from, 10000000, c.want}, [](uint32_t) { return true; }, [] { return false; }, nullptr);
    EXPECT_EQ(found.ticks, c.ticks);
    EXPECT_EQ(found.searched, c.ticks.size());
    EXPECT_EQ(found.met_limit, c.met_limit);
  }
}

// N lies from 1 to 100, hundreds cannot exceed N, and two even counts cannot add up to an odd N,
// so each of these sets is impossible.
TEST(FindTicks, ConditionsNoFileMeetsLookAtNothing) {
  const std::vector<TickCondition> impossible[] = {
      {{Of::kN, Kind::kRange, 0, 0}},
      {{Of::kN, Kind::kRange, 101, 200}},
      {{Of::kN, Kind::kRange, 3, 3}, {Of::kHundreds, Kind::kRange, 5, 9}},
      {{Of::kN, Kind::kOdd}, {Of::kHundreds, Kind::kEven}, {Of::kTwoHundreds, Kind::kEven}},
  };
  for (const std::vector<TickCondition>& conditions : impossible) {
    int offered = 0;
    const prepare::TickSearchResult found = prepare::FindTicks(
        {conditions, 4294967000u, 10000000, 1},
        [&offered](uint32_t) {
          ++offered;
          return true;
        },
        [] { return false; }, nullptr);
    EXPECT_TRUE(found.ticks.empty());
    // The range still counts as searched although no tick is offered: from 4294967000 to the end
    // there are 2^32 - 4294967000 = 296 ticks, fewer than the limit.
    EXPECT_EQ(found.searched, 296u);
    EXPECT_TRUE(found.met_limit);
    EXPECT_EQ(offered, 0);
  }
}

// A search that would look at every tick (no file of 100 weights of 200 is
// drawn): interrupted once its progress has been told twice.
TEST(FindTicks, AnInterruptStopsTheSearch) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<uint64_t> told;
    prepare::TickSearch search = {
        {{Of::kHundreds, Kind::kRange, 0, 0}, {Of::kN, Kind::kRange, 100, 100}}, 0, uint64_t{1} << 32, 1, threads};
    const prepare::TickSearchResult found = prepare::FindTicks(
        search, [](uint32_t) { return true; },
        [&] {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // The interrupt turns true once two progress reports have come in, and the check below
          // for exactly two shows that no more follow it.
          return told.size() >= 2;
        },
        [&](uint64_t searched) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          told.push_back(searched);
        });
    EXPECT_TRUE(found.interrupted);
    EXPECT_FALSE(found.met_limit);
    EXPECT_TRUE(found.ticks.empty());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_LE(told[0], told[1]);
    EXPECT_LE(told[1], found.searched);
    // Strictly less, because a search that had gone through all 2^32 ticks would not have been
    // stopped by the interrupt.
    EXPECT_LT(found.searched, search.limit);
  }
}

// Ticks taken before an interrupt are the first of those a whole search
// takes.
TEST(FindTicks, AnInterruptKeepsTheTicksTakenSoFar) {
  const prepare::TickSearch search = {{{Of::kN, Kind::kOdd}}, 0, 90000, 20000, 3};
  const prepare::TickSearchResult whole = Scan(search);
  DistinctFiles accept;
  // std::ref is needed here: the interrupt reads the counter of this very object, and a copy
  // inside the search would leave it at 0.
  const prepare::TickSearchResult found = prepare::FindTicks(
      search, std::ref(accept), [&accept] { return accept.offered >= 1000; }, nullptr);
  EXPECT_TRUE(found.interrupted);
  ASSERT_FALSE(found.ticks.empty());
  // The interrupted search must have taken fewer ticks than the whole one, or the prefix check
  // below would not show that anything was cut off.
  ASSERT_LT(found.ticks.size(), whole.ticks.size());
  EXPECT_TRUE(std::equal(found.ticks.begin(), found.ticks.end(), whole.ticks.begin()));
  // If the last tick taken lies at offset d from the start, at least d + 1 ticks have been
  // searched, hence greater and not equal.
  EXPECT_GT(found.searched, uint64_t{found.ticks.back()} - search.from);
  EXPECT_LE(found.searched, whole.searched);
}

}  // namespace
