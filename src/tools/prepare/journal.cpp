#include "tools/prepare/journal.h"

#include <algorithm>

#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/os/staged_file.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"

namespace prepare {
namespace {

// Every first line begins so; version 3 on goes on with " v3", the
// earlier ones with the tab.
constexpr std::string_view kJournalMark = "tervalo-prepare journal";
// How the lines that are no rows begin: a name that begins so is never a
// file of a set, and such a line never a row.
constexpr std::string_view kTemporaryMark = ".tervalo-prepare temporary\t";
constexpr std::string_view kNewMark = ".tervalo-prepare new\t";
constexpr std::string_view kRunFolderMark = ".tervalo-prepare run folder\t";
// How every line of version 4 on ends (rule 3), but for its LF.
constexpr std::string_view kEndMark = "\t.";
constexpr size_t kDigestLength = 16;

// A journal holds what one batch had on record at its start, and a row and
// a new line for each file it made after.
constexpr size_t kLargestJournalBytes = 4 * kLargestManifestBytes + 4 * 4096;

// A line of this version: `text` and its end mark.
std::string Line(const std::string& text) { return text + std::string(kEndMark) + '\n'; }

// The row of `row`, as a line of this version.
std::string RowLine(const ManifestRow& row) {
  std::string line = ManifestLine(row);
  line.insert(line.size() - 1, kEndMark);
  return line;
}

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

bool IsDigest(std::string_view text) {
  return text.size() == kDigestLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The version, the manifest and the digest of the first line `line`, into
// `*lines`; false with `*error` when it is no journal's first line of a
// version this program reads.
bool ReadFirstLine(std::string_view line, JournalLines* lines, std::string* error) {
  *error = "is not a record of tervalo-prepare";
  if (line.substr(0, kJournalMark.size()) != kJournalMark) return false;
  std::string_view rest = line.substr(kJournalMark.size());
  if (rest.substr(0, 2) == " v") {
    const size_t tab = rest.find('\t');
    const std::optional<uint64_t> version = DecimalNumber(rest.substr(2, tab - 2), 1000000);
    if (!version || *version < 3 || tab == std::string_view::npos) return false;
    if (*version > kJournalVersion) {
      *error = "is a journal of version " + std::to_string(*version) + ", which only a later tervalo-prepare reads";
      return false;
    }
    lines->version = static_cast<int>(*version);
    rest = rest.substr(tab);
  } else if (rest.substr(0, 1) != "\t") {
    return false;
  }
  // The manifest's path, encoded, so that no tab of its own comes before
  // the digest.
  std::string_view fields = rest.substr(1);
  if (lines->version >= 4) {
    if (fields.size() < kEndMark.size() || fields.substr(fields.size() - kEndMark.size()) != kEndMark) return false;
    fields.remove_suffix(kEndMark.size());
  }
  const size_t tab = fields.find('\t');
  const std::optional<std::string> manifest = Decoded(fields.substr(0, tab));
  if (lines->version == 0) lines->version = tab == std::string_view::npos ? 1 : 2;
  if (tab != std::string_view::npos) lines->digest = std::string(fields.substr(tab + 1));
  if (!manifest) return false;
  // From version 4 on a batch without a manifest has a journal too, with
  // neither a manifest nor a digest; and a journal taken over from one of
  // version 1 keeps its digest unknown (rule 7).
  const bool unknown = lines->version >= 4 && lines->digest.empty();
  if (lines->version >= 3 && !unknown && (manifest->empty() || !IsDigest(lines->digest))) return false;
  lines->manifest = *manifest;
  error->clear();
  return true;
}

// `line`, of a journal of `version`, into `*lines` when it is one of the
// lines that name a path or a name; false when it is none of them.
bool ReadNamingLine(std::string_view line, JournalLines* lines) {
  const struct {
    std::string_view mark;
    int since;
    std::vector<std::string> JournalLines::*list;
  } kinds[] = {
      {kTemporaryMark, 1, &JournalLines::temporaries},
      {kNewMark, 4, &JournalLines::new_files},
      {kRunFolderMark, 4, &JournalLines::run_folders},
  };
  for (const auto& kind : kinds) {
    if (lines->version < kind.since || line.substr(0, kind.mark.size()) != kind.mark) continue;
    std::optional<std::string> path = Decoded(line.substr(kind.mark.size()));
    if (!path) return false;
    (lines->*kind.list).push_back(std::move(*path));
    return true;
  }
  return false;
}

// Whether `bytes`, with no line end, are the start of a first line that a
// process's death cut (rule 1): of version 3 on, or of an earlier one.
bool CutFirstLine(std::string_view bytes) {
  for (const std::string_view start : {" v", "\t"}) {
    const std::string begins = std::string(kJournalMark) + std::string(start);
    const std::string_view begun = bytes.substr(0, begins.size());
    if (std::string_view(begins).substr(0, begun.size()) == begun) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Journal> Journal::Start(const std::string& path, const JournalLines& lines, bool replace,
                                        std::string* error) {
  std::string bytes = Line(std::string(kJournalMark) + " v" + std::to_string(kJournalVersion) + '\t' +
                           Encoded(lines.manifest) + '\t' + lines.digest);
  for (const ManifestRow& row : lines.rows) bytes += RowLine(row);
  for (const std::string& name : lines.new_files) bytes += Line(std::string(kNewMark) + Encoded(name));
  for (const std::string& folder : lines.run_folders) bytes += Line(std::string(kRunFolderMark) + Encoded(folder));
  // Whole under a name of its own first (rule 1).
  const std::string folder = tool_os::PathText(tool_os::FsPath(path).parent_path());
  const std::unique_ptr<tool_os::StagedFile> staged =
      tool_os::StagedFile::Create(tool_os::JoinPath(folder, kJournalStagingPrefix + tool_os::UniqueSuffix()), error);
  if (!staged || !staged->Write(bytes, error) || staged->Place(path, replace, error) != tool_os::Placement::kPlaced) {
    return nullptr;
  }
  std::unique_ptr<tool_os::NewFile> file = tool_os::OpenToAppend(path, error);
  if (!file) {
    // What it replaced is gone; a journal made new records nothing yet.
    if (!replace) tool_os::RemovePath(path);
    return nullptr;
  }
  return std::unique_ptr<Journal>(new Journal(path, std::move(file)));
}

bool Journal::Add(const ManifestRow* row, const std::string* new_file, std::string* error) {
  std::string lines = row != nullptr ? RowLine(*row) : std::string();
  if (new_file != nullptr) lines += Line(std::string(kNewMark) + Encoded(*new_file));
  return lines.empty() || Write(lines, error);
}

bool Journal::NoteTemporary(const std::string& path, std::string* error) {
  if (std::find(temporaries_.begin(), temporaries_.end(), path) != temporaries_.end()) return true;
  if (!Write(Line(std::string(kTemporaryMark) + Encoded(path)), error)) return false;
  temporaries_.push_back(path);
  return true;
}

bool Journal::NoteRunFolder(const std::string& path, std::string* error) {
  return Write(Line(std::string(kRunFolderMark) + Encoded(path)), error);
}

bool Journal::Write(const std::string& line, std::string* error) {
  if (file_) return file_->Write(line, error);
  const std::unique_ptr<tool_os::NewFile> file = tool_os::OpenToAppend(path_, error);
  return file && file->Write(line, error);
}

std::optional<JournalLines> ParseJournal(std::string_view bytes, std::string* error) {
  JournalLines lines;
  const size_t first_end = bytes.find('\n');
  if (first_end == std::string_view::npos && CutFirstLine(bytes)) return lines;
  if (first_end == std::string_view::npos || !ReadFirstLine(bytes.substr(0, first_end), &lines, error)) {
    if (first_end == std::string_view::npos) *error = "is not a record of tervalo-prepare";
    return std::nullopt;
  }
  size_t number = 1;
  // A last line without its line end is dropped, and from version 4 on any
  // line without its end mark (rule 3).
  for (size_t start = first_end + 1, end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
    ++number;
    std::string_view line = bytes.substr(start, end - start);
    if (lines.version >= 4) {
      if (line.size() < kEndMark.size() || line.substr(line.size() - kEndMark.size()) != kEndMark) continue;
      line.remove_suffix(kEndMark.size());
    }
    if (ReadNamingLine(line, &lines)) continue;
    std::string problem;
    std::optional<ManifestRow> row = ParseManifestRow(line, &problem);
    if (!row) {
      lines.damage = "line " + std::to_string(number) + ": " + problem;
      break;
    }
    lines.rows.push_back(std::move(*row));
    lines.row_lines.push_back(number);
  }
  return lines;
}

std::optional<JournalLines> ReadJournal(const std::string& path, std::string* error) {
  error->clear();
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, kLargestJournalBytes);
  const tool_os::FileKind kind = tool_os::KindOf(path);
  const std::string not_ours = path + " is not a regular file: it is not a record of tervalo-prepare; remove it";
  if (kind == tool_os::FileKind::kOther) {
    *error = not_ours;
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
      *error = not_ours;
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
  std::string problem;
  std::optional<JournalLines> lines = ParseJournal(file.bytes, &problem);
  if (!lines) *error = path + " " + problem + "; remove it";
  return lines;
}

}  // namespace prepare
