#include "tools/prepare/survey.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/cli/messages.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/names.h"
#include "tools/prepare/source.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

using tool_cli::Error;

// What a file in the folder is to its slot.
enum class Found { kKept, kReplaced, kStop };

// The file at `path`, which --resume keeps when it is a valid file that
// fits `slot` and repeats no file of `set`, and --force replaces
// otherwise; `*untracked` counts the files kept without a tick.
Found Resume(const Options& options, const Workspace& workspace, const Slot& slot, const std::string& path,
             Record* record, TestSet* set, int* untracked) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, test_file::kLargestSize);
  // Neither missing nor invalid: what it holds cannot be told.
  if (file.outcome == tool_os::ReadOutcome::kInUse) {
    Error(path + " is in use by another program; nothing was written");
    return Found::kStop;
  }
  if (file.outcome == tool_os::ReadOutcome::kRead && test_file::Problem(file.bytes).empty() &&
      slot.producer->Fits(file.bytes)) {
    if (const std::string* holder = set->Holder(file.bytes)) {
      // An unfinished --force placed one of the two over an old file: the
      // old one is made again (rule 10 of journal.h).
      if (record->IsNew(*holder) && !record->IsNew(slot.name)) {
        if (!options.quiet) {
          Error(path + " repeats " + workspace.In(*holder) + ", which an unfinished --force made; it is made again");
        }
        return Found::kReplaced;
      }
      Error(workspace.In(*holder) + " and " + path +
            " are the same file; nothing was changed: remove one of them, and --resume makes it again");
      return Found::kStop;
    }
    const ManifestRow* known = record->Known(slot.name);
    ManifestRow row{slot.name, test_file::FactsOf(file.bytes), known == nullptr ? std::nullopt : known->tick};
    if (!slot.item.empty()) {
      // A recipe's file: the record its item gives it.
      if (!slot.source.empty()) row.tick = slot.tick;
      row.source = !slot.source.empty() ? slot.source : row.tick ? TickSource(*row.tick) : "";
      row.group = slot.group;
      row.item = slot.item;
    }
    slot.producer->Keeps(row.tick);
    if (!row.tick && row.source.empty()) {
      ++*untracked;
      if (record->HasManifest() && !options.quiet) {
        Error(path + " is kept without a tick: no manifest names the tick that makes it");
      }
    }
    set->Add(slot.number, row, file.bytes, true);
    record->Know(row);
    return Found::kKept;
  }
  if (options.force || slot.may_replace) return Found::kReplaced;
  if (!slot.item.empty() && file.outcome == tool_os::ReadOutcome::kRead) {
    Error(path + " is not the file of the item " + slot.item + ", and no row on record says that an item other " +
          "than random made it; nothing was written (--force replaces it)");
    return Found::kStop;
  }
  if (file.outcome == tool_os::ReadOutcome::kFailed) {
    Error("cannot read " + path + ": " + file.reason + "; nothing was written (--force replaces it)");
    return Found::kStop;
  }
  const std::string too_big = file.outcome == tool_os::ReadOutcome::kTooBig
                                  ? " (it holds more than " + std::to_string(test_file::kLargestSize) + " bytes)"
                                  : "";
  const std::string requirement = slot.producer->Case() == nullptr ? "" : std::string(" of ") + slot.producer->Case();
  Error(path + " is not a valid test file" + requirement + too_big + "; nothing was written (--force replaces it)");
  return Found::kStop;
}

}  // namespace

