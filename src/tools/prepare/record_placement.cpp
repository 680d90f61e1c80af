// The record of a set where it is placed: in the manifest, joined to what
// the manifest's path holds (rule 9), or in a manifest of its own; and the
// record a killed run left, taken over.
#include <algorithm>
#include <unordered_map>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/names.h"
#include "tools/prepare/record.h"
#include "tools/prepare/source.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

constexpr const char* kKeptPrefix = ".tervalo-prepare.journal.kept-";

// How long a batch waits for another that holds the manifest's lock: it is
// held for a read and a rename.
constexpr int kLockWaitMs = 10000;

}  // namespace

std::unique_ptr<Record> Record::Left(const std::string& folder, const std::string& journal, const JournalLines& lines,
                                     std::string* error) {
  auto left = std::make_unique<Record>(folder, lines.manifest, lines.manifest);
  left->left_ = true;
  left->journal_path_ = journal;
  left->digest_ = lines.digest;
  for (const ManifestRow& row : lines.rows) {
    switch (RowMatchesFile(row, folder)) {
      case RowCheck::kMatches:
        left->known_[left->keys_.Key(row.name)] = row;
        break;
      case RowCheck::kInUse:
        *error = tool_os::JoinPath(folder, row.name) + " is in use by another program, and the record of an " +
                 "earlier run stays in " + journal + " until it can be read; nothing was changed";
        return nullptr;
      case RowCheck::kDiffers:
        break;
    }
  }
  if (!lines.damage.empty()) {
    *error = journal + ", " + lines.damage + "; remove it";
    return nullptr;
  }
  std::vector<std::string> there;
  for (const std::string& name : lines.new_files) {
    if (tool_os::KindOf(left->In(name)) == tool_os::FileKind::kFile) there.push_back(name);
  }
  left->Carry(there);
  return left;
}

bool Record::TakeOverJournal(std::string* error) {
  JournalLines lines;
  lines.manifest = manifest_;
  lines.digest = digest_;
  lines.rows = KnownRows();
  lines.new_files = carried_;
  journal_ = Journal::Start(journal_path_, lines, /*replace=*/true, error);
  return journal_ != nullptr;
}

// A temporary file of the manifest's, made new beside it under a name put
// on record in the journal first (rule 5). The same name serves while it
// is free.
std::unique_ptr<tool_os::StagedFile> Record::CreateTemporary(std::string* error) {
  if (temporary_suffix_.empty()) temporary_suffix_ = tool_os::UniqueSuffix();
  for (int attempt = 0; attempt < 100; ++attempt, temporary_suffix_ = tool_os::UniqueSuffix()) {
    const std::string temporary = manifest_ + kTemporarySuffix + temporary_suffix_;
    if (!journal_->NoteTemporary(temporary, error)) return nullptr;
    std::unique_ptr<tool_os::StagedFile> file = tool_os::StagedFile::Create(temporary, error);
    if (file || tool_os::KindOf(temporary) == tool_os::FileKind::kMissing) return file;
  }
  *error = "cannot make a file named " + manifest_ + kTemporarySuffix + "...: every name tried is taken";
  return nullptr;
}

bool Record::PlaceManifest(std::vector<ManifestRow>* rows, std::string* another, std::string* error) {
  const std::unique_ptr<tool_os::StagedFile> file = CreateTemporary(error);
  if (!file) return false;
  // Another batch may place a manifest at the same path: from the last read
  // to the rename, one at a time.
  bool held = false;
  const std::unique_ptr<tool_os::FolderLock> lock =
      tool_os::WaitForLock(manifest_ + kLockSuffix, kLockWaitMs, &held, error);
  if (!lock) return false;
  const bool unchanged = !digest_.empty() && ManifestDigest(manifest_) == digest_;
  ManifestComments comments = comments_;
  size_t on_record = on_record_;
  // What a batch read at its start is in its rows already; a killed run's
  // record, or a path that changed since, is read now.
  if ((left_ || !unchanged) && !MergeManifest(unchanged, rows, &comments, &on_record, another, error)) return false;
  if (!replaces_ && rows->size() < on_record) {
    *another = manifest_ + " records " + std::to_string(on_record) + " files of " + folder_ +
               " as they are, more than the " + std::to_string(rows->size()) + " of this record";
    *error = *another;
    return false;
  }
  if (!file->Write(ManifestBytes(*rows, comments, keys_), error)) return false;
  return file->Place(manifest_, /*replace=*/true, error) == tool_os::Placement::kPlaced;
}

