// The files of one test set: which contents it holds, so that a repeat is
// found in constant time, and what its files hold, for the summary and the
// manifest.
#ifndef TERVALO_TOOLS_PREPARE_TEST_SET_H_
#define TERVALO_TOOLS_PREPARE_TEST_SET_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "tools/test_file/test_file.h"

namespace prepare {

struct SetEntry {
  std::string name;
  test_file::Facts facts;
  std::optional<uint32_t> tick;  // the tick whose run wrote it, when known
  bool kept = false;             // there before the batch, not written by it
};

class TestSet {
 public:
  // The name of the file of the set that holds `bytes`, or null.
  const std::string* Holder(const std::string& bytes) const;

  void Add(int number, const std::string& name, const std::string& bytes, std::optional<uint32_t> tick, bool kept);

  bool Has(int number) const { return entries_.count(number) != 0; }
  // In the order of their numbers.
  const std::map<int, SetEntry>& Entries() const { return entries_; }

 private:
  std::unordered_map<std::string, std::string> holders_;  // contents to name
  std::map<int, SetEntry> entries_;
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_TEST_SET_H_
