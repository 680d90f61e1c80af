// Reading a file that a child may have left anything at, in parts: only a
// regular file, never through a link, and never waiting, so that what a
// program under test leaves at the name of its output (a link to another
// file, a FIFO, a device, a folder) is told apart before a byte is read,
// and its bytes are taken a part at a time, so that a large file needs no
// more memory than a part.
#ifndef TERVALO_TOOLS_OS_FILE_READER_H_
#define TERVALO_TOOLS_OS_FILE_READER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "tools/os/file.h"

namespace tool_os {

class FileReader {
 public:
  virtual ~FileReader() = default;  // closes it
  // The next bytes of the file, at most `most` of them, in `*part`; an empty
  // part at its end. False with `*error` the system's word when it cannot
  // be read.
  virtual bool Read(size_t most, std::string* part, std::string* error) = 0;
};

struct OpenedFile {
  // kRead: `reader` reads it. kNotRegular: a link, a folder, a FIFO, a
  // device. kMissing, kInUse and kFailed with `reason`, as ReadRegularFile
  // gives them; never kTooBig.
  ReadOutcome outcome = ReadOutcome::kFailed;
  std::unique_ptr<FileReader> reader;
  std::string reason;
};

// The regular file at `path` itself, a link at `path` not followed, opened
// to be read in parts.
OpenedFile OpenRegularFile(const std::string& path);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_FILE_READER_H_
