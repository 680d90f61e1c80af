// The rules of a set's names and of a manifest's rows, which tervalo-prepare
// reads from files that may come from anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cli/messages.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/test_file/test_file.h"

namespace {

using prepare::ManifestRow;

// NameProblem takes the rule set as an argument, so the Windows rules can be checked on any
// platform. Names listed under both flags show what belongs to Windows alone: CON is refused with
// the flag and good without it, while control bytes, separators and the length limit need no flag.
// Both edges of the limit are here: 255 letters pass and 256 do not.
TEST(NameProblem, NamesThatCannotBeFilesOfASet) {
  const struct {
    // The name with a NUL inside gives its length, 3, because a string built from the bare literal
    // would end at the NUL and be "a", a good name. Where a hex digit follows a \x escape the
    // literal is split in two, since the escape would otherwise swallow that digit too.
    std::string name;
    // With the flag, letter case no longer tells names apart: .TERVALO-Prepare.lock counts as one
    // of the tool's own names, and without the flag it is good. A device is matched on the part
    // before the first dot, less the spaces at its end, so "Nul .in" and aux.tar.gz are refused
    // while COM10 and CONSOLE.in, whose first part is longer than a device's name, pass.
    bool windows;
    std::string problem;  // empty: a good name
  } cases[] = {
      {"01.in", false, ""},
      {"case 01.txt", true, ""},
      {"a:b", false, ""},
      {"COM10", true, ""},
      {"CONSOLE.in", true, ""},
      {"", false, "is empty"},
      {".", false, "names a folder"},
      {"..", true, "names a folder"},
      {std::string("a\0b", 3), false, "has a control byte"},
      {"a\tb", false, "has a control byte"},
      {"a\nb", false, "has a control byte"},
      {"a\rb", false, "has a control byte"},
      {"\x1f", false, "has a control byte"},
      {"a\x7f", false, "has a control byte"},
      {"\033[2J", false, "has a control byte"},
      {"\xc2\x9b"
       "31m#",
       false, "has a control character (U+0080 to U+009F)"},
      {"a\xc2\x80", true, "has a control character"},
      {"a\xc2\x9f", false, "has a control character"},
      {"\xc2\xa0"
       "a\xc3\x9b",
       false, ""},  // U+00A0 and U+00DB, no controls
      {"sub/01.in", false, "has a / or \\"},
      {"sub\\01.in", false, "has a / or \\"},
      {std::string(255, 'a'), false, ""},
      {std::string(256, 'a'), false, "is longer than 255 bytes"},
      {".tervalo-prepare.lock", false, "begins like the names tervalo-prepare uses for itself"},
      {".tervalo-prepare.journal", true, "begins like the names tervalo-prepare uses for itself"},
      {".tervalo-prepare-scratch-x", false, "begins like the names"},
      {".TERVALO-Prepare.lock", true, "begins like the names tervalo-prepare uses for itself"},
      {".TERVALO-Prepare.lock", false, ""},
      {"Z:01", true, "has a :, which Windows does not take"},
      {"a*", true, "has a *"},
      {"a?", true, "has a ?"},
      {"a\"", true, "has a \""},
      {"a<", true, "has a <"},
      {"a>", true, "has a >"},
      {"a|", true, "has a |"},
      {"01.", true, "ends with a dot or a space"},
      {"01 ", true, "ends with a dot or a space"},
      {"CON", true, "is the name of a device on Windows"},
      {"con.txt", true, "is the name of a device"},
      {"Nul .in", true, "is the name of a device"},
      {"aux.tar.gz", true, "is the name of a device"},
      {"PRN", true, "is the name of a device"},
      {"COM1", true, "is the name of a device"},
      {"com9.in", true, "is the name of a device"},
      {"LPT1", true, "is the name of a device"},
      {"LPT9.x", true, "is the name of a device"},
      {"CON", false, ""},
      // The superscript digits, which Windows counts among the digits, and
      // the consoles' names; with an extension, and spaces before it.
      {"COM\xc2\xb9", true, "is the name of a device"},
      {"com\xc2\xb2.in", true, "is the name of a device"},
      {"LPT\xc2\xb3  .tar.gz", true, "is the name of a device"},
      {"lpt\xc2\xb9.txt", true, "is the name of a device"},
      {"CONIN$", true, "is the name of a device"},
      {"conout$.txt", true, "is the name of a device"},
      {"COM\xc2\xb9", false, ""},
      {"COM\xc2\xb9\xc2\xb2", true, ""},
      {"COM\xc2\xb4", true, ""},  // U+00B4, an accent
      {"CONIN.in", true, ""},
      {"CONOUT$1", true, ""},
  };
  for (const auto& c : cases) {
    // PrintToString quotes the name and escapes its control bytes, so a failing case can be told
    // from its neighbours and does not send its own escape sequence to the terminal.
    SCOPED_TRACE(::testing::PrintToString(c.name) + (c.windows ? " (Windows)" : ""));
    const std::string problem = prepare::NameProblem(c.name, c.windows);
    // Good names need a comparison of their own: the prefix check below would cut the message to
    // zero characters and pass whatever NameProblem said.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      // Only the beginning is compared, so a case may give as much of the message as it cares
      // about. substr from 0 is valid for a message of any length; one shorter than expected is
      // compared whole and fails.
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    }
  }
}

