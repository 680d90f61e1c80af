// The record of a set as a batch keeps it: what it reads, what it puts on
// record, and where it leaves it at the end. Placing a manifest, and the
// record a killed run left, are in record_placement.cpp.
#include "tools/prepare/record.h"

#include <algorithm>
#include <tuple>

#include "tools/cli/messages.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/names.h"

namespace prepare {
namespace {

// Why a manifest with rows (`has_rows`), of which some are files of the
// folder as they record them or none (`of_this_folder`), must not be
// replaced as the options ask, or empty: like a file of the set, a
// manifest with rows is the record of a set, which --force replaces and
// --resume continues, when it is this folder's.
std::string ExistingRecordProblem(const Options& options, bool has_rows, bool of_this_folder) {
  if (!has_rows || options.force) return "";
  // A recipe's set continues its record, as --resume does.
  if (!options.resume && options.mode != Mode::kRecipe) {
    return "holds the record of a set; nothing was written (--force replaces it" +
           std::string(options.mode == Mode::kReplay ? ")" : ", --resume continues that set)");
  }
  if (of_this_folder) return "";
  return "records another set: none of its rows is a file of " + options.folder +
         "; nothing was written (--force replaces it)";
}

// `names`, sorted, as a list in words: "a, b and c", the rest counted.
std::string ListOf(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  constexpr size_t kShown = 3;
  const size_t shown = names.size() > kShown + 1 ? kShown : names.size();
  std::string list;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) list += i + 1 == shown && shown == names.size() ? " and " : ", ";
    list += names[i];
  }
  if (shown < names.size()) list += " and " + std::to_string(names.size() - shown) + " more";
  return list;
}

// The --name that gave `name`: its last run of digits made a #.
std::string PatternOf(const std::string& name) {
  const size_t last = name.find_last_of("0123456789");
  if (last == std::string::npos) return "";
  const size_t first = name.find_last_not_of("0123456789", last);
  const size_t start = first == std::string::npos ? 0 : first + 1;
  return name.substr(0, start) + "#" + name.substr(last + 1);
}

}  // namespace

Record::Record(std::string folder, std::string shown, std::string manifest, bool replaces)
    : folder_(std::move(folder)),
      keys_(NameKeys::Of(folder_)),
      shown_(std::move(shown)),
      manifest_(std::move(manifest)),
      replaces_(replaces),
      journal_path_(In(kJournalName)) {}

int Record::Read(const Options& options, std::string* error) {
  if (manifest_.empty()) return 0;
  digest_ = ManifestDigest(manifest_);
  if (tool_os::KindOf(manifest_) == tool_os::FileKind::kMissing) return 0;
  ManifestRead manifest = ReadCheckedManifest(manifest_, RulesFor(folder_));
  if (!manifest.rows) {
    *error = manifest.error + "; nothing was written";
    return manifest.status;
  }
  for (const ManifestRow& row : *manifest.rows) {
    switch (RowMatchesFile(row, folder_)) {
      case RowCheck::kMatches:
        known_[keys_.Key(row.name)] = row;
        ++on_record_;
        break;
      case RowCheck::kInUse:
        *error = In(row.name) + " is in use by another program; nothing was written";
        return 1;
      case RowCheck::kDiffers:
        break;
    }
  }
  comments_ = std::move(manifest.comments);
  if (const std::string problem = ExistingRecordProblem(options, !manifest.rows->empty(), !known_.empty());
      !problem.empty()) {
    *error = shown_ + " " + problem;
    return 1;
  }
  return 0;
}

std::optional<int> Record::WidthOnRecord(const std::string& pattern) const {
  const std::string form = keys_.Key(pattern);
  std::optional<int> width;
  for (const auto& known : known_) {
    int digits = 0;
    if (NumberInName(form, known.first, &digits) && (!width || digits < *width)) width = digits;
  }
  return width;
}

