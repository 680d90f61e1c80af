#include "tools/prepare/record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/cli/messages.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/names.h"

namespace prepare {
namespace {

constexpr std::string_view kJournalHeader = "tervalo-prepare journal\t";
// How a line that names a temporary file begins: a name that begins so is
// never a file of a set, and such a line never a row.
constexpr std::string_view kTemporaryMark = ".tervalo-prepare temporary\t";
constexpr const char* kKeptPrefix = ".tervalo-prepare.journal.kept-";

// A path in one line: bytes that would break the line, and %, as %XX.
std::string Encoded(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      line += '%';
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

std::optional<std::string> Decoded(std::string_view line) {
  std::string path;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      path += line[i];
      continue;
    }
    if (i + 2 >= line.size()) return std::nullopt;
    const std::string digits(line.substr(i + 1, 2));
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
    path += static_cast<char>(std::stoi(digits, nullptr, 16));
    i += 2;
  }
  return path;
}

// What a journal keeps of a ManifestState: enough to tell that it changed.
std::string Digest(const std::string& state) {
  std::uint64_t hash = 14695981039346656037u;  // 64-bit FNV-1a
  for (const char c : state) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// A journal holds what one batch had on record at its start, and a row for
// each file it made after.
constexpr size_t kLargestJournalBytes = 2 * kLargestManifestBytes + 4 * 4096;

// Removes the temporary files that `left` names beside its manifest and
// that are still there: this user's regular files, of the names the
// manifest's own temporary files have. Gives how many it removed.
int RemoveTemporaries(const LeftRecord& left) {
  int removed = 0;
  for (const std::string& path : left.temporaries) {
    if (path.rfind(left.manifest + kTemporarySuffix, 0) != 0) continue;
    if (tool_os::KindOf(path) != tool_os::FileKind::kFile || !tool_os::OwnedByThisUser(path)) continue;
    if (tool_os::RemovePath(path)) ++removed;
  }
  return removed;
}

}  // namespace

std::string KeepRows(const std::string& journal, const std::vector<ManifestRow>& rows, std::string* error) {
  std::string bytes = ManifestHeader() + '\n';
  for (const ManifestRow& row : rows) bytes += ManifestLine(row);
  const std::string folder = tool_os::PathText(tool_os::FsPath(journal).parent_path());
  // Written whole under a name of its own first, so that no kept file is
  // ever cut short: a run killed meanwhile leaves that name, which the
  // next run removes, and the journal, which it keeps again.
  const std::string unfinished = tool_os::JoinPath(folder, kKeepingPrefix + tool_os::UniqueSuffix());
  {
    std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(unfinished, error);
    if (!file) return "";
    if (!file->Write(bytes, error)) {
      file.reset();
      tool_os::RemovePath(unfinished);
      return "";
    }
  }
  for (int n = 1; n <= 1000; ++n) {
    const std::string path = tool_os::JoinPath(folder, kKeptPrefix + std::to_string(n));
    switch (tool_os::PlaceFile(unfinished, path, /*replace=*/false, error)) {
      case tool_os::Placement::kPlaced:
        return path;
      case tool_os::Placement::kExists:
        continue;
      case tool_os::Placement::kNoSpace:
      case tool_os::Placement::kFailed:
        tool_os::RemovePath(unfinished);
        return "";
    }
  }
  tool_os::RemovePath(unfinished);
  *error = "cannot make " + tool_os::JoinPath(folder, kKeptPrefix) + "N: every name is taken";
  return "";
}

std::string ManifestState(const std::string& manifest) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(manifest, 2 * kLargestManifestBytes + 2);
  return std::to_string(static_cast<int>(file.outcome)) + '\n' + file.bytes;
}

std::string AnotherSetsManifest(const std::string& manifest, const std::string& folder) {
  const ManifestRead read = ReadManifest(manifest, RulesFor(folder));
  if (read.outcome == tool_os::ReadOutcome::kMissing) return "";
  if (!read.rows) return manifest + " is no manifest now (" + read.error + ")";
  for (const ManifestRow& row : *read.rows) {
    if (RowMatchesFile(row, folder) != RowCheck::kMatches) return manifest + " now holds the record of another set";
  }
  return "";
}

