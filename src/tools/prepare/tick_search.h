// The search of the generator's ticks for files of a given shape, in
// memory, without running the generator or writing a file.
#ifndef TERVALO_TOOLS_PREPARE_TICK_SEARCH_H_
#define TERVALO_TOOLS_PREPARE_TICK_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace prepare {

// One condition on a tick's file: on its count N, its count of 100s or of
// 200s; kRange: from low to high inclusive (a single number: low == high).
struct TickCondition {
  enum class Of { kN, kHundreds, kTwoHundreds } of;
  enum class Kind { kRange, kEven, kOdd } kind;
  uint32_t low = 0, high = 0;
};

struct TickSearch {
  std::vector<TickCondition> conditions;
  uint32_t from = 0;
  uint64_t limit = 10000000;
  size_t want = 0;
};

struct TickSearchResult {
  std::vector<uint32_t> ticks;
  uint64_t searched = 0;
  bool interrupted = false;
  bool met_limit = false;
};

// The first ticks upward from `search.from` (never past 4294967295, at
// most search.limit ticks looked at) whose file meets every condition and
// that `accept` takes (accept is called in tick order, on the calling
// thread, and returns false for a tick whose file repeats one of the set),
// until `want` are taken. Stops at once when `interrupted()` returns true;
// calls `progress(searched)` now and then on the calling thread when
// given.
TickSearchResult FindTicks(const TickSearch& search, const std::function<bool(uint32_t)>& accept,
                           const std::function<bool()>& interrupted, const std::function<void(uint64_t)>& progress);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_TICK_SEARCH_H_