std::string Record::ForeignRowsProblem(const Options& options, const std::vector<Slot>& slots) const {
  std::unordered_set<std::string> names;
  for (const Slot& slot : slots) names.insert(keys_.Key(slot.name));
  std::vector<std::string> foreign;
  for (const auto& known : known_) {
    if (names.count(known.first) == 0) foreign.push_back(known.second.name);
  }
  if (foreign.empty()) return "";
  // The --name that made them, when one made them all.
  const std::string made_by = keys_.Key(PatternOf(foreign.front()));
  int largest = 0;
  for (const std::string& name : foreign) {
    const std::optional<int> number = made_by.empty() ? std::nullopt : NumberInName(made_by, keys_.Key(name));
    largest = number ? std::max(largest, *number) : -1;
    if (largest < 0) break;
  }
  const std::string replaces = "--force with --resume keeps the valid files and replaces its record)";
  std::string made = "; nothing was written (" + replaces;
  if (largest > 0 && made_by == keys_.Key(options.pattern)) {
    made = ", numbered up to " + std::to_string(largest) + "; nothing was written (--resume with COUNT " +
           std::to_string(largest) + " continues that set, " + replaces;
  } else if (largest > 0) {
    made = ", made with --name " + PatternOf(foreign.front()) +
           "; nothing was written (--resume with that --name continues that set, " + replaces;
  }
  return shown_ + " records " + tool_cli::Counted(foreign.size(), "file") + " of " + options.folder +
         " that this set does not name: " + ListOf(foreign) + made;
}

const ManifestRow* Record::Known(const std::string& name) const {
  const auto found = known_.find(keys_.Key(name));
  return found == known_.end() ? nullptr : &found->second;
}

void FillFromRowOfTheFile(const ManifestRow& was, ManifestRow* row) {
  if (was.facts != row->facts || was.tick != row->tick) return;
  if (row->item.empty() && row->source.empty()) {
    row->source = was.source;
    row->group = was.group;
    row->item = was.item;
  }
  if (row->answer.empty()) {
    row->answer = was.answer;
    row->answer_sha256 = was.answer_sha256;
    row->input_sha256 = was.input_sha256;
  }
  if (row->unknown.empty()) row->unknown = was.unknown;
}

void Record::Know(const ManifestRow& row) {
  if (!HasManifest()) return;
  ManifestRow known = WithColumnsOfOthers(row);
  known_[keys_.Key(row.name)] = std::move(known);
}

// `row`, with what the manifest's row of the same file holds beyond what
// the batch gives it.
ManifestRow Record::WithColumnsOfOthers(ManifestRow row) const {
  const auto known = known_.find(keys_.Key(row.name));
  if (known != known_.end()) FillFromRowOfTheFile(known->second, &row);
  return row;
}

void Record::Carry(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (new_keys_.insert(keys_.Key(name)).second) carried_.push_back(name);
  }
}

bool Record::Start(bool replaces_files, bool runs_outside, std::string* error) {
  // A batch that replaces the set's files leaves new ones beside the old
  // until it is done: each is new (rule 10).
  marks_new_ = replaces_files && replaces_;
  if (!HasManifest() && !replaces_files && carried_.empty() && !runs_outside) return true;
  JournalLines lines;
  lines.manifest = manifest_;
  lines.digest = digest_;
  lines.rows = KnownRows();
  lines.new_files = carried_;
  // A journal that carries names is taken over, not made beside.
  journal_ = Journal::Start(journal_path_, lines, !carried_.empty(), error);
  if (!journal_) {
    *error += "; nothing was written";
    return false;
  }
  if (!HasManifest()) return true;
  std::string reason = tool_os::ReplaceProblem(manifest_);
  const std::string lock = manifest_ + kLockSuffix;
  if (reason.empty() && tool_os::KindOf(lock) != tool_os::FileKind::kMissing && !tool_os::OwnedByThisUser(lock)) {
    reason = "its lock " + lock + " belongs to another user, who alone may remove it";
  }
  // The file that shows a manifest can be made beside it goes again at
  // once.
  if (!reason.empty() || !CreateTemporary(&reason)) {
    *error = "cannot write the manifest " + manifest_ + ": " + reason + "; nothing was written";
    journal_.reset();
    if (carried_.empty()) tool_os::RemovePath(journal_path_);
    return false;
  }
  return true;
}

