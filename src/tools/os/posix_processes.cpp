// The processes around this one on Linux, from /proc.
#include "tools/os/posix_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tools/os/file.h"
#include "tools/os/path.h"

namespace tool_os {

// From the fourth field of /proc/PID/stat.
pid_t ParentOf(pid_t pid) {
  char path[32] = "/proc/";
  char digits[16];
  int count = 0;
  for (pid_t rest = pid; rest > 0 && count < 15; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  size_t at = 6;
  while (count > 0) path[at++] = digits[--count];
  for (const char* tail = "/stat"; *tail != '\0';) path[at++] = *tail++;
  path[at] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // "PID (NAME) STATE PPID ...", where NAME, at most 16 bytes, may hold
  // anything: the fields go on after its last ')'.
  char stat[256];
  const ssize_t n = read(fd, stat, sizeof(stat));
  close(fd);
  ssize_t field = n;
  while (field > 0 && stat[field - 1] != ')') --field;
  if (field <= 0 || field + 3 >= n) return 0;
  pid_t parent = 0;
  for (field += 3; field < n && stat[field] >= '0' && stat[field] <= '9'; ++field) {
    parent = parent * 10 + (stat[field] - '0');
  }
  return parent;
}

std::vector<pid_t> ChildrenOfThisProgram() {
  std::vector<pid_t> children;
  const std::vector<std::string> tasks = FolderNames("/proc/self/task");
  bool listed = !tasks.empty();
  for (const std::string& task : tasks) {
    const FileRead list = ReadRegularFile("/proc/self/task/" + task + "/children", 1 << 20);
    if (list.outcome != ReadOutcome::kRead) {
      listed = false;
      break;
    }
    for (const char* at = list.bytes.c_str(); *at != '\0';) {
      char* end = nullptr;
      const long pid = std::strtol(at, &end, 10);
      if (end == at) break;
      children.push_back(static_cast<pid_t>(pid));
      at = end;
    }
  }
  if (listed) return children;
  children.clear();
  for (const std::string& name : FolderNames("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (ParentOf(pid) == getpid()) children.push_back(pid);
  }
  return children;
}

}  // namespace tool_os
