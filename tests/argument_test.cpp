// Splitting the command line and the integer syntax of the test number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/arguments/integer_syntax.h"

namespace {

// Splits a line and copies the entries into strings before the list is freed, so the result
// doesn't depend on the list's memory. It also checks that a null pointer follows the last entry,
// as in argv.
std::vector<std::string> Split(const std::string& line) {
  ArgumentList list = SplitCommandLine("C:\\tools\\tervalo-gen.exe", line.c_str());
  std::vector<std::string> entries;
  for (int32_t i = 0; i < list.count; ++i) entries.push_back(list.entries[i]);
  EXPECT_EQ(list.entries[list.count], nullptr);
  FreeArgumentList(list);
  return entries;
}

// The cases fix these rules: outside quotes a space, a tab and control bytes such as 0x01 and 0x1F
// part words, but 0x7F doesn't; quotes are dropped and join what they touch; an empty pair is an
// argument; an open quote runs to the end of the line. A backslash doesn't escape a quote.
TEST(SplitCommandLine, WordsAfterTheProgramName) {
  const std::string q = "\"";
  const struct {
    std::string line;
    std::vector<std::string> arguments;  // entries 1 onward
  } cases[] = {
      {"gen 7", {"7"}},
      {"gen 7 8", {"7", "8"}},
      {"gen " + q + "7" + q, {"7"}},
      {"gen " + q + " 7" + q, {" 7"}},
      {"gen " + q + "7 " + q, {"7 "}},
      {"gen 7" + q + "8" + q, {"78"}},
      {"gen " + q + "1" + q + q + "2" + q, {"12"}},
      {"gen " + q + q, {""}},
      {"gen " + q + q + " 7", {"", "7"}},
      {"gen '7'", {"'7'"}},
      {"gen " + q + "7", {"7"}},
      {"gen", {}},
      {"gen   \t ", {}},
      {"", {}},
      {"gen a\\" + q + "b c\\", {"a\\b c\\"}},
      {q + "C:\\Program Files\\gen.exe" + q + " 7", {"7"}},
      {q + "C:\\Program Files\\gen.exe" + q + "7", {}},
      {"gen\t7\x01"
       "8\x1f"
       "9 \x7f",
       {"7", "8", "9", "\x7f"}},
      {"gen " + q + "a\tb\x01" + q, {"a\tb\x01"}},
      {"gen \xe9\xff", {"\xe9\xff"}},
      {"gen " + q + q + q + "7", {"7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Entry 0 is the path given to SplitCommandLine, not the line's first word, and it is there
    // even for an empty line.
    std::vector<std::string> expected{"C:\\tools\\tervalo-gen.exe"};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Split(c.line), expected);
  }
}

// A sign comes before the base prefix, and blanks may lead. Decimal must fit a signed 32-bit
// value, while the other bases may fill 32 bits and wrap: $FFFF8000 is -32768, and -$FFFFFFFF
// negates -1 to 1. Leading zeros don't count towards an overflow, as the text of 250 zeros before
// "12" shows.
TEST(ParseInteger, AcceptedTexts) {
  const std::string nines(10, '9');
  const struct {
    std::string text;
    int32_t value;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {" 7", 7},
      {"\t7", 7},
      {"-7", -7},
      {" -7", -7},
      {" \t -7", -7},
      {"0", 0},
      {"00", 0},
      {"-0", 0},
      {"+0", 0},
      {"$0", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", 32768},
      {"-32769", -32769},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$10", 16},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"+$10", 16},
      {"-$10", -16},
      {"-x10", -16},
      {"-X10", -16},
      {"-0x10", -16},
      {"-0X10", -16},
      {"$aBc", 2748},
      {"%101", 5},
      {"&17", 15},
      {"$FFFF", 65535},
      {"$FFFF8000", -32768},
      {"$FFFFFFFF", -1},
      {"&37777777777", -1},
      {std::string("%") + std::string(32, '1'), -1},
      {"-$FFFFFFFF", 1},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {std::string(250, '0') + "12", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 12345, so a parse that reports success without storing a value fails.
    int32_t value = 12345;
    EXPECT_TRUE(ParseInteger(c.text, &value));
    EXPECT_EQ(value, c.value);
  }
}

// Limits differ by base: 2147483648 is too large in decimal although $80000000 is accepted, and
// $100000000, &40000000000 and 33 binary ones each need a 33rd bit. Blanks may lead but not trail,
// CR and LF don't count as blanks, a prefix needs a digit after it, and a sign can't follow a
// prefix.
TEST(ParseInteger, RefusedTexts) {
  const std::string cases[] = {
      "",
      " ",
      "2147483648",
      "-2147483649",
      "4294967295",
      "$100000000",
      "&40000000000",
      std::string("%") + std::string(33, '1'),
      "7 ",
      "7\t",
      "\n7",
      "\r7",
      "- 7",
      "--7",
      "+-7",
      "$-10",
      "x+10",
      "$",
      "x",
      "0x",
      "%",
      "&",
      "-",
      "+",
      "-x",
      "abc",
      "1A",
      "1e3",
      "1.0",
      "%2",
      "&8",
      "$g",
      "0$10",
      "00x10",
      "0x0x10",
      "\xb7",
      "7\xb7",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    int32_t value = 12345;
    // Just the refusal is checked; what value holds afterwards is left open.
    EXPECT_FALSE(ParseInteger(text, &value));
  }
}

}  // namespace
