/*
 * Walks the answer alongside the output as its parts arrive, keeping only a position, a token flag
 * and a lasting mark of difference, so that a token cut between two parts is judged as if it had
 * come whole.
 */
#include "tools/run/compare.h"

namespace run {

bool IsWhiteSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

void OutputComparer::Add(std::string_view part) {
  if (differs_) return;
  if (!exact_) {
    AddToken(part);
    return;
  }
  // substr clips at the answer's end, so an output longer than the answer compares unequal here.
  if (answer_.substr(at_, part.size()) != part) {
    differs_ = true;
    return;
  }
  at_ += part.size();
}

void OutputComparer::AddToken(std::string_view part) {
  for (const char byte : part) {
    if (IsWhiteSpace(byte)) {
      // A token of the output ends: the answer's must end here too.
      if (in_token_ && at_ < answer_.size() && !IsWhiteSpace(answer_[at_])) {
        differs_ = true;
        return;
      }
      in_token_ = false;
      continue;
    }
    if (!in_token_) {
      while (at_ < answer_.size() && IsWhiteSpace(answer_[at_])) ++at_;
      in_token_ = true;
    }
    if (at_ == answer_.size() || answer_[at_] != byte) {
      differs_ = true;
      return;
    }
    ++at_;
  }
}

bool OutputComparer::Same() const {
  if (differs_) return false;
  if (exact_) return at_ == answer_.size();
  size_t rest = at_;
  // An output "ab" against the answer "abc" has matched with every byte it gave, and is caught
  // only here.
  if (in_token_ && rest < answer_.size() && !IsWhiteSpace(answer_[rest])) return false;
  while (rest < answer_.size() && IsWhiteSpace(answer_[rest])) ++rest;
  return rest == answer_.size();
}

}  // namespace run
