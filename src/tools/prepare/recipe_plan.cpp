// The plan of a recipe's set: the files of every item but random, made
// here in recipe order and kept distinct; the numbers, in recipe order;
// and what the record of an earlier run of the recipe lets stay.
#include <algorithm>
#include <functional>
#include <iostream>
#include <unordered_map>

#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/console.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/journal.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/prepare/plan.h"
#include "tools/prepare/recipe.h"
#include "tools/prepare/record.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

using tool_cli::Error;

// A file made before the batch.
struct Fixed {
  std::string bytes;
  std::optional<uint32_t> tick;
  std::string source;
  std::string rewritten_from{};  // a hand-made file's path, when it held other bytes
};

Producer* Add(Plan* plan, std::unique_ptr<Producer> producer) {
  plan->producers.push_back(std::move(producer));
  return plan->producers.back().get();
}

// Ticks an extreme case is searched for at most, as --extremes searches.
constexpr uint32_t kExtremeSearchLimit = 10000000;

// The files of the items other than random, each distinct from those made
// before it.
class FixedFiles {
 public:
  explicit FixedFiles(const Options& options) : options_(options) {}

  // The files of `item` into `*files`: 0, or the status, its reason said.
  int Make(const RecipeItem& item, std::vector<Fixed>* files);

 private:
  int Ticks(const RecipeItem& item, std::vector<Fixed>* files);
  int Extremes(const RecipeItem& item, std::vector<Fixed>* files);
  int Find(const RecipeItem& item, std::vector<Fixed>* files);
  int Constructed(const RecipeItem& item, std::vector<Fixed>* files);
  // Whether `file` repeats none of the files made; if so, it is made.
  bool Take(const RecipeItem& item, Fixed file, std::vector<Fixed>* files) {
    if (!holders_.emplace(file.bytes, &item).second) return false;
    files->push_back(std::move(file));
    return true;
  }
  std::string Where(const RecipeItem& item) const {
    return options_.recipe + ":" + std::to_string(item.line) + ": " + item.text + ": ";
  }

  const Options& options_;
  std::unordered_map<std::string, const RecipeItem*> holders_;
};

int FixedFiles::Make(const RecipeItem& item, std::vector<Fixed>* files) {
  switch (item.kind) {
    case ItemKind::kRandom:
      return 0;
    case ItemKind::kTicks:
      return Ticks(item, files);
    case ItemKind::kExtremes:
      return Extremes(item, files);
    case ItemKind::kFind:
      return Find(item, files);
    case ItemKind::kMake:
    case ItemKind::kManual:
      break;
  }
  return Constructed(item, files);
}

int FixedFiles::Ticks(const RecipeItem& item, std::vector<Fixed>* files) {
  const size_t wanted = files->size() + static_cast<size_t>(item.count);
  for (uint64_t tick = item.from; files->size() < wanted; ++tick) {
    if (tick > UINT32_MAX) {
      Error(Where(item) + "the ticks end at 4294967295 before it has its files; nothing was made");
      return 1;
    }
    const auto t = static_cast<uint32_t>(tick);
    Take(item, Fixed{test_file::Render(t), t, TickSource(t)}, files);
  }
  return 0;
}

