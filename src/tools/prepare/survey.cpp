#include "tools/prepare/survey.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/messages.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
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
    const std::optional<uint32_t> tick = known == nullptr ? std::nullopt : known->tick;
    slot.producer->Keeps(tick);
    if (!tick) {
      ++*untracked;
      if (record->HasManifest() && !options.quiet) {
        Error(path + " is kept without a tick: no manifest names the tick that makes it");
      }
    }
    set->Add(slot.number, slot.name, file.bytes, tick, true);
    record->Know(ManifestRow{slot.name, test_file::FactsOf(file.bytes), tick});
    return Found::kKept;
  }
  if (options.force) return Found::kReplaced;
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
    if (options.resume) {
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

}  // namespace prepare
