/*
 * Indexes a set's files by contents and by number, with running counts that Add adjusts, so that
 * no total needs a pass over the files.
 */
#include "tools/prepare/test_set.h"

namespace prepare {

const std::string* TestSet::Holder(const std::string& bytes) const {
  const auto found = holders_.find(bytes);
  return found == holders_.end() ? nullptr : &found->second;
}

void TestSet::Add(int number, const ManifestRow& row, const std::string& bytes, bool kept) {
  // Contents already held keep their first name, as emplace leaves an existing key alone.
  holders_.emplace(bytes, row.name);
  // Must precede the overwrite below: a written file replacing a kept one lowers kept_ by 1 and
  // leaves size_ unchanged.
  if (const SetEntry* old = Find(number)) {
    kept_ -= old->kept ? 1 : 0;
    without_tick_ -= old->tick || !old->source.empty() ? 0 : 1;
    --size_;
  }
  const auto at = static_cast<size_t>(number);
  // Numbers may come in any order: 5 added first makes six places, 0 to 4 empty.
  if (at >= entries_.size()) entries_.resize(at + 1);
  entries_[at] = SetEntry{row.name, test_file::FactsOf(bytes), row.tick, kept, row.source, row.group, row.item};
  ++size_;
  kept_ += kept ? 1 : 0;
  without_tick_ += row.tick || !row.source.empty() ? 0 : 1;
}

ManifestRow TestSet::RowOf(const SetEntry& entry) {
  ManifestRow row{entry.name, entry.facts, entry.tick};
  row.source = entry.source;
  row.group = entry.group;
  row.item = entry.item;
  return row;
}

}  // namespace prepare
