#include "tools/test_file/test_file.h"

#include "generator/random/random.h"

namespace test_file {

std::string Render(uint32_t tick) {
  // A process of the generator starts from a source never seeded, then
  // seeds it once from the clock: a write of a Seed that equals what Seed
  // holds would not restart it.
  ResetRandomSource();
  Seed = tick;
  const int32_t n = Draw(100) + 1;
  std::string file = std::to_string(n) + "\r\n";
  const size_t first = file.size();
  // Each weight written in place: a set of thousands of files is made in
  // the time its bytes take to draw.
  file.resize(first + 4 * static_cast<size_t>(n));
  for (size_t at = first; at < file.size(); at += 4) {
    file[at] = Draw(2) == 1 ? '2' : '1';
    file[at + 1] = '0';
    file[at + 2] = '0';
    file[at + 3] = ' ';
  }
  return file;
}

std::optional<uint32_t> FindTick(std::string_view bytes, uint32_t first, uint32_t last, uint32_t limit) {
  const uint32_t width = last - first;
  for (uint32_t step = 0; step <= width && step < limit; ++step) {
    if (Render(first + step) == bytes) return first + step;
  }
  return std::nullopt;
}

}  // namespace test_file
