// The files of one test set: which contents it holds, so that a repeat is
// found in constant time, what its files hold, for the summary and the
// manifest, and how many tries the batch made again.
#ifndef TERVALO_TOOLS_PREPARE_TEST_SET_H_
#define TERVALO_TOOLS_PREPARE_TEST_SET_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/prepare/manifest.h"
#include "tools/test_file/test_file.h"

namespace prepare {

struct SetEntry {
  std::string name;
  test_file::Facts facts;
  std::optional<uint32_t> tick;  // the tick whose run wrote it, when known
  bool kept = false;             // there before the batch, not written by it
  std::string source{};          // how a recipe's file is rebuilt, its group and its item
  std::string group{};
  std::string item{};
};

class TestSet {
 public:
  // The name of the file of the set that holds `bytes`, or null.
  const std::string* Holder(const std::string& bytes) const;

  // The file `bytes` as number `number`, its record `row` (whose counts
  // are taken from the bytes).
  void Add(int number, const ManifestRow& row, const std::string& bytes, bool kept);

  // The row of the manifest of `entry`.
  static ManifestRow RowOf(const SetEntry& entry);

  bool Has(int number) const { return Find(number) != nullptr; }
  // How many files the set has.
  int Size() const { return size_; }
  // The files by number: entry `number`, when the set has that file. A
  // vector, so that a file is added and found in the same time whatever
  // the count.
  const std::vector<std::optional<SetEntry>>& ByNumber() const { return entries_; }

  // A try that repeated a file of the set, made again.
  void CountRerun() { ++reruns_; }
  int Reruns() const { return reruns_; }

  // The files the batch wrote, those it kept, and those without a tick
  // or a source.
  int Written() const { return size_ - kept_; }
  int Kept() const { return kept_; }
  int WithoutTick() const { return without_tick_; }

 private:
  std::unordered_map<std::string, std::string> holders_;  // contents to name
  const SetEntry* Find(int number) const {
    const auto at = static_cast<size_t>(number);
    return number >= 0 && at < entries_.size() && entries_[at] ? &*entries_[at] : nullptr;
  }

  std::vector<std::optional<SetEntry>> entries_;
  int size_ = 0;
  int reruns_ = 0;
  int kept_ = 0;
  int without_tick_ = 0;
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_TEST_SET_H_
