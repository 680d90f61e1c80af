#include "tools/prepare/test_set.h"

namespace prepare {

const std::string* TestSet::Holder(const std::string& bytes) const {
  const auto found = holders_.find(bytes);
  return found == holders_.end() ? nullptr : &found->second;
}

void TestSet::Add(int number, const std::string& name, const std::string& bytes, std::optional<uint32_t> tick,
                  bool kept) {
  holders_.emplace(bytes, name);
  entries_[number] = SetEntry{name, test_file::FactsOf(bytes), tick, kept};
}

}  // namespace prepare
