#include "tools/prepare/record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>

#include "tools/cli/messages.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/names.h"

namespace prepare {
namespace {

constexpr const char* kKeptPrefix = ".tervalo-prepare.journal.kept-";

// A digest of what the path `manifest` holds, the kind of file with its
// bytes: enough to tell that it changed.
std::string ManifestDigest(const std::string& manifest) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(manifest, 2 * kLargestManifestBytes + 2);
  const std::string state = std::to_string(static_cast<int>(file.outcome)) + '\n' + file.bytes;
  std::uint64_t hash = 14695981039346656037u;  // 64-bit FNV-1a
  for (const char c : state) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// Why a manifest with rows (`has_rows`), of which some are files of the
// folder as they record them or none (`of_this_folder`), must not be
// replaced as the options ask, or empty: like a file of the set, a
// manifest with rows is the record of a set, which --force replaces and
// --resume continues, when it is this folder's.
std::string ExistingRecordProblem(const Options& options, bool has_rows, bool of_this_folder) {
  if (!has_rows || options.force) return "";
  if (!options.resume) {
    return "holds the record of a set; nothing was written (--force replaces it" +
           std::string(options.mode == Mode::kBatch ? ", --resume continues that set)" : ")");
  }
  if (of_this_folder) return "";
  return "records another set: none of its rows is a file of " + options.folder +
         "; nothing was written (--force replaces it)";
}

}  // namespace

Record::Record(std::string folder, std::string shown, std::string manifest)
    : folder_(std::move(folder)),
      keys_(NameKeys::Of(folder_)),
      shown_(std::move(shown)),
      manifest_(std::move(manifest)),
      journal_path_(In(kJournalName)) {}

std::unique_ptr<Record> Record::Left(const std::string& folder, const std::string& journal, const JournalLines& lines,
                                     std::string* error) {
  auto left = std::make_unique<Record>(folder, lines.manifest, lines.manifest);
  left->journal_path_ = journal;
  left->digest_ = lines.digest;
  left->journal_ = Journal::Left(journal);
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
  return left;
}

int Record::Read(const Options& options, std::string* error) {
  if (manifest_.empty()) return 0;
  digest_ = ManifestDigest(manifest_);
  if (tool_os::KindOf(manifest_) == tool_os::FileKind::kMissing) return 0;
  const ManifestRead manifest = ReadCheckedManifest(manifest_, RulesFor(folder_));
  if (!manifest.rows) {
    *error = manifest.error + "; nothing was written";
    // What is not a regular file cannot be a manifest, and is none to
    // replace.
    return manifest.outcome == tool_os::ReadOutcome::kNotRegular ? 2 : manifest.status;
  }
  for (const ManifestRow& row : *manifest.rows) {
    switch (RowMatchesFile(row, folder_)) {
      case RowCheck::kMatches:
        known_[keys_.Key(row.name)] = row;
        break;
      case RowCheck::kInUse:
        *error = In(row.name) + " is in use by another program; nothing was written";
        return 1;
      case RowCheck::kDiffers:
        break;
    }
  }
  if (const std::string problem = ExistingRecordProblem(options, !manifest.rows->empty(), !known_.empty());
      !problem.empty()) {
    *error = shown_ + " " + problem;
    return 1;
  }
  return 0;
}

const ManifestRow* Record::Known(const std::string& name) const {
  const auto found = known_.find(keys_.Key(name));
  return found == known_.end() ? nullptr : &found->second;
}

void Record::Know(const ManifestRow& row) {
  if (HasManifest()) known_[keys_.Key(row.name)] = row;
}

bool Record::Start(std::string* error) {
  if (!HasManifest()) return true;
  journal_ = Journal::Start(journal_path_, manifest_, digest_, KnownRows(), error);
  if (!journal_) {
    *error += "; nothing was written";
    tool_os::RemovePath(journal_path_);
    return false;
  }
  std::string reason = tool_os::ReplaceProblem(manifest_);
  // The file that shows a manifest can be made beside it goes again at
  // once.
  if (!reason.empty() || !CreateTemporary(&reason)) {
    *error = "cannot write the manifest " + manifest_ + ": " + reason + "; nothing was written";
    journal_.reset();
    tool_os::RemovePath(journal_path_);
    return false;
  }
  return true;
}

bool Record::WillPlace(const ManifestRow& row, std::string* error) {
  if (!HasManifest()) return true;
  if (journal_ && !journal_->Add(row, error)) return false;
  pending_ = row;
  std::tie(pending_at_, pending_added_) = known_.try_emplace(keys_.Key(row.name));
  return true;
}

void Record::Placed(bool placed) {
  changed_ = changed_ || placed;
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

bool Record::Keep(const TestSet& set, bool complete, std::string* error) {
  if (!journal_) return true;
  std::vector<ManifestRow> rows;
  if (complete) {
    rows.reserve(static_cast<size_t>(set.Size()));
    for (const std::optional<SetEntry>& entry : set.ByNumber()) {
      if (entry) rows.push_back(ManifestRow{entry->name, entry->facts, entry->tick});
    }
  } else {
    rows = KnownRows();
  }
  std::string another;
  std::string reason;
  const bool placed = !(complete || changed_) || PlaceManifest(rows, &another, &reason);
  journal_.reset();
  if (placed) {
    tool_os::RemovePath(journal_path_);
    return true;
  }
  if (!another.empty()) {
    if (const std::string kept = KeepAside(rows, &reason); !kept.empty()) {
      *error = another + ", placed there while the batch ran; the record of this set is kept in " + kept +
               ", a manifest of its own: move it where it belongs";
      tool_os::RemovePath(journal_path_);
      return false;
    }
    reason = another + "; " + reason;
  }
  *error = reason + "; the record of the set stays in " + journal_path_ + ", and the next run on " + folder_ +
           (another.empty() ? " places it in " + manifest_ : " keeps it in a manifest of its own");
  return false;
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

bool Record::PlaceManifest(const std::vector<ManifestRow>& rows, std::string* another, std::string* error) {
  const std::unique_ptr<tool_os::StagedFile> file = CreateTemporary(error);
  if (!file || !file->Write(ManifestBytes(rows), error)) return false;
  // Another batch may have placed a manifest at the same path since it
  // was read: the record of another set it holds is not replaced. Asked
  // when only the rename is left, so that little time remains for another
  // to come in between (rule 7).
  if (digest_.empty() || ManifestDigest(manifest_) != digest_) {
    *another = ReplaceManifestProblem(manifest_, folder_);
    if (!another->empty()) {
      *error = *another;
      return false;
    }
  }
  return file->Place(manifest_, /*replace=*/true, error) == tool_os::Placement::kPlaced;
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
  const bool matches = row.tick ? test_file::Render(*row.tick) == file.bytes
                                : test_file::Problem(file.bytes).empty() && test_file::FactsOf(file.bytes) == row.facts;
  return matches ? RowCheck::kMatches : RowCheck::kDiffers;
}

std::string ReplaceManifestProblem(const std::string& manifest, const std::string& folder) {
  const ManifestRead read = ReadManifest(manifest, RulesFor(folder));
  if (read.outcome == tool_os::ReadOutcome::kMissing) return "";
  if (!read.rows) return manifest + " is no manifest now (" + read.error + ")";
  for (const ManifestRow& row : *read.rows) {
    if (RowMatchesFile(row, folder) != RowCheck::kMatches) return manifest + " now holds the record of another set";
  }
  return "";
}

}  // namespace prepare
