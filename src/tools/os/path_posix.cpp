// Paths on POSIX (Linux): the system's bytes, / between names, names told
// apart by their bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/os/path.h"

namespace tool_os {

bool WindowsNames() { return false; }

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }
std::string PathText(const std::filesystem::path& path) { return path.string(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).string();
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ignored);
  return (resolved.empty() ? absolute.lexically_normal() : resolved).string();
}

// Linux's file systems tell names apart by their bytes; one that does not
// (vfat) folds at least the letters of ASCII.
bool IgnoresCase(const std::string&) { return false; }
std::string CaseFolded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

FileKind KindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kFile;
  return S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool OwnedByThisUser(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_ino == second.st_ino &&
         first.st_dev == second.st_dev;
}

bool MakeFolders(const std::string& path, std::vector<std::string>* made, std::string* error) {
  std::vector<std::filesystem::path> missing;
  std::error_code ignored;
  for (std::filesystem::path p = std::filesystem::path(path).lexically_normal();
       !p.empty() && !std::filesystem::exists(std::filesystem::symlink_status(p, ignored)); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  std::error_code failure;
  std::filesystem::create_directories(path, failure);
  for (const std::filesystem::path& p : missing) {
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ignored))) made->push_back(p.string());
  }
  if (failure || !std::filesystem::is_directory(path, ignored)) {
    *error = "cannot make the folder " + path + (failure ? ": " + failure.message() : "");
    return false;
  }
  return true;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

namespace {

// As many links as the kernel follows in one path.
constexpr int kLinksFollowed = 40;

}  // namespace

// The path is walked as the kernel walks it: a link met on the way gives
// way to the path it holds, taken from the link's folder, and the links
// followed are counted over the whole walk, so that links that lead to
// links cost one step each, not a walk of their own each time they are met.
std::string PlantedLinkProblem(const std::string& path) {
  const uid_t me = geteuid();
  const std::filesystem::path given(path);
  std::deque<std::filesystem::path> parts(given.begin(), given.end());
  // What is walked so far holds no link: a link met is replaced by its
  // path, so that ".." goes up from where the link leads.
  std::filesystem::path walked;
  int followed = 0;
  while (!parts.empty()) {
    const std::filesystem::path part = std::move(parts.front());
    parts.pop_front();
    if (part == "/") {
      walked = "/";
      continue;
    }
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (walked.empty() || walked.filename() == "..") {
        walked /= "..";
      } else if (walked != "/") {
        walked = walked.parent_path();
      }
      continue;
    }
    const std::filesystem::path folder = walked.empty() ? "." : walked;
    const std::filesystem::path here = walked / part;
    struct stat link {};
    struct stat parent {};
    if (lstat(here.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || stat(folder.c_str(), &parent) != 0) {
      walked = here;
      continue;
    }
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != me && link.st_uid != parent.st_uid) {
      return "goes through " + here.string() + ", a link that another user made in " + folder.string() +
             ", a folder everyone may write: it is not followed";
    }
    std::error_code unread;
    const std::filesystem::path target = std::filesystem::read_symlink(here, unread);
    if (target.empty()) {
      walked = here;
      continue;
    }
    if (++followed > kLinksFollowed) {
      return "goes through more than " + std::to_string(kLinksFollowed) + " links: it is not followed";
    }
    parts.insert(parts.begin(), target.begin(), target.end());
  }
  return "";
}

std::vector<std::string> FilesMatching(const std::string& operand) { return {operand}; }

std::string ChildFolderProblem(const std::string&, const std::string&) { return ""; }

std::string TemporaryFolder() { return ""; }

}  // namespace tool_os
