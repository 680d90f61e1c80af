// The search of the tick space for files of a kind: the first ticks upward
// whose file meets every condition on its N, its 100s and its 200s, found
// in memory on every processor this program may use.
#ifndef TERVALO_TOOLS_PREPARE_TICK_SEARCH_H_
#define TERVALO_TOOLS_PREPARE_TICK_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace prepare {

// One condition on a file: its N, its count of 100s or its count of 200s
// is in low..high (inclusive; a single number has low == high), even or
// odd.
struct TickCondition {
  enum class Of { kN, kHundreds, kTwoHundreds } of;
  enum class Kind { kRange, kEven, kOdd } kind;
  uint32_t low = 0, high = 0;
};

struct TickSearch {
  std::vector<TickCondition> conditions;
  uint32_t from = 0;          // the first tick looked at
  uint64_t limit = 10000000;  // the most ticks looked at
  size_t want = 0;            // the ticks to take
  int threads = 0;            // 0: one for each processor this program may run on (its affinity)
};

struct TickSearchResult {
  std::vector<uint32_t> ticks;  // taken, in tick order
  uint64_t searched = 0;        // ticks looked at, from `from` up
  bool interrupted = false;     // stopped by `interrupted`
  // Fewer than `want` taken, with every tick the search may look at
  // looked at: `limit` of them, or all up to 4294967295.
  bool met_limit = false;
};

// The first ticks upward from `search.from` (never past 4294967295, at most
// `search.limit` ticks looked at) whose file meets every condition and that
// `accept` takes, until `search.want` are taken. `accept` is called with
// each tick whose file meets the conditions, in tick order, on the calling
// thread; it returns false for one it does not take (its file repeats one
// of the set). The ticks are computed on `search.threads` threads, and the
// result is the same for any number of them. When `interrupted` (called on
// the calling thread, every few milliseconds) returns true, the search
// stops at once: the ticks taken so far are kept, `searched` counts the
// ticks whose fate is known. `progress`, when given, is called on the
// calling thread with `searched`, at most every 100 ms. Conditions that no
// file can meet (as N=0, or hundreds=5 with N=3) look at nothing and give
// met_limit with `searched` as if every tick had been looked at.
TickSearchResult FindTicks(const TickSearch& search, const std::function<bool(uint32_t)>& accept,
                           const std::function<bool()>& interrupted, const std::function<void(uint64_t)>& progress);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_TICK_SEARCH_H_
