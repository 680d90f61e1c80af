/*
 * Turns the text of a recipe into a list of items and loads the files that its manual items name.
 * ReadRecipe reads and decodes the file and passes the text to ParseRecipe, which cleans each
 * line, splits it into words and has ReadItem choose a reader by the first word. The readers of
 * items and keys return an empty string on success or else the reason, to which ParseRecipe adds
 * the file and line. Parsing stops at the first problem, so a caller gets a whole recipe or none.
 * ReadManualFile is a separate step for an item already parsed.
 */
#include "tools/prepare/recipe.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "tools/cli/messages.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/options.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

// The words of a line, and its key=value words by key.
struct Words {
  std::vector<std::string> all;
};

Words SplitWords(std::string_view line) {
  Words words;
  for (size_t at = 0; at < line.size();) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    // The last word has no blank after it; the npos found then is brought down to the end of the
    // line.
    const size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.all.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Whether `text` is whole UTF-8, without the bytes that no text holds.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte, or one from 0xF8 up, gives 0 and is refused.
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The sequence has to end within the text, which keeps the loop below in bounds. 0xC0 and 0xC1
    // could only begin a longer spelling of an ASCII character, and bytes above 0xF4 only code
    // points past U+10FFFF.
    if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2) || (length == 4 && c > 0xF4)) {
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

// `largest` has to fit in 32 bits or the cast would cut the value. limit= goes up to 4294967296,
// which would become 0 here, so it calls DecimalNumber itself.
std::optional<uint32_t> Number(std::string_view text, uint64_t largest) {
  const std::optional<uint64_t> value = DecimalNumber(text, largest);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The count K of random, ticks and find.
std::string ReadCount(const std::string& word, RecipeItem* item) {
  const std::optional<uint32_t> count = Number(word, kLargestTestNumber);
  if (!count || *count == 0) return "the count is a whole number from 1 to 32767: " + word;
  item->count = static_cast<int>(*count);
  return "";
}

// A key=value word: the key and the value, or nothing.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& word) {
  const size_t equals = word.find('=');
  // A word such as "=5" has no key and is no pair. "N=" is one, with an empty value that is left
  // to the value's reader to judge.
  if (equals == std::string::npos || equals == 0) return std::nullopt;
  return std::pair{word.substr(0, equals), word.substr(equals + 1)};
}

// find's condition `value` on `of`, or why it is none.
std::string ReadCondition(TickCondition::Of of, const std::string& value, RecipeItem* item) {
  TickCondition condition{of, TickCondition::Kind::kRange};
  if (value == "even" || value == "odd") {
    condition.kind = value == "even" ? TickCondition::Kind::kEven : TickCondition::Kind::kOdd;
  } else {
    const size_t dots = value.find("..");
    // Without dots substr takes the whole value and high copies low: "7" is the range 7 to 7. In
    // "3..9" the dots are at 1, so high is read from position 3. Equal ends are allowed, falling
    // ones are not.
    const std::optional<uint32_t> low = Number(value.substr(0, dots), 100);
    const std::optional<uint32_t> high = dots == std::string::npos ? low : Number(value.substr(dots + 2), 100);
    if (!low || !high || *low > *high) {
      return "a condition is a count from 0 to 100, a range A..B of them, even or odd: " + value;
    }
    condition.low = *low;
    condition.high = *high;
  }
  // Conditions add up: N= may be given more than once, as in "N=50..99 N=odd", and each one is
  // kept.
  item->search.conditions.push_back(condition);
  return "";
}

// The key=value words of extremes and find, from `first` on.
std::string ReadSearchKeys(const std::vector<std::string>& words, size_t first, RecipeItem* item) {
  const bool find = item->kind == ItemKind::kFind;
  bool from = false;
  bool limit = false;
  for (size_t i = first; i < words.size(); ++i) {
    const auto pair = KeyValue(words[i]);
    const std::string key = pair ? pair->first : words[i];
    const std::string value = pair ? pair->second : "";
    if (pair && key == "from" && !from) {
      const std::optional<uint32_t> tick = Number(value, UINT32_MAX);
      if (!tick) return "from= is a tick from 0 to 4294967295: " + value;
      // ReadItem uses this reader for both extremes and find, so the first tick is put in the item
      // and in its search.
      item->from = *tick;
      item->search.from = *tick;
      from = true;
    } else if (pair && find && key == "limit" && !limit) {
      // The top is the number of all 32-bit ticks, one more than a uint32_t holds, hence the
      // 64-bit value.
      const std::optional<uint64_t> ticks = DecimalNumber(value, uint64_t{UINT32_MAX} + 1);
      if (!ticks || *ticks == 0) return "limit= is a count of ticks from 1 to 4294967296: " + value;
      item->search.limit = *ticks;
      limit = true;
    } else if (pair && find && (key == "N" || key == "hundreds" || key == "two_hundreds")) {
      const TickCondition::Of of = key == "N"          ? TickCondition::Of::kN
                                   : key == "hundreds" ? TickCondition::Of::kHundreds
                                                       : TickCondition::Of::kTwoHundreds;
      if (std::string problem = ReadCondition(of, value, item); !problem.empty()) return problem;
    } else if (key == "from" || key == "limit") {
      return key + "= is given twice";
    } else {
      return std::string("unknown key for ") + (find ? "find" : "extremes") + ": " + words[i];
    }
  }
  if (find && item->search.conditions.empty()) return "find needs a condition: N=, hundreds= or two_hundreds=";
  // The count must be in the item before this call; ReadItem sets it first for both kinds.
  item->search.want = static_cast<size_t>(item->count);
  return "";
}

std::string ReadMake(const std::vector<std::string>& words, RecipeItem* item) {
  // The words are gathered before any value is read, so the keys may come in any order.
  std::map<std::string, std::string> keys;
  for (size_t i = 1; i < words.size(); ++i) {
    const auto pair = KeyValue(words[i]);
    if (!pair) return "make takes key=value words: " + words[i];
    if (pair->first != "hundreds" && pair->first != "two_hundreds" && pair->first != "order" && pair->first != "seed") {
      return "unknown key for make: " + words[i];
    }
    // emplace leaves a key that is already there alone and reports false, which is how a repeat is
    // found.
    if (!keys.emplace(pair->first, pair->second).second) return pair->first + "= is given twice";
  }
  if (keys.count("hundreds") == 0 || keys.count("two_hundreds") == 0) return "make needs hundreds= and two_hundreds=";
  const std::optional<uint32_t> hundreds = Number(keys["hundreds"], 100);
  const std::optional<uint32_t> two_hundreds = Number(keys["two_hundreds"], 100);
  // Each count is at most 100, so the sum can't overflow. 60 and 40 pass with N = 100; 60 and 41,
  // or 0 and 0, are refused.
  if (!hundreds || !two_hundreds || *hundreds + *two_hundreds < 1 || *hundreds + *two_hundreds > 100) {
    return "make's counts give N = hundreds + two_hundreds from 1 to 100";
  }
  item->hundreds = static_cast<int>(*hundreds);
  item->two_hundreds = static_cast<int>(*two_hundreds);
  // order= and seed= are optional; without them the item keeps the values it was created with.
  if (keys.count("order") != 0) {
    const std::optional<MakeOrder> order = MakeOrderNamed(keys["order"]);
    if (!order) return "order= is sorted, reversed or shuffled: " + keys["order"];
    item->order = *order;
  }
  if (keys.count("seed") != 0) {
    const std::optional<uint32_t> seed = Number(keys["seed"], UINT32_MAX);
    if (!seed) return "seed= is a whole number from 0 to 4294967295: " + keys["seed"];
    item->seed = *seed;
  }
  return "";
}

// A recipe's group names are shorter than a manifest takes.
bool IsRecipeGroup(const std::string& name) { return name.size() <= 64 && IsGroupName(name); }

// The item of `words`, or why it is none.
std::string ReadItem(const std::vector<std::string>& words, RecipeItem* item) {
  // There must be at least one word, which ParseRecipe ensures by skipping blank lines. After a
  // failure the item may be half filled, and ParseRecipe drops it.
  const std::string& kind = words[0];
  const size_t operands = words.size() - 1;
  if (kind == "random") {
    item->kind = ItemKind::kRandom;
    if (operands != 1) return "random takes one count K";
    return ReadCount(words[1], item);
  }
  if (kind == "ticks") {
    item->kind = ItemKind::kTicks;
    if (operands != 2) return "ticks takes a first tick T and a count K";
    const std::optional<uint32_t> tick = Number(words[1], UINT32_MAX);
    if (!tick) return "the first tick is a whole number from 0 to 4294967295: " + words[1];
    item->from = *tick;
    return ReadCount(words[2], item);
  }
  if (kind == "extremes") {
    item->kind = ItemKind::kExtremes;
    // The line gives no count for extremes: it is fixed, and set here because ReadSearchKeys
    // copies it into the search.
    item->count = kExtremeCount;
    return ReadSearchKeys(words, 1, item);
  }
  if (kind == "find") {
    item->kind = ItemKind::kFind;
    if (operands == 0) return "find takes a count K and conditions";
    if (std::string problem = ReadCount(words[1], item); !problem.empty()) return problem;
    // Word 1 was the count, so the keys begin at word 2; for extremes they begin at word 1.
    return ReadSearchKeys(words, 2, item);
  }
  if (kind == "make") {
    item->kind = ItemKind::kMake;
    return ReadMake(words, item);
  }
  if (kind == "manual") {
    item->kind = ItemKind::kManual;
    // A path with a blank arrives as several words and is refused here. One with a '#' can't
    // arrive whole either, since ParseRecipe cuts the line there.
    if (operands != 1) return "manual takes one PATH, without blanks";
    item->path = words[1];
    return "";
  }
  return "unknown item: " + kind + " (random, ticks, extremes, find, make, manual or group)";
}

}  // namespace

