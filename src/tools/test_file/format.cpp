/*
 * Checks a test file byte by byte and, for one that passes, counts its weights. Check hands one
 * Reader by reference through the count, the line end and the weights, so each step starts where
 * the last one stopped, and the first error ends the check. Problem puts that error into words.
 * FactsOf does no checking of its own and relies on Check having passed the same bytes.
 */
#include <cstdio>

#include "tools/test_file/test_file.h"

namespace test_file {
namespace {

constexpr int kEnd = -1;

// Reads byte by byte, keeping the position of the next byte.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // The cast keeps a byte of 0xFF at 255; as a signed char it would be -1 and look like kEnd.
  int Peek() const { return offset_ < bytes_.size() ? static_cast<unsigned char>(bytes_[offset_]) : kEnd; }

  int Next() {
    const int byte = Peek();
    if (byte == kEnd) return kEnd;
    ++offset_;
    ++column_;
    // An LF still belongs to the line it ends; the position moves to the next line once it is
    // read.
    if (byte == '\n') {
      ++line_;
      column_ = 1;
    }
    return byte;
  }

  // The position is that of the next unread byte, so callers peek at a bad byte and report it
  // before reading it.
  FormatError Error(const std::string& expected, const std::string& found) const {
    return FormatError{offset_, line_, column_, "expected " + expected + ", found " + found};
  }

 private:
  std::string_view bytes_;
  uint64_t offset_ = 0;
  uint64_t line_ = 1;
  uint64_t column_ = 1;
};

std::string Describe(int byte) {
  switch (byte) {
    case kEnd:
      return "the end of the file";
    case '\r':
      return "CR";
    case '\n':
      return "LF";
    case ' ':
      return "a space";
    case '\t':
      return "a tab";
    default:
      break;
  }
  if (byte > 32 && byte < 127) return std::string("'") + static_cast<char>(byte) + "'";
  char text[16];
  std::snprintf(text, sizeof(text), "byte 0x%02X", byte);
  return text;
}

bool IsDigit(int byte) { return byte >= '0' && byte <= '9'; }

std::optional<FormatError> CheckCount(Reader& reader, int* count) {
  // A copy of the reader keeps the position of the first digit, so that an error about the whole
  // number points at its start and not behind it.
  const Reader start = reader;
  std::string digits;
  while (IsDigit(reader.Peek()) && digits.size() <= 3) digits += static_cast<char>(reader.Next());
  if (digits.empty()) return start.Error("the count from 1 to 100", Describe(reader.Peek()));
  // A lone "0" passes here and is refused by the range below.
  if (digits[0] == '0' && digits.size() > 1) {
    return start.Error("the count from 1 to 100 without a leading zero", "'0'");
  }
  // Up to four digits are read: the fourth proves the number too long, and the conversion below
  // gets at most three, so it can't overflow.
  if (digits.size() > 3) return start.Error("a count from 1 to 100", "more than three digits");
  const int value = std::stoi(digits);
  if (value < 1 || value > 100) return start.Error("a count from 1 to 100", digits);
  *count = value;
  return std::nullopt;
}

std::optional<FormatError> CheckLineEnd(Reader& reader) {
  if (reader.Peek() != '\r') {
    return reader.Error("CR LF after the count", Describe(reader.Peek()));
  }
  reader.Next();
  if (reader.Peek() != '\n') return reader.Error("LF after CR", Describe(reader.Peek()));
  reader.Next();
  return std::nullopt;
}

std::optional<FormatError> CheckWeight(Reader& reader, int index, int count) {
  // Named only for an error: a file of a hundred weights is checked in the
  // time it takes to read it.
  const auto which = [index, count] { return "weight " + std::to_string(index) + " of " + std::to_string(count); };
  const int first = reader.Peek();
  if (first != '1' && first != '2') return reader.Error(which() + " (100 or 200)", Describe(first));
  reader.Next();
  for (int zero = 0; zero < 2; ++zero) {
    if (reader.Peek() != '0') {
      return reader.Error(which() + " to be 100 or 200", Describe(reader.Peek()));
    }
    reader.Next();
  }
  if (reader.Peek() != ' ') {
    return reader.Error("one space after " + which(), Describe(reader.Peek()));
  }
  reader.Next();
  return std::nullopt;
}

}  // namespace

std::optional<FormatError> Check(std::string_view bytes) {
  Reader reader(bytes);
  int count = 0;
  if (auto error = CheckCount(reader, &count)) return error;
  if (auto error = CheckLineEnd(reader)) return error;
  for (int i = 1; i <= count; ++i) {
    if (auto error = CheckWeight(reader, i, count)) return error;
  }
  if (reader.Peek() != kEnd) {
    const std::string weights = count == 1 ? " weight" : " weights";
    return reader.Error("the end of the file after " + std::to_string(count) + weights, Describe(reader.Peek()));
  }
  return std::nullopt;
}

std::string Problem(std::string_view bytes) {
  const std::optional<FormatError> error = Check(bytes);
  if (!error) return "";
  return "byte offset " + std::to_string(error->offset) + " (line " + std::to_string(error->line) + ", column " +
         std::to_string(error->column) + "): " + error->message;
}

Facts FactsOf(std::string_view bytes) {
  Facts facts;
  // The line end must be there: without it line_end is npos, and the start of the loop below would
  // wrap round to 1.
  const size_t line_end = bytes.find("\r\n");
  facts.n = std::stoi(std::string(bytes.substr(0, line_end)));
  // Each weight is 4 bytes, "100 " or "200 ".
  for (size_t at = line_end + 2; at + 4 <= bytes.size(); at += 4) {
    // The first digit alone tells the weights apart. In "2\r\n100 200 " line_end is 1, so the loop
    // looks at offsets 3 and 7 and stops at 11, the size.
    if (bytes[at] == '1') {
      ++facts.hundreds;
    } else {
      ++facts.two_hundreds;
    }
  }
  return facts;
}

}  // namespace test_file
