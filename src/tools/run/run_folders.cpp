#include "tools/run/run_folders.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/os/thread.h"

namespace run {
namespace {

constexpr const char* kScratchPrefix = "tervalo-run-";
constexpr std::string_view kLockEnd = ".lock";

// The runs' folders waiting to be removed at most: past them a run waits,
// so that a removal slower than the runs does not fill the disk, and an
// interrupted run, which removes them all before it ends, ends soon.
constexpr size_t kMostWaiting = 16;

// Removes from `temporary` the scratch folders of this user's runs that were
// killed: those whose lock beside them a run left and no process holds. On
// Windows a lock goes with its holder, so that a killed run's folder cannot
// be told from one being made, and is left.
void RemoveKilledRunsFolders(const std::string& temporary) {
  if (tool_os::WindowsNames()) return;
  for (const std::string& name : tool_os::FolderNames(temporary)) {
    if (name.rfind(kScratchPrefix, 0) != 0 || name.size() <= kLockEnd.size() ||
        name.compare(name.size() - kLockEnd.size(), kLockEnd.size(), kLockEnd) != 0) {
      continue;
    }
    bool in_use = false;
    bool stale = false;
    std::string error;
    const std::unique_ptr<tool_os::FolderLock> lock = tool_os::LockFolder(temporary, name, &in_use, &stale, &error);
    const std::string folder = tool_os::JoinPath(temporary, name.substr(0, name.size() - kLockEnd.size()));
    if (lock && stale && tool_os::KindOf(folder) == tool_os::FileKind::kFolder && tool_os::OwnedByThisUser(folder)) {
      tool_os::RemoveTree(folder, &error);
    }
  }
}

}  // namespace

// One thread removes the folders handed to it, in turn. Removing a folder
// costs about as much as a run of a small program, which the runs side by
// side would otherwise wait for, one after another.
struct RunFolders::Removals {
  struct Folder {
    size_t key;
    std::string path;
    std::string extra;
  };

  explicit Removals(RunFolders& folders) : folders(folders) {}

  void Work() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stop || !waiting.empty(); });
      if (waiting.empty()) return;
      const Folder folder = std::move(waiting.front());
      waiting.pop_front();
      busy = true;
      lock.unlock();
      changed.notify_all();
      std::string stays = folders.Remove(folder.path, folder.extra);
      lock.lock();
      busy = false;
      if (!stays.empty()) stayed.emplace_back(folder.key, std::move(stays));
      changed.notify_all();
    }
  }

  RunFolders& folders;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Folder> waiting;
  bool busy = false;  // a folder is being removed
  bool stop = false;
  std::vector<std::pair<size_t, std::string>> stayed;
  std::thread thread;  // not joinable when none could be started
};

RunFolders::RunFolders() = default;

RunFolders::~RunFolders() {
  if (removals_ && removals_->thread.joinable()) {
    {
      const std::lock_guard lock(removals_->mutex);
      removals_->stop = true;
    }
    removals_->changed.notify_all();
    removals_->thread.join();
  }
  // A run may have moved the scratch folder away: it is removed where it
  // went, as well as what stands at its name now (a link, never followed).
  std::string ignored;
  std::string now;
  if (held_ && held_->Moved(&now) && !now.empty()) tool_os::RemoveTree(now, &ignored);
  // Let go first: on Windows a held folder cannot be removed.
  held_.reset();
  if (!scratch_.empty()) tool_os::RemoveTree(scratch_, &ignored);
  lock_.reset();
}

void RunFolders::RemoveLater(size_t key, const std::string& folder, const std::string& extra) {
  if (!removals_) {
    removals_ = std::make_unique<Removals>(*this);
    try {
      removals_->thread = tool_os::StartQuietThread([removals = removals_.get()] { removals->Work(); });
    } catch (const std::system_error&) {
    }
  }
  Removals& removals = *removals_;
  if (!removals.thread.joinable()) {
    if (std::string stays = Remove(folder, extra); !stays.empty()) removals.stayed.emplace_back(key, std::move(stays));
    return;
  }
  {
    std::unique_lock lock(removals.mutex);
    removals.changed.wait(lock, [&] { return removals.waiting.size() < kMostWaiting; });
    removals.waiting.push_back({key, folder, extra});
  }
  removals.changed.notify_all();
}

std::vector<std::pair<size_t, std::string>> RunFolders::Removed() {
  if (!removals_) return {};
  std::unique_lock lock(removals_->mutex);
  removals_->changed.wait(lock, [this] { return removals_->waiting.empty() && !removals_->busy; });
  return std::exchange(removals_->stayed, {});
}

bool RunFolders::Make(std::string* error) {
  std::error_code failed;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
  if (failed) {
    *error = "cannot find the system's temporary folder: " + failed.message();
    return false;
  }
  RemoveKilledRunsFolders(tool_os::PathText(temporary));
  scratch_ = tool_os::MakeScratchFolder(tool_os::PathText(temporary), kScratchPrefix, error);
  if (scratch_.empty()) return false;
  // Held from now on: the runs' folders are made, entered and removed from
  // it wherever a run moves it, and a link put at its name leads nowhere.
  held_ = tool_os::HeldFolder::Open(scratch_, false, error);
  if (!held_) return false;
  // Beside it and held for the whole run, so that the next run removes the
  // folder of one that was killed. Without it (another run looked at it at
  // that moment) the folder is only not found again.
  bool in_use = false;
  bool stale = false;
  std::string ignored;
  const std::string name = tool_os::PathText(tool_os::FsPath(scratch_).filename());
  lock_ = tool_os::LockFolder(tool_os::PathText(temporary), name + std::string(kLockEnd), &in_use, &stale, &ignored);
  if (const std::string problem = tool_os::ChildFolderProblem(tool_os::JoinPath(scratch_, "run-XXXXXX"), kOutputName);
      !problem.empty()) {
    *error = problem;
    return false;
  }
  return true;
}

std::string RunFolders::MakeRunFolder(const std::string& input, std::string* error) {
  const std::string folder = tool_os::MakeScratchFolder(scratch_, "run-", error);
  if (folder.empty()) return "";
  const std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(tool_os::JoinPath(folder, kInputName), error);
  if (!file || !file->Write(input, error)) {
    std::string ignored;
    tool_os::RemoveTree(folder, &ignored);
    return "";
  }
  return folder;
}

void RunFolders::MakeUsable() { tool_os::RestoreScratchFolderMode(scratch_); }

std::string RunFolders::Remove(const std::string& folder, const std::string& extra) {
  std::string error;
  if (!extra.empty() && tool_os::KindOf(extra) != tool_os::FileKind::kMissing) tool_os::RemoveTree(extra, &error);
  if (!tool_os::RemoveTree(folder, &error)) return error;
  return "";
}

}  // namespace run