// What the manifest's path holds now, before `*rows` replace it: its
// comments and how many of its rows are of files as they say (rule 9); and
// those rows joined to `*rows`, unless the batch replaces the manifest it
// found, `unchanged`. False with `*another` when it is no manifest, or,
// changed since it was read, when a row of it is no file of the folder as
// it says: the record of another set, or of more than this one, as sets
// share names.
bool Record::MergeManifest(bool unchanged, std::vector<ManifestRow>* rows, ManifestComments* comments,
                           size_t* on_record, std::string* another, std::string* error) const {
  ManifestRead now = ReadManifest(manifest_, RulesFor(folder_));
  *comments = {};
  *on_record = 0;
  if (now.outcome == tool_os::ReadOutcome::kMissing) return true;
  if (!now.rows) {
    *another = manifest_ + " is no manifest now (" + now.error + ")";
    *error = *another;
    return false;
  }
  std::vector<const ManifestRow*> as_they_say;
  for (const ManifestRow& row : *now.rows) {
    const RowCheck check = RowMatchesFile(row, folder_);
    if (check == RowCheck::kMatches) {
      as_they_say.push_back(&row);
    } else if (check == RowCheck::kInUse) {
      *error = In(row.name) + " is in use by another program";
      return false;
    } else if (!unchanged) {
      *another = manifest_ + " now holds the record of another set";
      *error = *another;
      return false;
    }
  }
  *comments = std::move(now.comments);
  *on_record = as_they_say.size();
  if (replaces_ && unchanged) return true;
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < rows->size(); ++i) at.emplace(keys_.Key((*rows)[i].name), i);
  std::vector<ManifestRow> added;
  for (const ManifestRow* row : as_they_say) {
    const auto found = at.find(keys_.Key(row->name));
    if (found == at.end()) {
      added.push_back(*row);
    } else if (!(*rows)[found->second].tick && row->tick) {
      // Both describe the file: the one with its tick stays.
      (*rows)[found->second] = *row;
    } else {
      FillFromRowOfTheFile(*row, &(*rows)[found->second]);
    }
  }
  std::sort(added.begin(), added.end(),
            [this](const ManifestRow& a, const ManifestRow& b) { return keys_.Key(a.name) < keys_.Key(b.name); });
  rows->insert(rows->end(), added.begin(), added.end());
  return true;
}

std::string Record::KeepAside(const std::vector<ManifestRow>& rows, std::string* error) const {
  const std::string folder = tool_os::PathText(tool_os::FsPath(journal_path_).parent_path());
  // Written whole under a name of its own first, so that no kept file is
  // ever cut short: a run killed meanwhile leaves that name, which the
  // next run removes, and the journal, which it keeps again.
  const std::unique_ptr<tool_os::StagedFile> file =
      tool_os::StagedFile::Create(tool_os::JoinPath(folder, kKeepingPrefix + tool_os::UniqueSuffix()), error);
  if (!file || !file->Write(ManifestBytes(rows), error)) return "";
  for (int n = 1; n <= 1000; ++n) {
    const std::string path = tool_os::JoinPath(folder, kKeptPrefix + std::to_string(n));
    switch (file->Place(path, /*replace=*/false, error)) {
      case tool_os::Placement::kPlaced:
        return path;
      case tool_os::Placement::kExists:
        continue;
      case tool_os::Placement::kNoSpace:
      case tool_os::Placement::kFailed:
        return "";
    }
  }
  *error = "cannot make " + tool_os::JoinPath(folder, kKeptPrefix) + "N: every name is taken";
  return "";
}

RowCheck RowMatchesFile(const ManifestRow& row, const std::string& folder) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(tool_os::JoinPath(folder, row.name), test_file::kLargestSize);
  if (file.outcome == tool_os::ReadOutcome::kInUse) return RowCheck::kInUse;
  if (file.outcome != tool_os::ReadOutcome::kRead) return RowCheck::kDiffers;
  std::string ignored;
  const std::optional<std::string> rebuilt = FileOfRow(row, &ignored);
  const bool matches = rebuilt ? *rebuilt == file.bytes
                               : test_file::Problem(file.bytes).empty() && test_file::FactsOf(file.bytes) == row.facts;
  return matches ? RowCheck::kMatches : RowCheck::kDiffers;
}

}  // namespace prepare
