// Reading in parts on POSIX (Linux): lstat before the open, so that nothing
// but a regular file is ever opened, and O_NOFOLLOW on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/os/file_reader.h"
#include "tools/os/posix_at.h"

namespace tool_os {
namespace {

class PosixFileReader : public FileReader {
 public:
  explicit PosixFileReader(int fd) : fd_(fd) {}
  ~PosixFileReader() override { close(fd_); }

  bool Read(size_t most, std::string* part, std::string* error) override {
    part->resize(most);
    for (;;) {
      const ssize_t n = read(fd_, part->data(), most);
      if (n >= 0) {
        part->resize(static_cast<size_t>(n));
        return true;
      }
      if (errno == EINTR) continue;
      part->clear();
      *error = std::strerror(errno);
      return false;
    }
  }

 private:
  int fd_;
};

ReadOutcome OutcomeOf(int error) {
  if (error == ENOENT || error == ENOTDIR) return ReadOutcome::kMissing;
  if (error == ELOOP) return ReadOutcome::kNotRegular;  // a link
  return ReadOutcome::kFailed;
}

}  // namespace

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile opened;
  struct stat named {};
  const AtPath at = At(path);
  if (fstatat(at.fd, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    opened.outcome = OutcomeOf(errno);
    opened.reason = std::strerror(errno);
    return opened;
  }
  if (!S_ISREG(named.st_mode)) {
    opened.outcome = ReadOutcome::kNotRegular;
    return opened;
  }
  const int fd = openat(at.fd, at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    opened.outcome = OutcomeOf(errno);
    opened.reason = std::strerror(errno);
    return opened;
  }
  // What was opened may have been put there after the look above.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    opened.outcome = ReadOutcome::kNotRegular;
    return opened;
  }
  opened.outcome = ReadOutcome::kRead;
  opened.reader = std::make_unique<PosixFileReader>(fd);
  return opened;
}

}  // namespace tool_os
