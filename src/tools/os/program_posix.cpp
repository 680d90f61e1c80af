// Programs on POSIX (Linux): this one's from /proc/self/exe, others found
// by PATH, any regular file this user may execute.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/os/program.h"

namespace tool_os {
namespace {

// The machine of this build's own programs in an ELF header (e_machine),
// and its name.
#if defined(__x86_64__)
constexpr unsigned kMachine = 62;
constexpr const char* kMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr unsigned kMachine = 183;
constexpr const char* kMachineName = "AArch64";
#elif defined(__riscv)
constexpr unsigned kMachine = 243;
constexpr const char* kMachineName = "RISC-V";
#else
constexpr unsigned kMachine = 0;  // any
constexpr const char* kMachineName = "this CPU";
#endif

// Why the first bytes of the file at `path` are not those of a program the
// kernel starts here, or empty: a script with a #! line, or an ELF
// executable for this CPU (on x86-64 for its 32-bit forerunner too).
std::string FormatProblem(const std::string& path) {
  unsigned char head[20] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return access(path.c_str(), X_OK) == 0 ? "" : std::strerror(errno);  // execute-only
  const ssize_t n = read(fd, head, sizeof(head));
  close(fd);
  if (n >= 2 && head[0] == '#' && head[1] == '!') return "";
  if (n == static_cast<ssize_t>(sizeof(head)) && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
      head[3] == 'F') {
    const unsigned machine = head[5] == 2 ? head[18] << 8 | head[19] : head[19] << 8 | head[18];
    if (kMachine == 0 || machine == kMachine || (kMachine == 62 && machine == 3)) return "";
    return std::string("it is not a program for this system: an ELF file for another CPU than ") + kMachineName;
  }
  return "it is not a program for this system: neither an executable (ELF) nor a script with a #! line";
}

}  // namespace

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
  return FormatProblem(path);
}

}  // namespace tool_os