bool SurveyFolder(const Options& options, const Workspace& workspace, Plan* plan, Record* record, TestSet* set) {
  int untracked = 0;
  // The files an unfinished --force made come first, so that an old file
  // that repeats one of them is the one found to repeat.
  std::vector<Slot*> slots;
  slots.reserve(plan->slots.size());
  for (Slot& slot : plan->slots) slots.push_back(&slot);
  if (!record->Carried().empty()) {
    std::stable_partition(slots.begin(), slots.end(), [record](const Slot* slot) { return record->IsNew(slot->name); });
  }
  for (Slot* in_order : slots) {
    Slot& slot = *in_order;
    const std::string path = workspace.In(slot.name);
    const tool_os::FileKind kind = tool_os::KindOf(path);
    if (kind == tool_os::FileKind::kMissing) continue;
    if (kind != tool_os::FileKind::kFile) {
      Error(path + " exists and is not a file; nothing was written");
      return false;
    }
    Found found = Found::kReplaced;
    if (options.resume || options.mode == Mode::kRecipe) {
      found = Resume(options, workspace, slot, path, record, set, &untracked);
    } else if (!options.force) {
      // What else may be done about it, as the mode allows.
      Error(path + " exists; nothing was written (--force replaces it" +
            (options.mode == Mode::kReplay ? ")" : ", --resume keeps it)"));
      found = Found::kStop;
    }
    if (found == Found::kStop) return false;
    slot.replaces = found == Found::kReplaced;
    // Found now, so that no file is replaced before a later one that
    // cannot be.
    if (const std::string problem = slot.replaces ? tool_os::ReplaceProblem(path) : ""; !problem.empty()) {
      Error("cannot replace " + path + ": " + problem + "; nothing was written");
      return false;
    }
  }
  if (!record->HasManifest() && untracked > 0 && !options.quiet) {
    Error("the " + tool_cli::Counted(untracked, "file") + " kept " + (untracked == 1 ? "has" : "have") +
          " no tick on record (there is no --manifest): the set cannot be verified");
  }
  return true;
}

// A slot whose one possible file a kept file holds already, an extreme
// case of N = 1, is left out before anything is made, and the slots after
// it, none of them kept, take the numbers one lower, each with the name and
// the file there that the slot before it had: the set has no gap.
void LeaveOutRepeats(const Options& options, const Workspace& workspace, const TestSet& set, Plan* plan) {
  for (size_t i = 0; i < plan->slots.size(); ++i) {
    const Slot& slot = plan->slots[i];
    const std::optional<std::string> only = set.Has(slot.number) ? std::nullopt : slot.producer->OnlyFile();
    const std::string* holder = only ? set.Holder(*only) : nullptr;
    if (holder == nullptr) continue;
    std::vector<Slot*> later;
    for (Slot& other : plan->slots) {
      if (other.number > slot.number) later.push_back(&other);
    }
    if (std::any_of(later.begin(), later.end(), [&set](const Slot* s) { return set.Has(s->number); })) continue;
    std::sort(later.begin(), later.end(), [](const Slot* a, const Slot* b) { return a->number < b->number; });
    if (!options.quiet) {
      Error(workspace.In(*holder) + " already holds " + slot.producer->Case() + "; " + slot.name +
            " is left out, and the files after it are numbered on from it");
    }
    std::string name = slot.name;
    bool replaces = slot.replaces;
    for (Slot* next : later) {
      --next->number;
      std::swap(next->name, name);
      std::swap(next->replaces, replaces);
    }
    plan->slots.erase(plan->slots.begin() + static_cast<long>(i));
    --i;
  }
}

// Files that have the form of the set's names but are not among them: what
// an earlier, larger or differently numbered set left behind.
void ListLeftovers(const Options& options, const Plan& plan) {
  const NameKeys keys = NameKeys::Of(options.folder);
  std::unordered_set<std::string> names;
  names.reserve(plan.slots.size());
  for (const Slot& slot : plan.slots) names.insert(keys.Key(slot.name));
  const std::string pattern = keys.Key(options.pattern);
  std::vector<std::string> leftovers;
  for (const std::string& name : tool_os::FolderNames(options.folder)) {
    const std::string key = keys.Key(name);
    if (NumberInName(pattern, key) && names.count(key) == 0) leftovers.push_back(name);
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const std::string& name : leftovers) {
    Error(tool_os::JoinPath(options.folder, name) + " is left from another set: not part of this one, not replaced");
  }
}

}  // namespace prepare