bool Record::NoteRunFolder(const std::string& path, std::string* error) {
  return journal_ && journal_->NoteRunFolder(path, error);
}

bool Record::WillPlace(const ManifestRow& row, bool replaces, std::string* error) {
  const bool is_new = replaces || marks_new_;
  if (journal_ && !journal_->Add(HasManifest() ? &row : nullptr, is_new ? &row.name : nullptr, error)) return false;
  pending_new_ = is_new;
  if (is_new) {
    placed_new_.push_back(row.name);
    new_keys_.insert(keys_.Key(row.name));
  }
  if (!HasManifest()) return true;
  pending_ = row;
  std::tie(pending_at_, pending_added_) = known_.try_emplace(keys_.Key(row.name));
  return true;
}

void Record::Placed(bool placed) {
  changed_ = changed_ || placed;
  if (!placed && pending_new_) placed_new_.pop_back();
  if (!HasManifest()) return;
  if (placed) {
    pending_at_->second = std::move(pending_);
  } else if (pending_added_) {
    known_.erase(pending_at_);
  }
}

void Record::CloseJournal() {
  if (journal_) journal_->Close();
}

bool Record::Keep(const TestSet& set, bool complete, bool keep_new, std::string* error) {
  if (!journal_) return true;
  if (!HasManifest()) {
    journal_.reset();
    EndJournal(keep_new);
    return true;
  }
  std::vector<ManifestRow> rows;
  if (complete) {
    rows.reserve(static_cast<size_t>(set.Size()));
    for (const std::optional<SetEntry>& entry : set.ByNumber()) {
      if (entry) rows.push_back(WithColumnsOfOthers(TestSet::RowOf(*entry)));
    }
  } else {
    rows = KnownRows();
  }
  std::string another;
  std::string reason;
  const bool placed = !(complete || changed_) || PlaceManifest(&rows, &another, &reason);
  journal_.reset();
  if (placed) {
    EndJournal(keep_new);
    return true;
  }
  if (!another.empty()) {
    if (const std::string kept = KeepAside(rows, &reason); !kept.empty()) {
      *error = another + ", placed there while the batch ran; the record of this set is kept in " + kept +
               ", a manifest of its own: move it where it belongs";
      EndJournal(keep_new);
      return false;
    }
    reason = another + "; " + reason;
  }
  *error = reason + "; the record of the set stays in " + journal_path_ + ", and the next run on " + folder_ +
           (another.empty() ? " places it in " + manifest_ : " keeps it in a manifest of its own");
  return false;
}

std::vector<std::string> Record::NewNames() const {
  std::vector<std::string> names = carried_;
  std::unordered_set<std::string> carried;
  for (const std::string& name : carried_) carried.insert(keys_.Key(name));
  for (const std::string& name : placed_new_) {
    if (carried.insert(keys_.Key(name)).second) names.push_back(name);
  }
  return names;
}

// The journal goes, its record placed; or, with `keep_new`, it is written
// anew with the names of the files placed over others alone (rule 10). A
// journal that cannot be written anew stays as it is, which records no
// less.
void Record::EndJournal(bool keep_new) {
  if (keep_new) {
    JournalLines lines;
    lines.new_files = NewNames();
    std::string ignored;
    if (!lines.new_files.empty()) {
      Journal::Start(journal_path_, lines, /*replace=*/true, &ignored);
      return;
    }
  }
  tool_os::RemovePath(journal_path_);
}

std::vector<ManifestRow> Record::KnownRows() const {
  std::vector<const std::pair<const std::string, ManifestRow>*> sorted;
  sorted.reserve(known_.size());
  for (const auto& known : known_) sorted.push_back(&known);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<ManifestRow> rows;
  rows.reserve(sorted.size());
  for (const auto* known : sorted) rows.push_back(known->second);
  return rows;
}

}  // namespace prepare
