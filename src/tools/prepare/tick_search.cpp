// A plain search, one tick after another on the calling thread.
#include "tools/prepare/tick_search.h"

#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

bool Meets(const TickCondition& condition, const test_file::Facts& facts) {
  const int value = condition.of == TickCondition::Of::kN          ? facts.n
                    : condition.of == TickCondition::Of::kHundreds ? facts.hundreds
                                                                   : facts.two_hundreds;
  const auto count = static_cast<uint32_t>(value);
  switch (condition.kind) {
    case TickCondition::Kind::kEven:
      return count % 2 == 0;
    case TickCondition::Kind::kOdd:
      return count % 2 == 1;
    case TickCondition::Kind::kRange:
      break;
  }
  return count >= condition.low && count <= condition.high;
}

}  // namespace

TickSearchResult FindTicks(const TickSearch& search, const std::function<bool(uint32_t)>& accept,
                           const std::function<bool()>& interrupted, const std::function<void(uint64_t)>& progress) {
  TickSearchResult result;
  const uint64_t room = uint64_t{UINT32_MAX} - search.from + 1;
  const uint64_t limit = search.limit < room ? search.limit : room;
  while (result.ticks.size() < search.want) {
    if (result.searched == limit) {
      result.met_limit = true;
      break;
    }
    if (result.searched % 65536 == 0) {
      if (interrupted && interrupted()) {
        result.interrupted = true;
        break;
      }
      if (progress) progress(result.searched);
    }
    const auto tick = static_cast<uint32_t>(search.from + result.searched);
    ++result.searched;
    const test_file::Facts facts = test_file::FactsOf(test_file::Render(tick));
    bool meets = true;
    for (const TickCondition& condition : search.conditions) meets = meets && Meets(condition, facts);
    if (meets && accept(tick)) result.ticks.push_back(tick);
  }
  return result;
}

}  // namespace prepare