std::optional<Recipe> ParseRecipe(std::string_view text, const std::string& shown, std::string* error) {
  Recipe recipe;
  // The group in force: it goes to each item up to the next group line, and is empty for items
  // ahead of the first one.
  std::string group;
  std::map<std::string, std::pair<std::string, size_t>> groups;  // by its name in lower case
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // When the last line has no newline, this goes one past the end and stops the loop. A newline
    // at the very end starts no further line.
    start = end + 1;
    ++number;
    const auto fail = [&](const std::string& reason) {
      *error = shown + ":" + std::to_string(number) + ": " + reason;
      return std::nullopt;
    };
    // Blank lines and comments count too, as the number goes up before anything is skipped. The
    // limits are written out in the messages, so a changed constant needs its message changed with
    // it.
    if (number > kLargestRecipeLines) return fail("more than the 10000 lines a recipe has at most");
    // Just the one CR of a CR LF end is taken off; another one ahead of a '#' is refused below as
    // a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsUtf8(line)) return fail("not UTF-8 text");
    // The order matters: a comment has to be UTF-8 like the rest of the line, but control
    // characters in it are let through, as it is gone before they are looked for.
    line = line.substr(0, line.find('#'));
    // Without the cast, bytes of 0x80 and up would be negative where char is signed, and letters
    // outside ASCII would pass for control characters.
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; })) {
      return fail("a control character in the line");
    }
    const std::vector<std::string> words = SplitWords(line).all;
    if (words.empty()) continue;
    RecipeItem item;
    item.line = number;
    // Joined again with single blanks, so neither wide spacing nor a comment counts towards the
    // item's length.
    for (const std::string& word : words) item.text += (item.text.empty() ? "" : " ") + word;
    if (item.text.size() > kLongestItem) return fail("longer than the 400 bytes an item has at most");
    if (words[0] == "group") {
      if (words.size() != 2) return fail("group takes one NAME");
      if (!IsRecipeGroup(words[1])) return fail("a group's name is ASCII letters, digits, - and _: " + words[1]);
      std::string key = words[1];
      std::transform(key.begin(), key.end(), key.begin(), [](char c) { return std::tolower(c); });
      // emplace keeps the first spelling and its line. After "group Small", a later "group Small"
      // goes back to that group, while "group small" is refused.
      const auto [named, added] = groups.emplace(key, std::pair{words[1], number});
      if (!added && named->second.first != words[1]) {
        return fail("the group " + words[1] + " differs only in case from " + named->second.first + " of line " +
                    std::to_string(named->second.second));
      }
      group = words[1];
      continue;
    }
    if (const std::string problem = ReadItem(words, &item); !problem.empty()) return fail(problem);
    item.group = group;
    recipe.items.push_back(std::move(item));
  }
  // Group lines add no item, so a recipe of nothing but groups and comments ends here.
  if (recipe.items.empty()) {
    *error = shown + ": no item: a recipe has at least one line of random, ticks, extremes, find, make or manual";
    return std::nullopt;
  }
  return recipe;
}