std::unique_ptr<Journal> Journal::Start(const std::string& path, const std::string& manifest,
                                        const std::string& manifest_state, const std::vector<ManifestRow>& rows,
                                        std::string* error) {
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(path, error);
  if (!file) return nullptr;
  // The path is encoded, so no tab of its own comes before the digest.
  std::string bytes = std::string(kJournalHeader) + Encoded(manifest) + '\t' + Digest(manifest_state) + '\n';
  for (const ManifestRow& row : rows) bytes += ManifestLine(row);
  if (!file->Write(bytes, error)) return nullptr;
  return std::unique_ptr<Journal>(new Journal(path, std::move(file)));
}

bool Journal::NoteTemporary(const std::string& path, std::string* error) {
  if (std::find(temporaries_.begin(), temporaries_.end(), path) != temporaries_.end()) return true;
  if (!Write(std::string(kTemporaryMark) + Encoded(path) + '\n', error)) return false;
  temporaries_.push_back(path);
  return true;
}

bool Journal::Write(const std::string& line, std::string* error) {
  if (file_) return file_->Write(line, error);
  const std::unique_ptr<tool_os::NewFile> file = tool_os::OpenToAppend(path_, error);
  return file && file->Write(line, error);
}

RowCheck RowMatchesFile(const ManifestRow& row, const std::string& folder) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(tool_os::JoinPath(folder, row.name), test_file::kLargestSize);
  if (file.outcome == tool_os::ReadOutcome::kInUse) return RowCheck::kInUse;
  if (file.outcome != tool_os::ReadOutcome::kRead) return RowCheck::kDiffers;
  const bool matches = row.tick ? test_file::Render(*row.tick) == file.bytes
                                : test_file::Problem(file.bytes).empty() && test_file::FactsOf(file.bytes) == row.facts;
  return matches ? RowCheck::kMatches : RowCheck::kDiffers;
}

std::optional<LeftRecord> ReadLeftJournal(const std::string& path, const std::string& folder, std::string* error) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, kLargestJournalBytes);
  const tool_os::FileKind kind = tool_os::KindOf(path);
  if (kind == tool_os::FileKind::kOther) {
    *error = path + " is not a regular file: it is not a record of tervalo-prepare; remove it";
    return std::nullopt;
  }
  // Another user's would name a file of this user's to replace.
  if (kind != tool_os::FileKind::kMissing && !tool_os::OwnedByThisUser(path)) {
    *error = path + " belongs to another user: it is not a record of this user's runs; remove it";
    return std::nullopt;
  }
  switch (file.outcome) {
    case tool_os::ReadOutcome::kRead:
      break;
    case tool_os::ReadOutcome::kMissing:
      return std::nullopt;
    case tool_os::ReadOutcome::kNotRegular:
      *error = path + " is not a regular file: it is not a record of tervalo-prepare; remove it";
      return std::nullopt;
    case tool_os::ReadOutcome::kTooBig:
      *error = path + " is too big to be a record of tervalo-prepare; remove it";
      return std::nullopt;
    case tool_os::ReadOutcome::kInUse:
      *error = "cannot read " + path + ": it is in use by another program";
      return std::nullopt;
    case tool_os::ReadOutcome::kFailed:
      *error = "cannot read " + path + ": " + file.reason;
      return std::nullopt;
  }
  const std::string_view bytes = file.bytes;
  const size_t first_end = bytes.find('\n');
  // Killed before its first line was whole: nothing was on record yet, and
  // the manifest it would replace is as it was.
  if (first_end == std::string_view::npos &&
      kJournalHeader.substr(0, bytes.size()) == bytes.substr(0, kJournalHeader.size())) {
    return LeftRecord{};
  }
  const bool headed = first_end != std::string_view::npos && bytes.substr(0, kJournalHeader.size()) == kJournalHeader;
  // The manifest's path, then, from journals of this version on, the digest
  // of what it held.
  const std::string_view named = headed ? bytes.substr(kJournalHeader.size(), first_end - kJournalHeader.size()) : "";
  const size_t tab = named.find('\t');
  const std::optional<std::string> manifest = headed ? Decoded(named.substr(0, tab)) : std::nullopt;
  if (!manifest) {
    *error = path + " is not a record of tervalo-prepare; remove it";
    return std::nullopt;
  }
  LeftRecord left{*manifest, tab == std::string_view::npos ? "" : std::string(named.substr(tab + 1)), {}, {}};
  const NameKeys keys = NameKeys::Of(folder);
  size_t number = 1;
  // A last line without its line end was cut by the process's death: the
  // file it would have recorded was never placed.
  for (size_t start = first_end + 1, end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
    ++number;
    const std::string_view line = bytes.substr(start, end - start);
    if (line.substr(0, kTemporaryMark.size()) == kTemporaryMark) {
      if (const std::optional<std::string> temporary = Decoded(line.substr(kTemporaryMark.size()))) {
        left.temporaries.push_back(*temporary);
        continue;
      }
    }
    std::string problem;
    const std::optional<ManifestRow> row = ParseManifestRow(line, &problem);
    if (!row) {
      *error = path + ", line " + std::to_string(number) + ": " + problem + "; remove it";
      return std::nullopt;
    }
    switch (RowMatchesFile(*row, folder)) {
      case RowCheck::kMatches:
        left.rows[keys.Key(row->name)] = *row;
        break;
      case RowCheck::kInUse:
        *error = tool_os::JoinPath(folder, row->name) + " is in use by another program, and the record of an " +
                 "earlier run stays in " + path + " until it can be read; nothing was changed";
        return std::nullopt;
      case RowCheck::kDiffers:
        break;
    }
  }
  return left;
}

