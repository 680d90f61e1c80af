// A recipe: the file that describes a whole test set, one item a line, in
// the order of the set's numbers. Its grammar is in tervalo-prepare(1).
#ifndef TERVALO_TOOLS_PREPARE_RECIPE_H_
#define TERVALO_TOOLS_PREPARE_RECIPE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/prepare/source.h"
#include "tools/prepare/tick_search.h"

namespace prepare {

// Lines a recipe has at most, the bytes it takes at most (as UTF-16,
// twice that), and the bytes of a hand-made file at most.
constexpr size_t kLargestRecipeLines = 10000;
constexpr size_t kLargestRecipeBytes = 1024 * 1024;
constexpr size_t kLargestManualBytes = 64 * 1024;
// The longest item, normalised: what a manifest row has room for.
constexpr size_t kLongestItem = 400;

enum class ItemKind { kRandom, kTicks, kExtremes, kFind, kMake, kManual };

struct RecipeItem {
  ItemKind kind = ItemKind::kRandom;
  size_t line = 0;    // from 1
  std::string text;   // the line normalised: no comment, one space between words
  std::string group;  // the group it is in, or empty
  int count = 1;      // the files it gives: K of random, ticks and find; 3 of extremes; else 1
  uint32_t from = 0;  // the first tick of ticks, extremes and find
  TickSearch search;  // find's conditions and limit
  int hundreds = 0;   // make
  int two_hundreds = 0;
  MakeOrder order = MakeOrder::kSorted;
  uint32_t seed = 0;
  std::string path;  // manual, as written, relative to the recipe's folder
};

struct Recipe {
  std::vector<RecipeItem> items;
};

// The recipe `text` (UTF-8, without a byte-order mark), read from `shown`,
// or nothing with `*error` "shown:LINE: reason" for the first line that
// cannot be read, or "shown: no item" for a recipe without one.
std::optional<Recipe> ParseRecipe(std::string_view text, const std::string& shown, std::string* error);

struct RecipeRead {
  std::optional<Recipe> recipe;
  std::string error;
  int status = 0;  // with no recipe: 1 when it cannot be read, 2 when a line is wrong or it is no regular file
};

// The recipe at `path`, a regular file read with a bound, not through a
// link planted in a shared folder; UTF-8, or as a Windows editor saves
// text: with a byte-order mark, as UTF-16 with its mark.
RecipeRead ReadRecipe(const std::string& path);

// The file of the manual item `item` of the recipe at `recipe_path`: the
// bytes in the generator's format, and with `*rewritten` whether the file
// held other bytes; or nothing with `*error` naming the recipe's line, the
// file and what is wrong.
std::optional<std::string> ReadManualFile(const std::string& recipe_path, const RecipeItem& item, bool* rewritten,
                                          std::string* error);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_RECIPE_H_
