// The search of tervalo-prepare against the search floor (find_floor.c):
// FindTicks for the same condition over the same ticks, every tick that
// meets it taken.
//
//   find_ticks COUNT THREADS [FIRST_TICK]: THREADS 0 for one on each core;
//   prints the ticks found, the seconds the search took and its threads.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tools/os/processors.h"
#include "tools/prepare/tick_search.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: find_ticks COUNT THREADS [FIRST_TICK]\n");
    return 2;
  }
  using prepare::TickCondition;
  prepare::TickSearch search;
  search.conditions = {{TickCondition::Of::kHundreds, TickCondition::Kind::kRange, 0, 0},
                       {TickCondition::Of::kTwoHundreds, TickCondition::Kind::kOdd},
                       {TickCondition::Of::kN, TickCondition::Kind::kRange, 3, 100}};
  search.limit = std::strtoull(argv[1], nullptr, 10);
  search.want = static_cast<size_t>(search.limit);
  search.threads = std::atoi(argv[2]);
  if (argc > 3) search.from = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const int threads = search.threads > 0 ? search.threads : tool_os::PhysicalCores();
  const auto start = std::chrono::steady_clock::now();
  const prepare::TickSearchResult result = prepare::FindTicks(
      search, [](uint32_t) { return true; }, [] { return false; }, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu %.6f %d\n", result.ticks.size(), seconds, threads);
  return 0;
}
