#include "tools/prepare/earlier_run.h"

#include <memory>
#include <optional>

#include "tools/cli/messages.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/journal.h"
#include "tools/prepare/names.h"
#include "tools/prepare/record.h"

namespace prepare {
namespace {

// What is cleaned, in one list: "its lock, its scratch folder out/...".
class Cleaned {
 public:
  explicit Cleaned(std::string* said) : said_(said) {}
  void Add(const std::string& what) { *said_ += (said_->empty() ? "" : ", ") + what; }

 private:
  std::string* said_;
};

// Removes the folder `path` that a killed run left, when it is this user's
// folder, saying so as `what`.
void RemoveLeftFolder(const std::string& path, const char* what, Cleaned* cleaned, std::vector<std::string>* stays) {
  if (tool_os::KindOf(path) != tool_os::FileKind::kFolder) return;
  if (!tool_os::OwnedByThisUser(path)) return;
  std::string reason;
  if (tool_os::RemoveTree(path, &reason)) {
    cleaned->Add(what + path);
  } else {
    stays->push_back(reason + "; what an earlier run left in " + path + " stays");
  }
}

// Removes the scratch and staging folders, the unfinished rows kept aside
// and the unfinished journal that a killed run left in `folder`: this
// user's only.
void RemoveWhatARunLeft(const std::string& folder, Cleaned* cleaned, std::vector<std::string>* stays) {
  for (const std::string& name : tool_os::FolderNames(folder)) {
    const std::string path = tool_os::JoinPath(folder, name);
    const bool keeping = name.rfind(kKeepingPrefix, 0) == 0;
    if (keeping || name.rfind(kJournalStagingPrefix, 0) == 0) {
      if (tool_os::KindOf(path) == tool_os::FileKind::kFile && tool_os::OwnedByThisUser(path) &&
          tool_os::RemovePath(path)) {
        cleaned->Add((keeping ? "rows it was keeping aside, unfinished, in " : "its journal, unfinished, ") + path);
      }
      continue;
    }
    if (name.rfind(kScratchPrefix, 0) == 0) RemoveLeftFolder(path, "its scratch folder ", cleaned, stays);
    if (name.rfind(kStagingPrefix, 0) == 0) RemoveLeftFolder(path, "its staging folder ", cleaned, stays);
  }
}

// Removes the folders of runs outside `folder` that `lines` name, of the
// scratch folders' names (rule 5).
void RemoveRunFolders(const JournalLines& lines, Cleaned* cleaned, std::vector<std::string>* stays) {
  for (const std::string& path : lines.run_folders) {
    if (tool_os::PathText(tool_os::FsPath(path).filename()).rfind(kScratchPrefix, 0) != 0) continue;
    RemoveLeftFolder(path, "its scratch folder ", cleaned, stays);
  }
}

// Removes the temporary files that `lines` name beside their manifest and
// that are still there: this user's regular files, of the names the
// manifest's own temporary files have (rule 5). Gives how many it removed.
int RemoveTemporaries(const JournalLines& lines) {
  int removed = 0;
  for (const std::string& path : lines.temporaries) {
    if (path.rfind(lines.manifest + kTemporarySuffix, 0) != 0) continue;
    if (tool_os::KindOf(path) != tool_os::FileKind::kFile || !tool_os::OwnedByThisUser(path)) continue;
    if (tool_os::RemovePath(path)) ++removed;
  }
  return removed;
}

// The rows of the record `left` in the manifest it was kept for, joined to
// what that holds, or in a manifest of their own; false with `*error` when
// they can go to neither.
bool PlaceLeftRecord(Record* left, const std::string& manifest, const std::string& folder, Cleaned* cleaned,
                     std::vector<std::string>* stays, std::string* error) {
  if (!left->TakeOverJournal(error)) {
    *error += "; the record of an earlier run stays in " + left->JournalPath() + ": the next run on " + folder +
              " tries again";
    return false;
  }
  std::vector<ManifestRow> rows = left->KnownRows();
  std::string another;
  std::string reason;
  if (left->PlaceManifest(&rows, &another, &reason)) {
    cleaned->Add("its record (" + tool_cli::Counted(rows.size(), "row") + ", now in " + manifest + ")");
    return true;
  }
  const std::string kept = left->KeepAside(rows, error);
  if (kept.empty()) {
    *error = reason + "; the record of an earlier run stays in " + left->JournalPath() + ", and " + *error +
             ": the next run on " + folder + " tries again, or move it away";
    return false;
  }
  error->clear();
  stays->push_back("the record of an earlier run could not be placed: " + reason + "; its " +
                   tool_cli::Counted(rows.size(), "row") + (rows.size() == 1 ? " is" : " are") + " kept in " + kept +
                   ", a manifest of its own: move it where it belongs");
  return true;
}

}  // namespace

bool CleanUpAfterAnEarlierRun(const std::string& folder, std::string* cleaned_said, std::vector<std::string>* stays,
                              std::vector<std::string>* carried, std::string* error) {
  Cleaned cleaned(cleaned_said);
  RemoveWhatARunLeft(folder, &cleaned, stays);
  const std::string journal = tool_os::JoinPath(folder, kJournalName);
  const std::optional<JournalLines> lines = ReadJournal(journal, error);
  if (!error->empty()) return false;
  if (!lines) return true;
  const std::unique_ptr<Record> left = Record::Left(folder, journal, *lines, error);
  if (!left) return false;
  RemoveRunFolders(*lines, &cleaned, stays);
  if (const int removed = RemoveTemporaries(*lines); removed > 0) {
    cleaned.Add(std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") + " beside " + lines->manifest);
  }
  if (left->HasManifest()) {
    if (!PlaceLeftRecord(left.get(), lines->manifest, folder, &cleaned, stays, error)) return false;
  } else if (lines->version < 4) {
    cleaned.Add("its record, empty");
  }
  *carried = left->Carried();
  // Windows removes and replaces no file that is open.
  left->CloseJournal();
  if (carried->empty()) {
    tool_os::RemovePath(journal);
  } else if (left->HasManifest()) {
    // The names alone stay on record, for the batch to take over (rule 10).
    JournalLines names;
    names.new_files = *carried;
    if (!Journal::Start(journal, names, /*replace=*/true, error)) return false;
  }
  return true;
}

}  // namespace prepare