int FixedFiles::Extremes(const RecipeItem& item, std::vector<Fixed>* files) {
  static const struct {
    const char* what;
    bool (*is)(const std::string& bytes);
    bool one_file;  // only one file is the case
  } kCases[] = {
      {"N = 1 with weight 100", [](const std::string& b) { return b == "1\r\n100 "; }, true},
      {"N = 1 with weight 200", [](const std::string& b) { return b == "1\r\n200 "; }, true},
      {"N = 100", [](const std::string& b) { return b.compare(0, 5, "100\r\n") == 0; }, false},
  };
  for (const auto& extreme : kCases) {
    bool found = false;
    for (uint64_t tick = item.from; !found && tick <= UINT32_MAX && tick - item.from < kExtremeSearchLimit; ++tick) {
      const auto t = static_cast<uint32_t>(tick);
      std::string bytes = test_file::Render(t);
      if (!extreme.is(bytes)) continue;
      if (const auto held = holders_.find(bytes); held != holders_.end() && extreme.one_file) {
        // The one file of that case is in the set already.
        if (!options_.quiet) Error(Where(item) + held->second->text + " already gives " + extreme.what + "; left out");
        found = true;
        break;
      }
      found = Take(item, Fixed{std::move(bytes), t, TickSource(t)}, files);
    }
    if (!found) {
      Error(Where(item) + "no tick within " + std::to_string(kExtremeSearchLimit) + " of " + std::to_string(item.from) +
            " gives " + extreme.what + "; nothing was made");
      return 1;
    }
  }
  return 0;
}

int FixedFiles::Find(const RecipeItem& item, std::vector<Fixed>* files) {
  const bool shows = !options_.quiet && tool_os::StandardErrorIsTerminal();
  const auto accept = [&](uint32_t tick) {
    return Take(item, Fixed{test_file::Render(tick), tick, TickSource(tick)}, files);
  };
  const auto interrupted = [] { return tool_os::InterruptSignal() != 0; };
  // Blanks cover the line at the end: no terminal codes.
  size_t shown = 0;
  const auto progress = [&](uint64_t searched) {
    const std::string line = "line " + std::to_string(item.line) + ": " + std::to_string(searched) + " ticks searched";
    shown = line.size();
    std::cerr << '\r' << line << std::flush;
  };
  const TickSearchResult result =
      FindTicks(item.search, accept, interrupted, shows ? progress : std::function<void(uint64_t)>());
  if (shown > 0) std::cerr << '\r' << std::string(shown, ' ') << '\r' << std::flush;
  if (result.interrupted) {
    Error("interrupted in the search of " + options_.recipe + ":" + std::to_string(item.line) + "; nothing was made");
    return 128 + tool_os::InterruptSignal();
  }
  if (result.ticks.size() < item.search.want) {
    Error(Where(item) + "met its limit of " + std::to_string(result.searched) + " ticks with " +
          std::to_string(result.ticks.size()) + " of its " + std::to_string(item.search.want) +
          " files; nothing was made (a make item builds a file of any counts)");
    return 1;
  }
  return 0;
}

int FixedFiles::Constructed(const RecipeItem& item, std::vector<Fixed>* files) {
  Fixed file;
  if (item.kind == ItemKind::kMake) {
    file.bytes = MadeFile(item.hundreds, item.two_hundreds, item.order, item.seed);
    file.source = MakeSource(item.hundreds, item.two_hundreds, item.order, item.seed);
  } else {
    bool rewritten = false;
    std::string reason;
    std::optional<std::string> bytes = ReadManualFile(options_.recipe, item, &rewritten, &reason);
    if (!bytes) {
      Error(reason + "; nothing was made");
      return 2;
    }
    file.bytes = std::move(*bytes);
    file.source = BitsSource(file.bytes);
    if (rewritten) file.rewritten_from = item.path;
  }
  if (const auto held = holders_.find(file.bytes); held != holders_.end()) {
    Error(options_.recipe + ":" + std::to_string(item.line) + ": " + item.text + " gives the file that line " +
          std::to_string(held->second->line) + ", " + held->second->text + ", gives: the files of a set are " +
          "distinct; nothing was made");
    return 2;
  }
  Take(item, std::move(file), files);
  return 0;
}

