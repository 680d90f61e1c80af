// The generator's file for a tick count, made in this process: what
// tervalo-gen writes when the clock reads `tick` at its start.
#ifndef TERVALO_PREPARE_RENDER_H_
#define TERVALO_PREPARE_RENDER_H_

#include <cstdint>
#include <optional>
#include <string>

namespace prepare {

// The count, CR LF, then the weights, each followed by a space, drawn from
// the generator's random source seeded with `tick`.
std::string RenderTestFile(uint32_t tick);

// The tick from `first` to `last` (inclusive, modulo 2^32) whose file is
// `bytes`, searching at most `limit` ticks from `first`.
std::optional<uint32_t> FindTick(const std::string& bytes, uint32_t first, uint32_t last,
                                 uint32_t limit);

}  // namespace prepare

#endif  // TERVALO_PREPARE_RENDER_H_
