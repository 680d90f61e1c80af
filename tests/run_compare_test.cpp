// The comparison of an output with its answer as the output comes, a part
// at a time: by tokens and byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/run/compare.h"

namespace {

// The same parts go to two comparers, so a case states both results. Part boundaries must not
// count as token boundaries: "Y", "E", "S" is the single token YES, and "YES", "NO" is YESNO, not
// the answer's two tokens. Same is asked after the last part, since YE against YES shows its
// missing letter only at the end.
TEST(OutputComparer, TokensAndBytesWhateverTheParts) {
  const struct {
    // An empty list means that Add is not called, which must equal an empty output.
    std::vector<std::string> parts;
    std::string answer;
    bool tokens;
    bool exact;
  } cases[] = {
      {{"YES\n"}, "YES\n", true, true},
      {{"YES"}, "YES\n", true, false},
      {{"  YES \r\n\n"}, "YES\n", true, false},
      {{"Y", "E", "S"}, "YES", true, true},
      {{"YE", "S\n"}, " YES", true, false},
      {{"YES", " NO"}, "YES\nNO", true, false},
      {{"YESNO"}, "YES NO", false, false},
      {{"YES", "NO"}, "YES NO", false, false},
      {{"YES NO"}, "YESNO", false, false},
      {{"YE"}, "YES", false, false},
      {{"YESS"}, "YES", false, false},
      {{"YES", "\n", "NO"}, "YES", false, false},
      {{}, "", true, true},
      {{" \t\n"}, "", true, false},
      {{}, " \n", true, false},
      {{"1 2 3\v4\f5"}, "1\t2\n3 4 5", true, false},
      {{"yes"}, "YES", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    run::OutputComparer tokens(c.answer, false);
    run::OutputComparer exact(c.answer, true);
    for (const std::string& part : c.parts) {
      tokens.Add(part);
      exact.Add(part);
    }
    EXPECT_EQ(tokens.Same(), c.tokens);
    EXPECT_EQ(exact.Same(), c.exact);
  }
}

}  // namespace