// For each of `fresh`, the index of the one of `old` it is matched to, or
// -1: the longest common subsequence, as a diff matches lines, after the
// common start and end; a middle too long for that is taken as changed.
std::vector<long> Matched(const std::vector<std::string>& fresh, const std::vector<std::string>& old) {
  std::vector<long> match(fresh.size(), -1);
  size_t start = 0;
  while (start < fresh.size() && start < old.size() && fresh[start] == old[start]) {
    match[start] = static_cast<long>(start);
    ++start;
  }
  size_t fresh_end = fresh.size();
  size_t old_end = old.size();
  while (fresh_end > start && old_end > start && fresh[fresh_end - 1] == old[old_end - 1]) {
    match[--fresh_end] = static_cast<long>(--old_end);
  }
  const size_t n = fresh_end - start;
  const size_t m = old_end - start;
  if (n == 0 || m == 0 || n * m > 4000000) return match;
  std::vector<uint16_t> length((n + 1) * (m + 1), 0);
  const auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      length[at(i, j)] = fresh[start + i] == old[start + j] ? static_cast<uint16_t>(length[at(i + 1, j + 1)] + 1)
                                                            : std::max(length[at(i + 1, j)], length[at(i, j + 1)]);
    }
  }
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (fresh[start + i] == old[start + j]) {
      match[start + i++] = static_cast<long>(start + j++);
    } else if (length[at(i + 1, j)] >= length[at(i, j + 1)]) {
      ++i;
    } else {
      ++j;
    }
  }
  return match;
}

// The record of an earlier run of the recipe: the manifest's rows, and the
// width of their numbers.
struct Earlier {
  std::vector<ManifestRow> rows;
  std::unordered_map<std::string, size_t> by_name;  // by name's key
};

// The rows that a killed run kept for this manifest in the folder's journal
// join the manifest's, a later row for a name in place of the earlier: the
// batch places them in the manifest before it makes anything, so that the
// files that run placed are kept as on record, not taken for a stranger's.
void JoinKilledRunsRows(const Options& options, const NameKeys& keys, Earlier* earlier) {
  std::string ignored;
  const std::optional<JournalLines> journal = ReadJournal(tool_os::JoinPath(options.folder, kJournalName), &ignored);
  if (!journal || options.manifest.empty() || journal->manifest != tool_os::AbsolutePath(options.manifest)) return;
  for (const ManifestRow& row : journal->rows) {
    const auto [at, added] = earlier->by_name.emplace(keys.Key(row.name), earlier->rows.size());
    if (added) {
      earlier->rows.push_back(row);
    } else {
      earlier->rows[at->second] = row;
    }
  }
  // In the order of their numbers, as the manifest's own, for the lines'
  // match.
  const auto number = [&options](const ManifestRow& row) {
    int digits = 0;
    const std::optional<int> n = NumberInName(options.pattern, row.name, &digits);
    return n ? *n : 0;
  };
  std::stable_sort(earlier->rows.begin(), earlier->rows.end(),
                   [&number](const ManifestRow& a, const ManifestRow& b) { return number(a) < number(b); });
  earlier->by_name.clear();
  for (size_t i = 0; i < earlier->rows.size(); ++i) earlier->by_name.emplace(keys.Key(earlier->rows[i].name), i);
}

Earlier ReadEarlier(const Options& options, const NameKeys& keys) {
  Earlier earlier;
  ManifestRead manifest = ReadManifest(options.manifest, RulesFor(options.folder));
  if (manifest.rows) earlier.rows = std::move(*manifest.rows);
  for (size_t i = 0; i < earlier.rows.size(); ++i) earlier.by_name.emplace(keys.Key(earlier.rows[i].name), i);
  JoinKilledRunsRows(options, keys, &earlier);
  return earlier;
}

// The width of the numbers of the set's names: the record's, which a run
// again keeps, or that of `largest`.
int WidthOf(const Options& options, const Earlier& earlier, int largest) {
  std::optional<int> width;
  if (PatternDigits(options.pattern) == 0) {
    for (const ManifestRow& row : earlier.rows) {
      int digits = 0;
      if (NumberInName(options.pattern, row.name, &digits) && (!width || digits < *width)) width = digits;
    }
  }
  return width ? *width : PatternWidth(options.pattern, largest);
}

