// Programs on POSIX (Linux): this one's from /proc/self/exe, others found
// by PATH, any regular file this user may execute.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/os/program.h"

namespace tool_os {

std::string ProgramFolder() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  std::string whole(path.data(), static_cast<size_t>(n));
  const size_t slash = whole.rfind('/');
  return slash == std::string::npos ? "" : whole.substr(0, slash);
}

std::string FindOnPath(const std::string& name, const std::string& start_folder) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // An empty entry is the current folder; the child runs elsewhere.
    if (folder.empty() || folder[0] != '/') folder = start_folder + (folder.empty() ? "" : "/" + folder);
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && ProgramProblem(candidate).empty()) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ExecutableName(const std::string& name) { return name; }

std::string ProgramNamed(const std::string& path) { return path; }

std::string ProgramProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return "";
}

}  // namespace tool_os
