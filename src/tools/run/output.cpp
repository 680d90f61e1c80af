#include "tools/run/output.h"

#include <algorithm>

#include "tools/os/file_reader.h"

namespace run {
namespace {

// The bytes read at once: enough for few system calls, little beside many
// runs side by side.
constexpr size_t kPart = 64 * 1024;

}  // namespace

OutputRead ReadOutput(const std::string& path, uint64_t limit, const std::function<void(std::string_view)>& take) {
  OutputRead read;
  tool_os::OpenedFile opened = tool_os::OpenRegularFile(path);
  switch (opened.outcome) {
    case tool_os::ReadOutcome::kRead:
      break;
    case tool_os::ReadOutcome::kMissing:
      read.kind = OutputRead::Kind::kMissing;
      return read;
    case tool_os::ReadOutcome::kNotRegular:
      read.kind = OutputRead::Kind::kNotRegular;
      return read;
    default:
      read.reason = opened.reason.empty() ? "it is in use by another program" : opened.reason;
      return read;
  }
  std::string part;
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` from a larger one.
    const uint64_t room = limit - read.size + 1;
    if (!opened.reader->Read(static_cast<size_t>(std::min<uint64_t>(kPart, room)), &part, &read.reason)) return read;
    if (part.empty()) break;
    if (read.size + part.size() > limit) {
      take(std::string_view(part).substr(0, static_cast<size_t>(limit - read.size)));
      read.size = limit;
      read.kind = OutputRead::Kind::kTooBig;
      return read;
    }
    read.size += part.size();
    take(part);
  }
  read.kind = OutputRead::Kind::kRead;
  return read;
}

}  // namespace run
