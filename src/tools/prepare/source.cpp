/*
 * Turns a source line, a tick or a person's loosely laid out test file into the exact bytes of a
 * test file, and writes the source lines that describe such files. FileOfRow hands a manifest row
 * to FileOfSource, which picks the reader by prefix. Everything but a tick ends as a list of
 * booleans, true for 200, that FileOfWeights writes, so one place fixes their layout. The writers
 * of source lines and FileOfSource share one syntax and have to change together. An empty optional
 * means no file, and *error then says why, unless a row simply had nothing to rebuild from.
 */
#include "tools/prepare/source.h"

#include <algorithm>
#include <vector>

#include "generator/random/random.h"
#include "tools/prepare/options.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

// Positions here are the values of MakeOrder: both lookups below cast between the index and the
// enum, so the two must keep the same order.
constexpr const char* kOrderNames[] = {"sorted", "reversed", "shuffled"};
constexpr char kHex[] = "0123456789ABCDEF";

// Each weight is followed by a space, the last one too, and no line end closes the file: false,
// true gives "2\r\n100 200 ". BitsSource relies on this fixed step of four bytes.
std::string FileOfWeights(const std::vector<bool>& two_hundred) {
  std::string file = std::to_string(two_hundred.size()) + "\r\n";
  for (const bool heavy : two_hundred) file += heavy ? "200 " : "100 ";
  return file;
}

// The words of `text` split at `separator`.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  // Empty parts are kept, so "1,2,sorted," has four parts and empty text has one.
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<std::string> FileOfMake(std::string_view fields, std::string* error) {
  const std::vector<std::string_view> parts = Split(fields, ',');
  if (parts.size() == 4) {
    const std::optional<uint64_t> hundreds = DecimalNumber(parts[0], 100);
    const std::optional<uint64_t> two_hundreds = DecimalNumber(parts[1], 100);
    const std::optional<MakeOrder> order = MakeOrderNamed(parts[2]);
    const std::optional<uint64_t> seed = DecimalNumber(parts[3], UINT32_MAX);
    // Either count may be zero but not both, which MadeFile's shuffle needs. Each is at most 100,
    // so the sum cannot overflow.
    if (hundreds && two_hundreds && order && seed && *hundreds + *two_hundreds >= 1 &&
        *hundreds + *two_hundreds <= 100) {
      return MadeFile(static_cast<int>(*hundreds), static_cast<int>(*two_hundreds), *order,
                      static_cast<uint32_t>(*seed));
    }
  }
  *error = "make: is not make:A,B,ORDER,SEED (A + B from 1 to 100, ORDER sorted, reversed or shuffled)";
  return std::nullopt;
}

// Each digit holds four weights, highest bit first, a set bit meaning 200. 5:A8 is 1010 1000: 200,
// 100, 200, 100, 200, then three unused bits.
std::optional<std::string> FileOfBits(std::string_view fields, std::string* error) {
  const size_t colon = fields.find(':');
  const std::optional<uint64_t> n = DecimalNumber(fields.substr(0, colon), 100);
  // Without a colon the digits are empty, and the length test below refuses them, since N of 1 or
  // more needs at least one.
  const std::string_view hex = colon == std::string_view::npos ? std::string_view() : fields.substr(colon + 1);
  *error = "bits: is not bits:N:HEX (N from 1 to 100, ceil(N / 4) digits 0-9A-F, unused low bits zero)";
  if (!n || *n == 0 || hex.size() != (*n + 3) / 4 || hex.find_first_not_of(kHex) != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<bool> weights;
  for (size_t i = 0; i < hex.size() * 4; ++i) {
    const int digit = static_cast<int>(std::string_view(kHex).find(hex[i / 4]));
    const bool set = (digit >> (3 - i % 4) & 1) != 0;
    // A set bit past N is refused, so a list of weights has only one spelling of its digits: 5:A4
    // fails at i = 5.
    if (i >= *n && set) return std::nullopt;
    if (i < *n) weights.push_back(set);
  }
  // The message was set ahead for both failing returns; FileOfRow takes any text left in it for a
  // failure.
  error->clear();
  return FileOfWeights(weights);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A word of a person's test file and where it starts.
struct Word {
  // A view into the text given to Words, which must outlive the word.
  std::string_view text;
  size_t line;
  size_t column;
};

// The words of `text`, or nothing with `*error` at a CR without its LF.
std::optional<std::vector<Word>> Words(std::string_view text, std::string* error) {
  std::vector<Word> words;
  size_t line = 1;
  size_t line_start = 0;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    // Tested before IsBlank, which would otherwise skip a lone CR as a blank. The CR of a CR LF
    // pair falls through and is skipped there.
    if (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) {
      *error = "line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1) +
               ": a CR without an LF after it";
      return std::nullopt;
    }
    if (c == '\n') {
      ++line;
      line_start = ++at;
      continue;
    }
    if (IsBlank(c)) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    // Columns count bytes from 1, a tab being one.
    words.push_back(Word{text.substr(at, end - at), line, at - line_start + 1});
    at = end;
  }
  return words;
}

std::string Where(const Word& word) {
  return "line " + std::to_string(word.line) + ", column " + std::to_string(word.column) + ": ";
}

std::string Shown(std::string_view word) {
  return word.size() > 24 ? std::string(word.substr(0, 24)) + "..." : std::string(word);
}

}  // namespace

std::optional<MakeOrder> MakeOrderNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kOrderNames); ++i) {
    if (name == kOrderNames[i]) return static_cast<MakeOrder>(i);
  }
  return std::nullopt;
}

const char* MakeOrderName(MakeOrder order) { return kOrderNames[static_cast<size_t>(order)]; }

