// The processes around this one and its CPUs on Linux, from /proc and /sys.
#include "tools/os/posix_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tools/os/file.h"
#include "tools/os/path.h"

namespace tool_os {
namespace {

// "/proc/PID/TAIL" in `path`, without allocating.
void ProcPath(pid_t pid, const char* tail, char (&path)[64]) {
  char digits[16];
  int count = 0;
  for (pid_t rest = pid; rest > 0 && count < 15; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  size_t at = 0;
  for (const char* head = "/proc/"; *head != '\0';) path[at++] = *head++;
  while (count > 0) path[at++] = digits[--count];
  while (*tail != '\0' && at + 1 < sizeof(path)) path[at++] = *tail++;
  path[at] = '\0';
}

// The bytes of /proc/PID/stat after the last ')' of "PID (NAME) ...", where
// NAME may hold anything; their count, or -1 when it cannot be read.
ssize_t StatFields(pid_t pid, char* fields, size_t size) {
  char path[64];
  ProcPath(pid, "/stat", path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, fields, size);
  close(fd);
  ssize_t field = n;
  while (field > 0 && fields[field - 1] != ')') --field;
  if (field <= 0 || field + 1 >= n) return -1;
  ssize_t length = 0;
  for (ssize_t at = field + 1; at < n; ++at) fields[length++] = fields[at];
  return length;
}

// Field `wanted` (3 is the state) of the fields after the name, as a
// number; the state's letter as it is.
int64_t Field(const char* fields, ssize_t length, int wanted) {
  int field = 2;
  ssize_t at = 0;
  while (at < length && field < wanted) {
    while (at < length && fields[at] == ' ') ++at;
    ++field;
    if (field == wanted) break;
    while (at < length && fields[at] != ' ') ++at;
  }
  if (at >= length) return 0;
  if (fields[at] < '0' || fields[at] > '9') return fields[at];
  int64_t value = 0;
  for (; at < length && fields[at] >= '0' && fields[at] <= '9'; ++at) value = value * 10 + (fields[at] - '0');
  return value;
}

// What the file of /proc at `path` holds, read to its end: a file of the
// kernel's own, which no one can replace, read with no more calls than
// needed; false when it cannot be opened.
bool ReadProcFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[4096];
  for (ssize_t n = 0; (n = read(fd, buffer, sizeof(buffer))) > 0 && bytes->size() < (1u << 20);) {
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

void AddPids(const std::string& list, std::vector<pid_t>* pids) {
  for (const char* at = list.c_str(); *at != '\0';) {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    pids->push_back(static_cast<pid_t>(pid));
    at = end;
  }
}

}  // namespace

pid_t ParentOf(pid_t pid) {
  char fields[512];
  const ssize_t length = StatFields(pid, fields, sizeof(fields));
  return length < 0 ? 0 : static_cast<pid_t>(Field(fields, length, 4));
}

bool ReadProcessStat(pid_t pid, ProcessStat* stat) {
  char fields[2048];
  const ssize_t length = StatFields(pid, fields, sizeof(fields));
  if (length < 0) return false;
  stat->zombie = Field(fields, length, 3) == 'Z';
  stat->cpu_ticks = 0;
  for (int field = 14; field <= 17; ++field) stat->cpu_ticks += Field(fields, length, field);
  stat->threads = static_cast<int>(Field(fields, length, 20));
  stat->resident_pages = Field(fields, length, 24);
  return true;
}

std::vector<pid_t> ChildrenOf(pid_t pid, bool one_thread) {
  std::vector<pid_t> children;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/";
  const std::vector<std::string> tasks = one_thread ? std::vector<std::string>{std::to_string(pid)} : FolderNames(task);
  bool listed = !tasks.empty();
  std::string list;
  for (const std::string& thread : tasks) {
    if (ReadProcFile(task + thread + "/children", &list)) {
      AddPids(list, &children);
    } else if (KindOf(task + thread) != FileKind::kMissing) {
      listed = false;  // a kernel without the lists
      break;
    }
  }
  if (listed || KindOf("/proc/" + std::to_string(pid)) == FileKind::kMissing) return children;
  children.clear();
  for (const std::string& name : FolderNames("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t other = static_cast<pid_t>(std::stol(name));
    if (ParentOf(other) == pid) children.push_back(other);
  }
  return children;
}

std::vector<cpu_set_t> CoresOfThisProgram() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<cpu_set_t> cores;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return cores;
  cpu_set_t placed;
  CPU_ZERO(&placed);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || CPU_ISSET(cpu, &placed)) continue;
    // "0-1" or "0,8": the hardware threads of this CPU's core.
    cpu_set_t core;
    CPU_ZERO(&core);
    CPU_SET(cpu, &core);
    const FileRead siblings =
        ReadRegularFile("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list", 4096);
    for (const char* at = siblings.bytes.c_str(); siblings.outcome == ReadOutcome::kRead && *at != '\0';) {
      char* end = nullptr;
      const long first = std::strtol(at, &end, 10);
      if (end == at) break;
      long last = first;
      if (*end == '-') last = std::strtol(end + 1, &end, 10);
      for (long sibling = first; sibling <= last && sibling < CPU_SETSIZE; ++sibling) {
        if (sibling >= 0 && CPU_ISSET(sibling, &allowed)) CPU_SET(sibling, &core);
      }
      at = *end == ',' ? end + 1 : end;
      if (*end != ',') break;
    }
    CPU_OR(&placed, &placed, &core);
    cores.push_back(core);
  }
  return cores;
}

}  // namespace tool_os
