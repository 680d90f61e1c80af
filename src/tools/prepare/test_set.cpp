#include "tools/prepare/test_set.h"

namespace prepare {

const std::string* TestSet::Holder(const std::string& bytes) const {
  const auto found = holders_.find(bytes);
  return found == holders_.end() ? nullptr : &found->second;
}

void TestSet::Add(int number, const std::string& name, const std::string& bytes, std::optional<uint32_t> tick,
                  bool kept) {
  holders_.emplace(bytes, name);
  if (const SetEntry* old = Find(number)) {
    kept_ -= old->kept ? 1 : 0;
    without_tick_ -= old->tick ? 0 : 1;
    --size_;
  }
  const auto at = static_cast<size_t>(number);
  if (at >= entries_.size()) entries_.resize(at + 1);
  entries_[at] = SetEntry{name, test_file::FactsOf(bytes), tick, kept};
  ++size_;
  kept_ += kept ? 1 : 0;
  without_tick_ += tick ? 0 : 1;
}

}  // namespace prepare
