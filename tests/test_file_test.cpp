// The format checker against files that follow the format and files that
// break it in each way they can.
#include <gtest/gtest.h>

#include <string>

#include "tools/test_file/test_file.h"

namespace {

// A file of `n` weights in the checker's format: the count, CR LF, then each weight with its own
// space after it and no final line end. Weights alternate from `weight`, so File(2) is "2", CR LF,
// "100 200 ", 11 bytes. `n` is not checked, which lets File(101) be wrong in its count alone.
std::string File(int n, const std::string& weight = "100 ") {
  std::string file = std::to_string(n) + "\r\n";
  for (int i = 0; i < n; ++i) file += i % 2 == 0 ? weight : "200 ";
  return file;
}

// Both ends of the count's range, 1 and 100, must pass; nullopt means no error was found.
TEST(TestFileCheck, ValidFiles) {
  for (const int n : {1, 63, 64, 100}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(test_file::Check(File(n)), std::nullopt);
  }
}

TEST(TestFileCheck, EachWayAFileCanBeWrong) {
  const struct {
    const char* what;
    // A std::string built with its length, so that the case with byte 0 keeps what follows that
    // byte. Its literal is in two pieces because "\0" directly before a '0' would be read as one
    // octal escape.
    std::string file;
    uint64_t offset, line, column;
    std::string message;
  } cases[] = {
      {"empty", "", 0, 1, 1, "expected the count from 1 to 100, found the end of the file"},
      {"LF only", "1\n100 ", 1, 1, 2, "expected CR LF after the count, found LF"},
      {"CR only", "1\r100 ", 2, 1, 3, "expected LF after CR, found '1'"},
      {"final line end", "1\r\n100 \r\n", 7, 2, 5, "expected the end of the file after 1 weight, found CR"},
      {"missing space", "2\r\n100200 ", 6, 2, 4, "expected one space after weight 1 of 2, found '2'"},
      {"doubled space", "2\r\n100  200 ", 7, 2, 5, "expected weight 2 of 2 (100 or 200), found a space"},
      {"no final space", "1\r\n100", 6, 2, 4, "expected one space after weight 1 of 1, found the end of the file"},
      {"weight 150", "1\r\n150 ", 4, 2, 2, "expected weight 1 of 1 to be 100 or 200, found '5'"},
      {"N = 0", "0\r\n", 0, 1, 1, "expected a count from 1 to 100, found 0"},
      {"N = 00", "00\r\n", 0, 1, 1, "expected the count from 1 to 100 without a leading zero, found '0'"},
      {"N = 101", File(101), 0, 1, 1, "expected a count from 1 to 100, found 101"},
      {"N = 007", "007\r\n", 0, 1, 1, "expected the count from 1 to 100 without a leading zero, found '0'"},
      {"N = 1000", "1000\r\n", 0, 1, 1, "expected a count from 1 to 100, found more than three digits"},
      {"sign", "+1\r\n100 ", 0, 1, 1, "expected the count from 1 to 100, found '+'"},
      {"blank", " 1\r\n100 ", 0, 1, 1, "expected the count from 1 to 100, found a space"},
      {"too few weights", "3\r\n100 200 ", 11, 2, 9, "expected weight 3 of 3 (100 or 200), found the end of the file"},
      {"too many weights", "1\r\n100 200 ", 7, 2, 5, "expected the end of the file after 1 weight, found '2'"},
      {"trailing bytes", File(2) + "x", 11, 2, 9, "expected the end of the file after 2 weights, found 'x'"},
      {"byte 0",
       std::string("1\r\n1\0"
                   "0 ",
                   7),
       4, 2, 2, "expected weight 1 of 1 to be 100 or 200, found byte 0x00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = test_file::Check(c.file);
    // Ends the test here when the file passed, since the lines below dereference `error`.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->offset, c.offset);
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->column, c.column);
    EXPECT_EQ(error->message, c.message);
  }
}

}  // namespace