// What a manifest may hold reaches a terminal only escaped, in one syntax
// that nothing in it can mimic.
TEST(Escaped, NothingThatMovesATerminalIsShownRaw) {
  // A backslash is doubled only where it would otherwise read as part of an escape. In
  // C:\new\rows\x the ones before n and r are doubled, but the last stays single, since \x without
  // a brace is no escape. Of two backslashes before b, the first is doubled because a backslash
  // follows it and the second is not, which makes three.
  const struct {
    // Bytes that are not well-formed UTF-8 are escaped one by one, so the surrogate ED A0 80 gives
    // three escapes. Well-formed characters that steer a terminal or turn the direction of text
    // are also shown as their bytes: U+009B becomes C2 and 9B, while its neighbour past the
    // controls, U+00A0, is left as it is.
    std::string text;
    // These are C++ literals, in which each backslash of the real output is written twice: four in
    // a row here stand for two on the screen.
    std::string shown;
  } cases[] = {
      {"01.in", "01.in"},
      {"J\xc3\xbcrgen \xe9\x9b\x86\xf0\x9f\x98\x80", "J\xc3\xbcrgen \xe9\x9b\x86\xf0\x9f\x98\x80"},  // ü, 集, an emoji
      {"\033[2J\t\x7f", "\\x{1B}[2J\\t\\x{7F}"},
      {std::string("\0\x01\x1f", 3), "\\x{00}\\x{01}\\x{1F}"},
      {"a\r\nb", "a\\r\\nb"},
      // The tab before a digit reads as the tab, and the digits as digits.
      {"a\t500000.in", "a\\t500000.in"},
      // The four characters of an escape, and a backslash before each escape
      // and each letter that names one, are not taken for the escape.
      {"\\033", "\\033"},
      {"\\x{1B}", "\\\\x{1B}"},
      {"\\x1B", "\\x1B"},
      {"a\\\\b", "a\\\\\\b"},
      {"\\\t", "\\\\\\t"},
      {"\\\033", "\\\\\\x{1B}"},
      {"\\\xff", "\\\\\\x{FF}"},
      {"C:\\Users\\me", "C:\\Users\\me"},
      {"C:\\temp", "C:\\\\temp"},
      {"C:\\new\\rows\\x", "C:\\\\new\\\\rows\\x"},
      {"end\\", "end\\"},
      {"\xc2\x9b"
       "2J\xc2\x9d"
       "0;pwned\xc2\x9c",
       "\\x{C2}\\x{9B}2J\\x{C2}\\x{9D}0;pwned\\x{C2}\\x{9C}"},
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0, the first letter past the C1 controls
      // A right-to-left override and isolate; U+2010, a hyphen beside them.
      {"evil\xe2\x80\xae"
       "ni.exe",
       "evil\\x{E2}\\x{80}\\x{AE}ni.exe"},
      {"\xe2\x81\xa7"
       "x\xe2\x81\xa9",
       "\\x{E2}\\x{81}\\x{A7}x\\x{E2}\\x{81}\\x{A9}"},
      {"a\xe2\x80\x90"
       "b",
       "a\xe2\x80\x90"
       "b"},
      {"\xff.in", "\\x{FF}.in"},
      {"\xc3", "\\x{C3}"},                                   // cut short
      {"\xc0\xaf", "\\x{C0}\\x{AF}"},                        // overlong
      {"\xed\xa0\x80", "\\x{ED}\\x{A0}\\x{80}"},             // a surrogate
      {"\xf4\x90\x80\x80", "\\x{F4}\\x{90}\\x{80}\\x{80}"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(tool_cli::Escaped(c.text), c.shown);
  }
  // Where the caller keeps line ends, LF stays one, and a backslash before
  // it stays single; CR is still named.
  EXPECT_EQ(tool_cli::Escaped("a\nb", true), "a\nb");
  // The backslash stays single because the LF after it is kept raw and forms no escape with it.
  // The CR is named although a kept LF follows directly, so a CR LF pair comes out as \r and a
  // real line end.
  EXPECT_EQ(tool_cli::Escaped("a\\\nb\r\n", true), "a\\\nb\\r\n");
}

TEST(PathProblem, FolderNamesThatWindowsWouldChange) {
  const struct {
    std::string path;
    // As with single names, the rules are chosen by argument. The refusals here are all under the
    // Windows flag; "tsp " and Z:NUL stand once under each flag to show that the same path is good
    // without it.
    bool windows;
    std::string problem;  // empty: a good path
  } cases[] = {
      {"tsp ", false, ""},
      {"tests", true, ""},
      {"..\\sets/./new", true, ""},
      {"\\\\?\\C:\\sets", true, ""},
      {"Z:new", true, ""},
      {"tsp ", true, "has a name that ends with a dot or a space, which Windows drops: \"tsp \""},
      {"tdots..", true, "has a name that ends with a dot or a space"},
      {"Z:a.\\b", true, "has a name that ends with a dot or a space, which Windows drops: \"Z:a.\""},
      {"sets/aux/x", true, "has a name that is the name of a device on Windows: \"aux\""},
      {"set.tsv.", true, "has a name that ends with a dot"},
      // A drive before a device's name, or a colon after it, names the
      // device still.
      {"Z:NUL", true, "has a name that is the name of a device on Windows: \"Z:NUL\""},
      {"z:con.tsv", true, "has a name that is the name of a device on Windows: \"z:con.tsv\""},
      {"NUL:", true, "has a name that is the name of a device on Windows: \"NUL:\""},
      {"sets\\CON:\\x", true, "has a name that is the name of a device on Windows: \"CON:\""},
      {"sets\\CONOUT$", true, "has a name that is the name of a device on Windows: \"CONOUT$\""},
      {"Z:\\sets\\COM\xc2\xb2 .d", true, "has a name that is the name of a device on Windows"},
      {"Z:NULL", true, ""},
      {"Z:NUL", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.windows ? " (Windows)" : ""));
    const std::string problem = prepare::PathProblem(c.path, c.windows);
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
    // An empty expectation cuts the message to nothing in the check above and matches any message,
    // so this is the check that holds a good path to no problem at all.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    }
  }
}

