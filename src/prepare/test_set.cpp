/*
 * Derives the facts of a test file from its bytes, words the format checker's findings, and
 * remembers which contents a set already holds. Contents should pass FormatProblem before they
 * reach FactsOf or Add, which count weights without checking them.
 */
#include "prepare/test_set.h"

#include <sstream>

#include "check/format_check.h"

namespace prepare {

FileFacts FactsOf(const std::string& bytes) {
  FileFacts facts;
  const size_t line_end = bytes.find("\r\n");
  // Expects a number and a CR LF at the start; stoi throws when there is no number. For "3\r\n100
  // 200 100 " the weights begin at 3, giving two hundreds and one two_hundreds.
  facts.n = std::stoi(bytes.substr(0, line_end));
  // Each weight is 4 bytes, "100 " or "200 ".
  for (size_t at = line_end + 2; at + 4 <= bytes.size(); at += 4) {
    if (bytes[at] == '1') {
      ++facts.hundreds;
    } else {
      ++facts.two_hundreds;
    }
  }
  return facts;
}

std::string FormatProblem(const std::string& bytes) {
  std::istringstream in(bytes);
  const auto error = CheckTestFile(in);
  if (!error) return "";
  return "byte offset " + std::to_string(error->offset) + " (line " + std::to_string(error->line) +
         ", column " + std::to_string(error->column) + "): " + error->message;
}

const std::string* TestSet::Holder(const std::string& bytes) const {
  const auto found = holders_.find(bytes);
  return found == holders_.end() ? nullptr : &found->second;
}

void TestSet::Add(int number, const std::string& name, const std::string& bytes,
                  std::optional<uint32_t> tick, bool kept) {
  // emplace keeps the first name for contents already held, while the entry of a number already
  // present is replaced.
  holders_.emplace(bytes, name);
  entries_[number] = SetEntry{name, FactsOf(bytes), tick, kept};
}

}  // namespace prepare
