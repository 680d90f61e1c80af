// A platform of the test's own: files are byte strings, every write-out is
// recorded, and a test can make a given write fail or come up short.
#ifndef TERVALO_TESTS_SUPPORT_FAKE_PLATFORM_H_
#define TERVALO_TESTS_SUPPORT_FAKE_PLATFORM_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "generator/platform/platform.h"

namespace fake {

constexpr platform::Handle kStandardInput = 100;
constexpr platform::Handle kStandardOutput = 101;
constexpr platform::Handle kStandardError = 102;

struct WriteOutRecord {
  platform::Handle handle;
  uint32_t count;
};

struct Platform {
  std::vector<std::string> created;  // names as handed to the platform
  std::map<platform::Handle, std::string> contents;
  std::vector<WriteOutRecord> writes;
  std::vector<platform::Handle> closed;
  std::map<platform::Handle, platform::FileType> types;  // default: disk
  uint32_t create_error = 0;                             // non-zero: the next create fails with it
  int fail_write = 0;                                    // the k-th write (from 1) fails...
  uint32_t fail_write_error = 0;                         // ...with this error
  int short_write = 0;                                   // the k-th write takes one byte less
  platform::Handle next_handle = 10;
};

// Forgets everything and starts a fresh platform.
Platform& Reset();
Platform& Current();

}  // namespace fake

#endif  // TERVALO_TESTS_SUPPORT_FAKE_PLATFORM_H_