RecipeRead ReadRecipe(const std::string& path) {
  RecipeRead read;
  // Status 2 stands unless changed: it is for a recipe that is refused for what it is or holds.
  // The cases that can't get at the file set 1, and a parsed recipe sets 0.
  read.status = 2;
  if (const std::string problem = tool_os::PlantedLinkProblem(path); !problem.empty()) {
    read.error = "the recipe " + path + " " + problem;
    return read;
  }
  // The real limit is on the text that EditorText returns, so the raw file may be about twice as
  // long here, and the text is measured again below.
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, 2 * kLargestRecipeBytes + 2);
  switch (file.outcome) {
    case tool_os::ReadOutcome::kRead:
      break;
    case tool_os::ReadOutcome::kNotRegular:
      read.error = "cannot read the recipe " + path + ": it is not a regular file";
      return read;
    case tool_os::ReadOutcome::kTooBig:
      read.error = path + " is too big for a recipe: more than " + std::to_string(kLargestRecipeBytes) + " bytes";
      return read;
    case tool_os::ReadOutcome::kMissing:
      read.error = "cannot read the recipe " + path + ": there is no such file";
      read.status = 1;
      return read;
    case tool_os::ReadOutcome::kInUse:
      read.error = "cannot read the recipe " + path + ": it is in use by another program";
      read.status = 1;
      return read;
    case tool_os::ReadOutcome::kFailed:
      read.error = "cannot read the recipe " + path + ": " + file.reason;
      read.status = 1;
      return read;
  }
  const std::optional<std::string> text = EditorText(file.bytes, path, &read.error);
  if (!text) return read;
  if (text->size() > kLargestRecipeBytes) {
    read.error = path + " is too big for a recipe: more than " + std::to_string(kLargestRecipeBytes) + " bytes";
    return read;
  }
  read.recipe = ParseRecipe(*text, path, &read.error);
  read.status = read.recipe ? 0 : 2;
  return read;
}