bool IsRandomItem(const std::string& item) { return item.rfind("random ", 0) == 0; }

// A random slot whose file in the folder is not the one its unchanged row
// records would have it made again: only with --force. 0, or 1 with the
// reason said, naming the item's line.
int CheckRandomSlot(const Options& options, const RecipeItem& item, Slot* slot,
                    const std::optional<std::string>& expected) {
  const std::string path = tool_os::JoinPath(options.folder, slot->name);
  if (tool_os::KindOf(path) == tool_os::FileKind::kMissing) return 0;
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, test_file::kLargestSize);
  if (expected && file.outcome == tool_os::ReadOutcome::kRead && file.bytes == *expected) return 0;
  if (options.force) {
    slot->may_replace = true;
    return 0;
  }
  Error(options.recipe + ":" + std::to_string(item.line) + ": " + item.text + ": its files are made again (" +
        (expected ? path + " is not the file on record" : "its line is new or changed, or its numbers moved") +
        ") and would replace " + path + "; nothing was changed (--force makes them again)");
  return 1;
}

// Whether the file of a fixed slot may be replaced without --force: the
// record says that an item other than random made it, as it is.
bool Rebuildable(const Earlier& earlier, const NameKeys& keys, const Options& options, const Slot& slot) {
  const auto found = earlier.by_name.find(keys.Key(slot.name));
  if (found == earlier.by_name.end()) return false;
  const ManifestRow& row = earlier.rows[found->second];
  return !row.item.empty() && !IsRandomItem(row.item) && RowMatchesFile(row, options.folder) == RowCheck::kMatches;
}

// The files of every item but random into `*fixed`, an entry for each
// item, and the count of the set's files into `*total`: 0, or the status,
// its reason said.
int MakeFixedFiles(const Options& options, const std::vector<RecipeItem>& items, std::vector<std::vector<Fixed>>* fixed,
                   int* total) {
  FixedFiles maker(options);
  fixed->resize(items.size());
  *total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (const int status = maker.Make(items[i], &(*fixed)[i]); status != 0) return status;
    *total += items[i].kind == ItemKind::kRandom ? items[i].count : static_cast<int>((*fixed)[i].size());
    if (*total > kLargestTestNumber) {
      Error(options.recipe + ":" + std::to_string(items[i].line) + ": the set passes the 32767 files it has at most" +
            "; nothing was made");
      return 2;
    }
  }
  return 0;
}

// The slot of a fixed item's file `file`, into `plan`.
void AddFixedSlot(const Options& options, const Earlier& earlier, const NameKeys& keys, Slot slot, Fixed file,
                  Plan* plan) {
  slot.source = file.source;
  slot.tick = file.tick;
  if (!file.rewritten_from.empty()) {
    plan->notes.push_back(file.rewritten_from + " is written as " + slot.name + " in the generator's format");
  }
  slot.producer = Add(plan, FixedFile(std::move(file.bytes), file.tick, file.source));
  slot.may_replace = Rebuildable(earlier, keys, options, slot);
  plan->slots.push_back(std::move(slot));
}

// The slot of a random item's file into `plan`, or into `*random_slots`
// when it is to be made by a run: 0, or 1 with the reason said when it
// would replace a file without --force. The file of an unchanged row that
// is missing is rebuilt from its record.
int AddRandomSlot(const Options& options, const RecipeItem& item, const ManifestRow* unchanged, Producer* runs,
                  Slot slot, Plan* plan, std::vector<Slot>* random_slots) {
  std::string ignored;
  std::optional<std::string> expected = unchanged ? FileOfRow(*unchanged, &ignored) : std::nullopt;
  if (expected && tool_os::KindOf(tool_os::JoinPath(options.folder, slot.name)) == tool_os::FileKind::kMissing) {
    slot.tick = unchanged->tick;
    slot.source = !unchanged->source.empty() ? unchanged->source : TickSource(*unchanged->tick);
    slot.producer = Add(plan, FixedFile(std::move(*expected), slot.tick, slot.source));
    plan->slots.push_back(std::move(slot));
    return 0;
  }
  if (const int status = CheckRandomSlot(options, item, &slot, expected); status != 0) return status;
  slot.producer = Add(plan, RandomSlot(*runs, std::move(expected)));
  random_slots->push_back(std::move(slot));
  return 0;
}

