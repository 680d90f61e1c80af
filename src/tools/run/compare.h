// The comparison of a solution's output with a test's answer, made as the
// output is read, a part at a time, so that no output is ever held whole:
// by tokens (white space of any kind and amount between tokens and at the
// ends is the same), or byte for byte.
#ifndef TERVALO_TOOLS_RUN_COMPARE_H_
#define TERVALO_TOOLS_RUN_COMPARE_H_

#include <cstddef>
#include <string_view>

namespace run {

class OutputComparer {
 public:
  // Compares with `answer`, which outlives the object; by tokens unless
  // `exact`.
  OutputComparer(std::string_view answer, bool exact) : answer_(answer), exact_(exact) {}

  // The next part of the output.
  void Add(std::string_view part);

  // Whether the output, all of it added, is the answer.
  bool Same() const;

 private:
  void AddToken(std::string_view part);

  std::string_view answer_;
  bool exact_;
  size_t at_ = 0;          // how much of the answer the output has matched
  bool in_token_ = false;  // the output's last byte was part of a token
  bool differs_ = false;
};

// Whether `byte` separates tokens: space, tab, LF, CR, VT or FF.
bool IsWhiteSpace(char byte);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_COMPARE_H_