// A shuffle needs at least one weight, as size() - 1 would wrap on an empty list. It also resets
// and reseeds the random source outside this function.
std::string MadeFile(int hundreds, int two_hundreds, MakeOrder order, uint32_t seed) {
  std::vector<bool> weights(static_cast<size_t>(hundreds), false);
  weights.resize(static_cast<size_t>(hundreds + two_hundreds), true);
  if (order == MakeOrder::kReversed) std::reverse(weights.begin(), weights.end());
  if (order == MakeOrder::kShuffled) {
    // The source as a process of the generator starts it, seeded once.
    ResetRandomSource();
    Seed = seed;
    // Swaps from the last place down, one draw for each. Another order or number of draws would
    // give other bytes for make: sources already on record.
    for (size_t i = weights.size() - 1; i >= 1; --i) {
      const auto j = static_cast<size_t>(Draw(static_cast<int32_t>(i + 1)));
      // A plain bool copies the value; auto would hold a reference into the vector<bool> and
      // change with the next line.
      const bool held = weights[i];
      weights[i] = weights[j];
      weights[j] = held;
    }
  }
  return FileOfWeights(weights);
}

std::string TickSource(uint32_t tick) { return "tick:" + std::to_string(tick); }

std::string MakeSource(int hundreds, int two_hundreds, MakeOrder order, uint32_t seed) {
  return "make:" + std::to_string(hundreds) + "," + std::to_string(two_hundreds) + "," + MakeOrderName(order) + "," +
         std::to_string(seed);
}

// `bytes` must be a valid file in FileOfWeights' layout: the weights are found by position,
// unchecked.
std::string BitsSource(std::string_view bytes) {
  const test_file::Facts facts = test_file::FactsOf(bytes);
  const size_t first = bytes.find('\n') + 1;
  std::string hex((static_cast<size_t>(facts.n) + 3) / 4, '0');
  for (size_t i = 0; i < static_cast<size_t>(facts.n); ++i) {
    if (bytes[first + 4 * i] != '2') continue;
    const auto digit = static_cast<size_t>(std::string_view(kHex).find(hex[i / 4]));
    // Adds one bit to the digit so far: for 200, 100, 200, 100, 200 the first digit goes 0, 8, A
    // and the second becomes 8.
    hex[i / 4] = kHex[digit | size_t{1} << (3 - i % 4)];
  }
  return "bits:" + std::to_string(facts.n) + ":" + hex;
}

// A source that is not empty wins, and `tick` is then ignored. With neither, the result is empty
// and so is *error.
std::optional<std::string> FileOfSource(const std::string& source, std::optional<uint32_t> tick, std::string* error) {
  error->clear();
  const std::string_view text = source;
  if (text.empty()) {
    if (tick) return test_file::Render(*tick);
    return std::nullopt;
  }
  if (text.substr(0, 5) == "tick:") {
    const std::optional<uint64_t> value = DecimalNumber(text.substr(5), UINT32_MAX);
    if (value) return test_file::Render(static_cast<uint32_t>(*value));
    *error = "tick: is not tick:T (T from 0 to 4294967295)";
    return std::nullopt;
  }
  if (text.substr(0, 5) == "make:") return FileOfMake(text.substr(5), error);
  if (text.substr(0, 5) == "bits:") return FileOfBits(text.substr(5), error);
  *error = "is none of tick:T, make:A,B,ORDER,SEED and bits:N:HEX";
  return std::nullopt;
}

// RowMatchesFile falls back to comparing counts whenever this returns nothing, message or not.
std::optional<std::string> FileOfRow(const ManifestRow& row, std::string* error) {
  std::optional<std::string> file = FileOfSource(row.source, row.tick, error);
  if (!error->empty()) *error = "the source " + row.source + " " + *error;
  return file;
}

std::optional<std::string> TestInFormat(std::string_view text, std::string* error) {
  // The byte order mark goes first, so it neither joins the count's word nor shifts the columns in
  // messages.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::optional<std::vector<Word>> words = Words(text, error);
  if (!words) return std::nullopt;
  if (words->empty()) {
    *error = "line 1, column 1: no count, the file holds no number";
    return std::nullopt;
  }
  const Word& count = words->front();
  // Refusing a leading 0 rules out both "007" and a count of zero.
  const std::optional<uint64_t> n = count.text.substr(0, 1) == "0" ? std::nullopt : DecimalNumber(count.text, 100);
  if (!n) {
    *error = Where(count) + "the count is a number from 1 to 100, without sign or leading zero: " + Shown(count.text);
    return std::nullopt;
  }
  std::vector<bool> weights;
  for (size_t i = 1; i < words->size(); ++i) {
    const Word& word = (*words)[i];
    // Word 0 is the count, so i is also the weight's number. The surplus test comes first: after a
    // count of 2, a third weight is reported as one too many, whatever it says.
    if (i > *n) {
      *error = Where(word) + "more weights than the count " + std::to_string(*n) + ": " + Shown(word.text);
      return std::nullopt;
    }
    if (word.text != "100" && word.text != "200") {
      *error = Where(word) + "weight " + std::to_string(i) + " is 100 or 200: " + Shown(word.text);
      return std::nullopt;
    }
    weights.push_back(word.text == "200");
  }
  if (weights.size() < *n) {
    // With no weights at all this is the count itself.
    const Word& last = words->back();
    *error = Where(last) + "the file ends after " + std::to_string(weights.size()) + " of the " + std::to_string(*n) +
             " weights its count gives";
    return std::nullopt;
  }
  // The person's line breaks and spacing are dropped: "2\n100\n200\n" becomes "2\r\n100 200 ".
  return FileOfWeights(weights);
}

}  // namespace prepare