// The item, and the file of that item, of each number of the set in turn.
std::vector<std::pair<size_t, size_t>> NumbersOf(const std::vector<RecipeItem>& items,
                                                 const std::vector<std::vector<Fixed>>& fixed) {
  std::vector<std::pair<size_t, size_t>> of;
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t count = items[i].kind == ItemKind::kRandom ? static_cast<size_t>(items[i].count) : fixed[i].size();
    for (size_t k = 0; k < count; ++k) of.emplace_back(i, k);
  }
  return of;
}

}  // namespace

int PlanRecipe(const Options& options, Plan* plan) {
  const RecipeRead read = ReadRecipe(options.recipe);
  if (!read.recipe) {
    Error(read.error + "; nothing was made");
    return read.status;
  }
  const std::vector<RecipeItem>& items = read.recipe->items;
  std::vector<std::vector<Fixed>> fixed;
  int total = 0;
  if (const int status = MakeFixedFiles(options, items, &fixed, &total); status != 0) return status;
  if (const int digits = PatternDigits(options.pattern);
      digits > 0 && static_cast<int>(std::to_string(total).size()) > digits) {
    Error("the name pattern " + options.pattern + " gives " + std::to_string(digits) + " digits, too few for the " +
          std::to_string(total) + " files of " + options.recipe + "; nothing was made");
    return 2;
  }
  const NameKeys keys = NameKeys::Of(options.folder);
  const Earlier earlier = ReadEarlier(options, keys);
  const int width = WidthOf(options, earlier, total);
  const std::vector<std::pair<size_t, size_t>> of = NumbersOf(items, fixed);
  std::vector<std::string> fresh;
  for (const auto& [i, k] : of) fresh.push_back(items[i].text);
  if (const int status = PlanManifestOfNames(options, static_cast<int>(fresh.size()), width); status != 0) {
    return status;
  }
  Producer* runs = nullptr;
  if (std::any_of(items.begin(), items.end(), [](const RecipeItem& item) { return item.kind == ItemKind::kRandom; }) &&
      (runs = AddGeneratorRuns(options, plan)) == nullptr) {
    return 1;
  }
  std::vector<std::string> old;
  for (const ManifestRow& row : earlier.rows) old.push_back(row.item);
  const std::vector<long> match = Matched(fresh, old);
  std::vector<Slot> random_slots;
  for (size_t n = 0; n < fresh.size(); ++n) {
    const RecipeItem& item = items[of[n].first];
    const int number = static_cast<int>(n) + 1;
    Slot slot{number, TestFileName(options.pattern, number, width), nullptr};
    slot.group = item.group;
    slot.item = item.text;
    if (item.kind != ItemKind::kRandom) {
      AddFixedSlot(options, earlier, keys, std::move(slot), std::move(fixed[of[n].first][of[n].second]), plan);
      continue;
    }
    // Unchanged: matched to the row of the same number.
    const ManifestRow* unchanged = nullptr;
    if (match[n] >= 0 && keys.Key(earlier.rows[static_cast<size_t>(match[n])].name) == keys.Key(slot.name)) {
      unchanged = &earlier.rows[static_cast<size_t>(match[n])];
    }
    if (const int status = AddRandomSlot(options, item, unchanged, runs, std::move(slot), plan, &random_slots);
        status != 0) {
      return status;
    }
  }
  // The random files last, distinct from all the others.
  for (Slot& slot : random_slots) plan->slots.push_back(std::move(slot));
  plan->shows_classes = true;
  return PlanManifest(options, plan);
}

}  // namespace prepare
