// The output a run left, read a part at a time up to its limit: the
// TERVALO.OUT in its folder, or the file its standard output went to.
#ifndef TERVALO_TOOLS_RUN_OUTPUT_H_
#define TERVALO_TOOLS_RUN_OUTPUT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace run {

struct OutputRead {
  enum class Kind { kRead, kMissing, kNotRegular, kTooBig, kFailed };
  Kind kind = Kind::kFailed;
  uint64_t size = 0;   // the bytes given to `take`
  std::string reason;  // for kFailed
};

// Reads the file at `path`, a link there not followed, and gives its bytes
// to `take` a part at a time: all of them (kRead), or the first `limit`
// when it holds more (kTooBig).
OutputRead ReadOutput(const std::string& path, uint64_t limit, const std::function<void(std::string_view)>& take);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_OUTPUT_H_