std::optional<std::string> ReadManualFile(const std::string& recipe_path, const RecipeItem& item, bool* rewritten,
                                          std::string* error) {
  // The item's path is taken from the recipe's folder, not the working folder: "a.inp" in
  // "sets/r.txt" is looked for in "sets". A recipe path without a folder leaves the item's path as
  // it is.
  const std::string folder = tool_os::PathText(tool_os::FsPath(recipe_path).parent_path());
  const std::string path = folder.empty() ? item.path : tool_os::JoinPath(folder, item.path);
  const std::string where = recipe_path + ":" + std::to_string(item.line) + ": " + path;
  // Checked ahead of the read, so a path with such a problem is reported and its content is not
  // read here.
  if (const std::string problem = tool_os::PlantedLinkProblem(path); !problem.empty()) {
    *error = where + " " + problem;
    return std::nullopt;
  }
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, kLargestManualBytes);
  switch (file.outcome) {
    case tool_os::ReadOutcome::kRead:
      break;
    case tool_os::ReadOutcome::kMissing:
      *error = where + ": there is no such file";
      return std::nullopt;
    case tool_os::ReadOutcome::kNotRegular:
      *error = where + ": it is not a regular file";
      return std::nullopt;
    case tool_os::ReadOutcome::kTooBig:
      *error = where + ": more than the 65536 bytes a hand-made file has at most";
      return std::nullopt;
    case tool_os::ReadOutcome::kInUse:
    // Both outcomes share one message, and a reason is added only if there is one.
    case tool_os::ReadOutcome::kFailed:
      *error = where + ": it cannot be read" + (file.reason.empty() ? "" : ": " + file.reason);
      return std::nullopt;
  }
  std::string problem;
  // What comes back may differ from the file's own bytes. `*rewritten` tells the caller so, and is
  // set only when bytes are returned; after a failure it is left untouched.
  std::optional<std::string> bytes = TestInFormat(file.bytes, &problem);
  if (!bytes) {
    *error = where + " is not a valid test: " + tool_cli::Escaped(problem, false);
    return std::nullopt;
  }
  *rewritten = *bytes != file.bytes;
  return bytes;
}

}  // namespace prepare