std::string Manifest(const std::vector<std::string>& rows) {
  std::string bytes = prepare::ManifestHeader() + "\n";
  for (const std::string& row : rows) bytes += row + "\n";
  return bytes;
}

// Each refused case breaks one rule and keeps the others, so that the error can come from that
// rule alone. N of 101 has hundreds of 101 and two_hundreds of 0, which add up, and leaves just
// the range to fail; the tick 4294967296 is one more than 32 bits hold.
TEST(ParseManifest, CraftedManifestsAreRefusedNamingTheLine) {
  const struct {
    const char* what;
    std::string bytes;
    std::string error;  // empty: read
  } cases[] = {
      {"written today", Manifest({"01.in\t55\t20\t35\t0", "02.in\t42\t22\t20\t1"}), ""},
      {"CR LF line ends", "name\tN\thundreds\ttwo_hundreds\ttick\r\n01.in\t1\t1\t0\t\r\n", ""},
      {"no last line end", prepare::ManifestHeader() + "\n01.in\t1\t0\t1\t7", ""},
      {"empty", "", "m.tsv is empty: not a manifest"},
      {"another header", "name\tN\n", "m.tsv, line 1: not the header of a manifest: name\tN"},
      {"a field short", Manifest({"01.in\t1\t1\t0"}), "m.tsv, line 2: not a row of a manifest (5 fields"},
      {"a field more", Manifest({"01.in\t1\t1\t0\t5\tx"}), "m.tsv, line 2: not a row of a manifest"},
      {"blank line", Manifest({"01.in\t1\t1\t0\t", ""}), "m.tsv, line 3: not a row of a manifest"},
      {"N of 0", Manifest({"01.in\t0\t0\t0\t"}), "m.tsv, line 2: N is not a count from 1 to 100"},
      {"N of 101", Manifest({"01.in\t101\t101\t0\t"}), "m.tsv, line 2: N is not a count from 1 to 100"},
      {"a sign", Manifest({"01.in\t+1\t1\t0\t"}), "m.tsv, line 2: N is not a count"},
      {"counts that do not add up", Manifest({"01.in\t3\t1\t1\t"}),
       "m.tsv, line 2: hundreds and two_hundreds do not add up to N"},
      {"a tick past 32 bits", Manifest({"01.in\t1\t1\t0\t4294967296"}),
       "m.tsv, line 2: tick is not empty or a tick count"},
      {"the lock's name", Manifest({".tervalo-prepare.lock\t1\t1\t0\t"}),
       "m.tsv, line 2: the name begins like the names tervalo-prepare uses for itself"},
      {"a folder", Manifest({"..\t1\t1\t0\t"}), "m.tsv, line 2: the name names a folder"},
      {"a path", Manifest({"../x.in\t1\t1\t0\t"}), "m.tsv, line 2: the name has a / or \\"},
      {"an empty name", Manifest({"\t1\t1\t0\t"}), "m.tsv, line 2: the name is empty"},
      {"a terminal escape", Manifest({"\033[2J\t1\t1\t0\t"}), "m.tsv, line 2: the name has a control byte"},
      {"a name twice", Manifest({"01.in\t1\t1\t0\t", "02.in\t1\t0\t1\t", "01.in\t1\t1\t0\t"}),
       "m.tsv, lines 2 and 4: both name 01.in"},
      // A line that begins with # is a comment, wherever it stands.
      {"comments before the header, between rows and at the end",
       "# made for round 2\r\n" + Manifest({"# the small ones", "01.in\t1\t1\t0\t", "#", "02.in\t1\t0\t1\t"}) + "# end",
       ""},
      {"a comment and a name twice after it", Manifest({"01.in\t1\t1\t0\t", "# x", "01.in\t1\t1\t0\t"}),
       "m.tsv, lines 2 and 4: both name 01.in"},
      {"comments alone", "# nothing yet\n", "m.tsv has comments and no header: not a manifest"},
      {"a comment that does not begin the line", Manifest({" # x"}), "m.tsv, line 2: not a row of a manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // The rules are spelled out because the parameter has a default, and the expectations depend
    // on them. With both off, CR LF line ends are still read but a blank line is refused; the next
    // test turns both on and there blank lines are passed over.
    const auto rows = prepare::ParseManifest(c.bytes, "m.tsv", &error, prepare::ManifestRules{false, false});
    // Rows must come back exactly when no error is expected. For the accepted cases this is the
    // deciding check, since the comparison of an empty prefix below holds for any text.
    EXPECT_EQ(rows.has_value(), c.error.empty());
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
}

// What Notepad and PowerShell save, and names that differ only in case in a
// folder that takes them for one.
TEST(ParseManifest, WindowsEditorsHabitsAreReadAndCaseMakesNoSecondName) {
  const std::string rows = "01.in\t1\t1\t0\t\r\n02.in\t1\t0\t1\t7\r\n";
  const std::string text = prepare::ManifestHeader() + "\r\n" + rows;
  std::string utf16 = "\xff\xfe";
  // The text is plain ASCII, so each letter followed by a zero byte is its UTF-16 form in the byte
  // order of the FF FE mark. The braces matter: std::string{c, '\0'} holds these two bytes, while
  // parentheses would ask for c copies of the zero byte. Cutting one byte off the end then leaves
  // half a letter, and cutting two off the front removes the mark.
  for (const char c : text) utf16 += std::string{c, '\0'};
  const struct {
    const char* what;
    std::string bytes;
    std::string error;  // empty: read, two rows
  } cases[] = {
      {"a byte-order mark", "\xef\xbb\xbf" + text, ""},
      {"blank lines", text + "\r\n  \r\n", ""},
      {"a blank line between rows", prepare::ManifestHeader() + "\n01.in\t1\t1\t0\t\n\n02.in\t1\t0\t1\t7\n", ""},
      {"UTF-16 with its mark", utf16, ""},
      {"UTF-16 cut in a letter", utf16.substr(0, utf16.size() - 1), "m.tsv is saved as UTF-16 that is cut or broken"},
      {"UTF-16 without its mark", utf16.substr(2), "m.tsv is saved as UTF-16: save it as UTF-8"},
      {"a name twice in two cases", text + "01.IN\t1\t1\t0\t\r\n",
       "m.tsv, lines 2 and 4: both name 01.IN (names that differ in case only are one here)"},
      {"a device's name", text + "nul.in\t1\t1\t0\t\r\n", "m.tsv, line 4: the name is the name of a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto read = prepare::ParseManifest(c.bytes, "m.tsv", &error, prepare::ManifestRules{true, true});
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    if (c.error.empty()) {
      // An ASSERT leaves the whole test, not just this case, which keeps the lines below from
      // reading an empty result or a second row that is not there.
      ASSERT_TRUE(read) << error;
      ASSERT_EQ(read->size(), 2u);
      // The second row is the telling one: it follows the blank line in the case that has one
      // between the rows, and its tick is the last field before CR LF, so a CR left on the line
      // would spoil the 7.
      EXPECT_EQ((*read)[1].name, "02.in");
      EXPECT_EQ((*read)[1].tick, 7u);
    } else {
      EXPECT_FALSE(read);
    }
  }
}

// Columns are known by their names, in any order; the optional ones are
// read into the row, those of other names kept with their names.
TEST(ParseManifest, ColumnsByTheirNamesOptionalOnesAndOthersKept) {
  // Two digests of 64 lowercase hex digits that differ, so that answer_sha256 and input_sha256
  // read into each other's place would show.
  const std::string digest(64, 'a');
  const std::string other(64, '0');
  // The first two cases are parsed again by index after the loop, where their fields are checked
  // one by one. A new case therefore goes after them, or the indexes change with it.
  const struct {
    const char* what;
    std::string bytes;
    std::string error;  // empty: read
  } cases[] = {
      {"another order and a column of another name",
       "tick\tnotes\tN\tname\ttwo_hundreds\thundreds\n7\tmine\t1\t01.in\t1\t0\n", ""},
      {"every optional column",
       "name\tN\thundreds\ttwo_hundreds\ttick\tsource\tgroup\titem\tanswer\tanswer_sha256\tinput_sha256\n"
       "01.in\t1\t0\t1\t7\ttick:7\tsample\tticks 7\t01.ans\t" +
           digest + "\t" + other + "\n",
       ""},
      {"a column twice", "name\tN\thundreds\ttwo_hundreds\ttick\tgroup\tgroup\n",
       "m.tsv, line 1: not the header of a manifest: name\tN\thundreds\ttwo_hundreds\ttick\tgroup\tgroup (the column "
       "group twice)"},
      {"a column without a name", "name\tN\thundreds\ttwo_hundreds\ttick\t\n", "(a column without a name)"},
      {"no tick", "name\tN\thundreds\ttwo_hundreds\tsource\n", "(no column tick)"},
      {"a group with a space", "name\tN\thundreds\ttwo_hundreds\ttick\tgroup\n01.in\t1\t0\t1\t\ta b\n",
       "m.tsv, line 2: group is not empty or a group's name (ASCII letters, digits, - and _)"},
      {"a digest in capitals",
       "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\tanswer_sha256\tinput_sha256\n01.in\t1\t0\t1\t\t01.ans\t" +
           std::string(64, 'A') + "\t" + digest + "\n",
       "m.tsv, line 2: answer_sha256 is not empty or a SHA-256 digest"},
      {"a short digest",
       "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\tanswer_sha256\tinput_sha256\n01.in\t1\t0\t1\t\t01.ans\t" +
           digest + "\tabc\n",
       "m.tsv, line 2: input_sha256 is not empty or a SHA-256 digest"},
      {"an answer without its digests", "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\n01.in\t1\t0\t1\t\t01.ans\n",
       "m.tsv, line 2: answer, answer_sha256 and input_sha256 are not all given or all empty"},
      {"an answer that is a path",
       "name\tN\thundreds\ttwo_hundreds\ttick\tanswer\tanswer_sha256\tinput_sha256\n01.in\t1\t0\t1\t\t../01.ans\t" +
           digest + "\t" + digest + "\n",
       "m.tsv, line 2: the answer has a / or \\"},
      {"a field short of the header", "name\tN\thundreds\ttwo_hundreds\ttick\tgroup\n01.in\t1\t0\t1\t\n",
       "m.tsv, line 2: not a row of a manifest (6 fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto rows = prepare::ParseManifest(c.bytes, "m.tsv", &error, prepare::ManifestRules{false, false});
    EXPECT_EQ(rows.has_value(), c.error.empty()) << error;
    // The text is searched for anywhere, not only at the start, because two cases give just the
    // reason in brackets at the end of the message. An empty expectation is found in any string,
    // so acceptance is decided by the check above.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  const auto first = prepare::ParseManifest(cases[0].bytes, "m.tsv", &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ((*first)[0].name, "01.in");
  EXPECT_EQ((*first)[0].tick, 7u);
  // The facts are N, hundreds and two_hundreds in that order, but the file gives two_hundreds
  // before hundreds: its 1 and 0 must arrive as 0 and 1. A reader that went by position would swap
  // them and the sum would still be right.
  EXPECT_EQ((*first)[0].facts, (test_file::Facts{1, 0, 1}));
  // A column the tool does not know is kept as a pair of its name and the row's field, which lets
  // ManifestBytes write it back under the same heading.
  EXPECT_EQ((*first)[0].unknown, (std::vector<std::pair<std::string, std::string>>{{"notes", "mine"}}));
  const auto every = prepare::ParseManifest(cases[1].bytes, "m.tsv", &error);
  ASSERT_TRUE(every) << error;
  const ManifestRow& row = (*every)[0];
  EXPECT_EQ(row.source, "tick:7");
  EXPECT_EQ(row.group, "sample");
  EXPECT_EQ(row.item, "ticks 7");
  EXPECT_EQ(row.answer, "01.ans");
  EXPECT_EQ(row.answer_sha256, digest);
  EXPECT_EQ(row.input_sha256, other);
}

// A manifest is written in today's five columns unless a row needs more;
// then with the optional columns some row needs, in their order, and the
// others after them, each row's fields under its own columns.
TEST(ManifestBytes, TodaysColumnsUnlessARowNeedsMore) {
  const ManifestRow plain{"01.in", {1, 1, 0}, 3u};
  EXPECT_EQ(prepare::ManifestBytes({plain}), "name\tN\thundreds\ttwo_hundreds\ttick\n01.in\t1\t1\t0\t3\n");
  // A row without a tick is written with an empty field under tick, not with 0, which is a tick
  // count of its own.
  ManifestRow grouped{"02.in", {1, 0, 1}, std::nullopt};
  grouped.group = "secret";
  // The names are deliberately out of alphabetical order: z comes before notes in the header below
  // because the rows bring it first, not because of any sorting.
  grouped.unknown = {{"z", "last"}, {"notes", "x"}};
  ManifestRow answered{"03.in", {1, 0, 1}, 9u};
  answered.answer = "03.ans";
  answered.answer_sha256 = std::string(64, 'b');
  answered.input_sha256 = std::string(64, 'c');
  answered.unknown = {{"notes", "y"}};
  const std::string bytes = prepare::ManifestBytes({plain, grouped, answered});
  // Just the header line is compared here. It has no source and no item, since none of the three
  // rows fills them, while group is there for the sake of one row and the answer columns for
  // another.
  EXPECT_EQ(bytes.substr(0, bytes.find('\n')),
            "name\tN\thundreds\ttwo_hundreds\ttick\tgroup\tanswer\tanswer_sha256\tinput_sha256\tz\tnotes");
  std::string error;
  const auto again = prepare::ParseManifest(bytes, "m.tsv", &error);
  ASSERT_TRUE(again) << error;
  ASSERT_EQ(again->size(), 3u);
  EXPECT_EQ((*again)[1].group, "secret");
  EXPECT_EQ((*again)[1].unknown, (std::vector<std::pair<std::string, std::string>>{{"z", "last"}, {"notes", "x"}}));
  EXPECT_EQ((*again)[2].answer_sha256, answered.answer_sha256);
  // This row was written with notes alone. Read back, it also has z with an empty field, because a
  // row that was read carries a pair for each unknown column of the header, in the header's order.
  EXPECT_EQ((*again)[2].unknown, (std::vector<std::pair<std::string, std::string>>{{"z", ""}, {"notes", "y"}}));
  // The empty pairs gained by reading must not change what is written: the bytes are the same the
  // second time, so a manifest does not drift when it is rewritten again and again.
  EXPECT_EQ(prepare::ManifestBytes(*again), bytes);
}

// A manifest read and written again is the same: today's five columns as
// they were, and in the columns' new form the comments in their places,
// before the row that followed each or at the end, whatever else changed.
TEST(ManifestBytes, WhatWasReadIsWrittenAgainWithItsComments) {
  const std::string today = "name\tN\thundreds\ttwo_hundreds\ttick\n01.in\t2\t1\t1\t7\n02.in\t1\t0\t1\t\n";
  std::string error;
  const auto plain = prepare::ParseManifest(today, "m.tsv", &error, prepare::ManifestRules{false, false});
  ASSERT_TRUE(plain) << error;
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[1].name, "02.in");
  // An empty tick field is read as no tick. Taken for 0 it would claim a tick the file never gave,
  // and the bytes written below would differ from those read.
  EXPECT_EQ((*plain)[1].tick, std::nullopt);
  EXPECT_EQ(prepare::ManifestBytes(*plain), today);

  const std::string digest(64, 'a');
  // The columns are shuffled and the unknown one comes first, so the known order of the output
  // below cannot be a mere copy of the input. By line: 1 is the header, 2 and 3 are comments, 4
  // and 5 are rows and 6 is a comment.
  const std::string given =
      "note\ttick\tname\tN\thundreds\ttwo_hundreds\tgroup\n"
      "# the samples\n"
      "#\n"
      "mine\t7\t01.in\t2\t1\t1\tsample\n"
      "\t8\t02.in\t1\t0\t1\t\n"
      "# the end\n";
  std::vector<size_t> lines;
  prepare::ManifestComments comments;
  auto rows = prepare::ParseManifest(given, "m.tsv", &error, prepare::ManifestRules{false, false}, &lines, &comments);
  ASSERT_TRUE(rows) << error;
  ASSERT_EQ(rows->size(), 2u);
  // One line number for each row, counted in the file with its comments. That makes them 4 and 5,
  // not the 2 and 3 that the rows' indexes would suggest.
  EXPECT_EQ(lines, (std::vector<size_t>{4, 5}));
  EXPECT_EQ((*rows)[0].group, "sample");
  EXPECT_EQ((*rows)[0].unknown, (std::vector<std::pair<std::string, std::string>>{{"note", "mine"}}));
  ASSERT_EQ(comments.lines.size(), 3u);
  // A comment's row is the index of the row it stands before. Both opening comments belong before
  // row 0; the closing one has 2, the number of rows, which means after the last.
  EXPECT_EQ(comments.lines[0].row, 0u);
  EXPECT_EQ(comments.lines[1].line, "#");
  EXPECT_EQ(comments.lines[2].row, 2u);
  (*rows)[1].answer = "02.ans";
  (*rows)[1].answer_sha256 = digest;
  (*rows)[1].input_sha256 = digest;
  // Giving the second row an answer adds three columns for both rows. The first row gets three
  // empty fields between sample and mine, and the second has an empty group and an empty note at
  // its end. The unknown column moves behind the known ones, though it was first in the file.
  EXPECT_EQ(prepare::ManifestBytes(*rows, comments),
            "name\tN\thundreds\ttwo_hundreds\ttick\tgroup\tanswer\tanswer_sha256\tinput_sha256\tnote\n"
            "# the samples\n#\n"
            "01.in\t2\t1\t1\t7\tsample\t\t\t\tmine\n"
            "02.in\t1\t0\t1\t8\t\t02.ans\t" +
                digest + "\t" + digest + "\t\n# the end\n");

  // Only a line that begins with # is a comment.
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } refused[] = {
      {"a # after a blank", today + " # late\n", "m.tsv, line 4: not a row of a manifest"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(prepare::ParseManifest(c.bytes, "m.tsv", &error, prepare::ManifestRules{false, false}));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
  // An editor's CR LF ends a comment as it ends a row.
  prepare::ManifestComments windows_comments;
  const auto windows =
      prepare::ParseManifest("name\tN\thundreds\ttwo_hundreds\ttick\r\n# one\r\n01.in\t1\t1\t0\t\r\n", "m.tsv", &error,
                             prepare::ManifestRules{true, false}, nullptr, &windows_comments);
  ASSERT_TRUE(windows) << error;
  // The size is asserted before the first comment is read, since indexing an empty vector is
  // undefined.
  ASSERT_EQ(windows_comments.lines.size(), 1u);
  EXPECT_EQ(windows_comments.lines[0].line, "# one");
}

// The tool writes a manifest anew with the comments of the one it
// replaces, each before the row that followed it, or the first after it
// that is still there, and at the end when none is.
TEST(ManifestBytes, CommentsStayWhereTheyStood) {
  const std::string old = "# top\n" + Manifest({"# about 01", "01.in\t1\t1\t0\t", "02.in\t1\t1\t0\t", "# about 03",
                                                "03.in\t1\t1\t0\t", "# end"});
  std::string error;
  prepare::ManifestComments comments;
  // The rows that were read are dropped and only the comments are kept. ManifestBytes gets these
  // and a new list of rows, so the comments must themselves carry what is needed to tell which old
  // rows came after each.
  ASSERT_TRUE(prepare::ParseManifest(old, "m.tsv", &error, prepare::ManifestRules{false, false}, nullptr, &comments))
      << error;
  // A row with these facts and no tick is written as the name and then 1, 1, 0 and an empty field,
  // the very text of the rows in old.
  const auto row = [](const std::string& name) { return ManifestRow{name, {1, 1, 0}, std::nullopt}; };
  const struct {
    const char* what;
    // In the third case 01.in and 03.in are gone. "# about 01" moves to 02.in, the next old row
    // still there. Nothing old is left after "# about 03", so it goes to the end, behind the new
    // 04.in and before "# end", which keeps the comments in their old order.
    std::vector<ManifestRow> rows;
    std::string bytes;
  } cases[] = {
      {"the same rows", {row("01.in"), row("02.in"), row("03.in")}, old},
      {"a row more, one less",
       {row("01.in"), row("03.in"), row("04.in")},
       "# top\n" +
           Manifest({"# about 01", "01.in\t1\t1\t0\t", "# about 03", "03.in\t1\t1\t0\t", "04.in\t1\t1\t0\t", "# end"})},
      {"the rows they stood before gone",
       {row("02.in"), row("04.in")},
       "# top\n" + Manifest({"# about 01", "02.in\t1\t1\t0\t", "04.in\t1\t1\t0\t", "# about 03", "# end"})},
      {"no rows", {}, "# top\n" + Manifest({"# about 01", "# about 03", "# end"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(prepare::ManifestBytes(c.rows, comments), c.bytes);
  }
  EXPECT_EQ(prepare::ManifestBytes({row("01.in")}), Manifest({"01.in\t1\t1\t0\t"}));  // a manifest of no comments
}

TEST(ParseManifest, AsManyRowsAsASetHasAndNoMore) {
  std::vector<std::string> rows;
  // Each name is a different number, because two equal names would be refused for that and the
  // limit would never be reached.
  for (size_t i = 0; i < prepare::kLargestManifestRows; ++i) rows.push_back(std::to_string(i) + "\t1\t1\t0\t");
  std::string error;
  EXPECT_TRUE(prepare::ParseManifest(Manifest(rows), "m.tsv", &error)) << error;
  rows.push_back("one more\t1\t1\t0\t");
  EXPECT_FALSE(prepare::ParseManifest(Manifest(rows), "m.tsv", &error));
  EXPECT_EQ(error, "m.tsv, line 32769: more rows than the 32767 files a set has at most");
}

TEST(ManifestRow, WrittenAndReadAgainAndCheckedAgainstItsTick) {
  // The facts are taken from the text rendered for tick 12345, so the first row truly agrees with
  // its tick and TickDisagreement has to find nothing.
  const test_file::Facts facts = test_file::FactsOf(test_file::Render(12345));
  for (const ManifestRow& row : {ManifestRow{"case01.txt", facts, 12345u}, ManifestRow{"x", {1, 0, 1}, std::nullopt}}) {
    std::string line = prepare::ManifestLine(row);
    ASSERT_EQ(line.back(), '\n');
    // ManifestLine ends the row with LF and ParseManifestRow is given the row without it, so the
    // line end is taken off first; the ASSERT above makes sure that no other character is lost.
    line.pop_back();
    std::string error;
    const auto read = prepare::ParseManifestRow(line, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->name, row.name);
    EXPECT_EQ(read->facts, row.facts);
    EXPECT_EQ(read->tick, row.tick);
    // Empty means no disagreement. The second row has no tick to be checked against, and that
    // counts as none as well.
    EXPECT_EQ(prepare::TickDisagreement(row), "");
  }
  // The two counts are swapped. They still add up to N, so the sum cannot reveal the mistake and
  // only a comparison with the tick's own facts can.
  const ManifestRow wrong{"01.in", {facts.n, facts.two_hundreds, facts.hundreds}, 12345u};
  // If both counts were equal the swap would change nothing and the row would be right, so there
  // would be no disagreement to expect.
  if (facts.hundreds != facts.two_hundreds) {
    // rfind with position 0 tries the start of the message alone, so a result of 0 means that it
    // begins with this text.
    EXPECT_EQ(prepare::TickDisagreement(wrong).rfind("N, hundreds and two_hundreds are ", 0), 0u);
  }
}

}  // namespace