bool CleanUpAfterAnEarlierRun(const std::string& folder, std::string* cleaned, std::vector<std::string>* stays,
                              std::string* error) {
  const auto note = [cleaned](const std::string& what) { *cleaned += (cleaned->empty() ? "" : ", ") + what; };
  error->clear();
  for (const std::string& name : tool_os::FolderNames(folder)) {
    const std::string path = tool_os::JoinPath(folder, name);
    if (name.rfind(kKeepingPrefix, 0) == 0) {
      if (tool_os::KindOf(path) == tool_os::FileKind::kFile && tool_os::OwnedByThisUser(path) &&
          tool_os::RemovePath(path)) {
        note("rows it was keeping aside, unfinished, in " + path);
      }
      continue;
    }
    const bool scratch = name.rfind(kScratchPrefix, 0) == 0;
    if (!scratch && name.rfind(kStagingPrefix, 0) != 0) continue;
    if (tool_os::KindOf(path) != tool_os::FileKind::kFolder) continue;
    if (!tool_os::OwnedByThisUser(path)) continue;
    std::string reason;
    if (tool_os::RemoveTree(path, &reason)) {
      note(std::string(scratch ? "its scratch folder " : "its staging folder ") + path);
    } else {
      stays->push_back(reason + "; what an earlier run left in " + path + " stays");
    }
  }
  const std::string journal = tool_os::JoinPath(folder, kJournalName);
  const std::optional<LeftRecord> left = ReadLeftJournal(journal, folder, error);
  if (!error->empty()) return false;
  if (!left) return true;
  if (const int removed = RemoveTemporaries(*left); removed > 0) {
    note(std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") + " beside " + left->manifest);
  }
  if (!left->manifest.empty()) {
    std::vector<ManifestRow> rows;
    for (const auto& [name, row] : left->rows) rows.push_back(row);
    const std::unique_ptr<Journal> record = Journal::Left(journal);
    const auto note_temporary = [&record](const std::string& path, std::string* why) {
      return record->NoteTemporary(path, why);
    };
    // What that run found there it would have replaced; what was put there
    // since is replaced only when it is this set's record.
    const auto of_this_set = [&left, &folder](std::string* why) {
      const bool unchanged =
          !left->manifest_digest.empty() && Digest(ManifestState(left->manifest)) == left->manifest_digest;
      *why = unchanged ? "" : AnotherSetsManifest(left->manifest, folder);
      return why->empty();
    };
    std::string reason;
    if (WriteManifest(left->manifest, rows, note_temporary, &reason, of_this_set)) {
      note("its record (" + tool_cli::Counted(rows.size(), "row") + ", now in " + left->manifest + ")");
    } else {
      const std::string kept = KeepRows(journal, rows, error);
      if (kept.empty()) {
        *error = reason + "; the record of an earlier run stays in " + journal + ", and " + *error +
                 ": the next run on " + folder + " tries again, or move it away";
        return false;
      }
      error->clear();
      stays->push_back("the record of an earlier run could not be placed: " + reason + "; its " +
                       tool_cli::Counted(rows.size(), "row") + (rows.size() == 1 ? " is" : " are") + " kept in " +
                       kept + ", a manifest of its own: move it where it belongs");
    }
  } else {
    note("its record, empty");
  }
  tool_os::RemovePath(journal);
  return true;
}

}  // namespace prepare
