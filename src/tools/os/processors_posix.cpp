// Cores on POSIX (Linux): the affinity mask, and each processor's core and
// package as /sys tells them.
#include <sched.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "tools/os/processors.h"

namespace tool_os {
namespace {

// The number in the file `path`, or -1.
long NumberIn(const std::string& path) {
  std::ifstream in(path);
  long value = -1;
  if (!(in >> value)) return -1;
  return value;
}

}  // namespace

int PhysicalCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  std::set<std::pair<long, long>> cores;
  int unknown = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    const long core = NumberIn(topology + "core_id");
    const long package = NumberIn(topology + "physical_package_id");
    if (core < 0) {
      ++unknown;
    } else {
      cores.emplace(package, core);
    }
  }
  const int count = static_cast<int>(cores.size()) + unknown;
  return count > 0 ? count : 1;
}

int ProcessorsOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace tool_os
