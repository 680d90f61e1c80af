#include "generator/boundary/channel/channel.h"

#include <cstring>

#include "generator/boundary/channel/internal.h"
#include "generator/platform/run_time_errors.h"

TERVALO_THREAD_LOCAL constinit uint16_t IoResultCode = 0;
TERVALO_THREAD_LOCAL constinit int32_t LastOsError = 0;

TERVALO_THREAD_LOCAL constinit TextChannel InputChannel{};
TERVALO_THREAD_LOCAL constinit TextChannel OutputChannel{};
TERVALO_THREAD_LOCAL constinit TextChannel ErrorChannel{};
TERVALO_THREAD_LOCAL constinit TextChannel ReportChannel{};
TERVALO_THREAD_LOCAL constinit TextChannel ReportErrorChannel{};

namespace {

platform::Handle standard_handles[3] = {platform::kInvalidHandle, platform::kInvalidHandle, platform::kInvalidHandle};

bool IsStandardHandle(platform::Handle handle) {
  for (const platform::Handle standard : standard_handles) {
    if (handle == standard) return true;
  }
  return false;
}

// The code for an operation on a channel that is not open for writing. One
// never bound holds no file, as a closed one does not: both give 103.
bool OpenForOutput(const TextChannel& channel) {
  if (channel.mode == ChannelMode::kOpenForWriting) return true;
  IoResultCode = channel.mode == ChannelMode::kOpenForReading ? run_time_error::kFileNotOpenForOutput
                                                              : run_time_error::kFileNotOpen;
  return false;
}

// Buffers n bytes, writing out each time they overflow the buffer. A failed
// write-out empties the buffer too, so the rest still goes in.
void PutBytes(TextChannel& channel, const uint8_t* bytes, size_t n) {
  size_t free = kChannelBufferSize - channel.count;
  while (n > free) {
    std::memcpy(channel.buffer + channel.count, bytes, free);
    channel.count = kChannelBufferSize;
    channel.write_out(channel);
    bytes += free;
    n -= free;
    free = kChannelBufferSize - channel.count;
  }
  std::memcpy(channel.buffer + channel.count, bytes, n);
  channel.count += static_cast<uint32_t>(n);
}

void PutSpaces(TextChannel& channel, int64_t n) {
  static const uint8_t kSpaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (n > 0) {
    const int64_t chunk = n < 32 ? n : 32;
    PutBytes(channel, kSpaces, static_cast<size_t>(chunk));
    n -= chunk;
  }
}

void FileClose(TextChannel& channel) {
  if (platform::GetFileType(channel.handle) != platform::FileType::kChar) {
    platform::CloseHandle(channel.handle);
  }
  channel.handle = platform::kInvalidHandle;
}

void FileOpen(TextChannel& channel) {
  for (char* c = channel.name; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  if (channel.name[0] == '\0') {
    channel.handle = platform::StandardHandle(platform::StandardStream::kOutput);
  } else {
    channel.handle = platform::CreateFileForWriting(channel.name);
    if (channel.handle == platform::kInvalidHandle) {
      MapOsError(static_cast<int32_t>(platform::LastError()));
    }
  }
  channel.close = FileClose;
  channel.flush = nullptr;
  channel.write_out = WriteOut;
  if (IoResultCode == 0 && platform::GetFileType(channel.handle) == platform::FileType::kChar) {
    channel.flush = WriteOut;
  }
}

// The flush routine of a standard channel until its first use, when it asks
// once whether the handle is a character device: a run that never writes to
// a standard channel never asks.
void FlushIfCharacterDevice(TextChannel& channel) {
  channel.flush = platform::GetFileType(channel.handle) == platform::FileType::kChar ? WriteOut : nullptr;
  if (channel.flush != nullptr) channel.flush(channel);
}

// Windows errors that stand for codes of their own; every other error is its
// code, cut to 16 bits. A row maps first..last to code..code + (last - first).
struct OsErrorRow {
  uint32_t first;
  uint32_t last;
  uint16_t code;
};

constexpr OsErrorRow kOsErrorTable[] = {
    // The device errors, write protection to general failure, become 150 to 162.
    {platform::kErrorWriteProtect, platform::kErrorGenFailure, run_time_error::kWriteProtected},
    // A file held open elsewhere, or a name in the way, is no access.
    {platform::kErrorSharingViolation, platform::kErrorSharingViolation, run_time_error::kAccessDenied},
    {platform::kErrorDirNotEmpty, platform::kErrorDirNotEmpty, run_time_error::kAccessDenied},
    {platform::kErrorAlreadyExists, platform::kErrorAlreadyExists, run_time_error::kAccessDenied},
    {platform::kErrorDiskFull, platform::kErrorDiskFull, run_time_error::kDiskFull},
};

// The console's code pages in which a write counts characters, not bytes.
constexpr uint32_t kCharacterCodePages[] = {1200, 1201, 12000, 12001, 65000, 65001};

bool CountsCharacters(platform::Handle handle) {
  uint32_t code_page = 0;
  if (!platform::ConsoleOutputCodePage(handle, &code_page)) return false;
  for (const uint32_t page : kCharacterCodePages) {
    if (page == code_page) return true;
  }
  return false;
}

}  // namespace

void BindChannel(TextChannel& channel, std::string_view name) {
  std::memset(&channel, 0, sizeof(channel));
  channel.handle = platform::kInvalidHandle;
  channel.mode = ChannelMode::kClosed;
  channel.open = FileOpen;
  channel.line_end[0] = '\r';
  channel.line_end[1] = '\n';
  const size_t length = name.size() < kChannelNameSize ? name.size() : kChannelNameSize;
  std::memcpy(channel.name, name.data(), length);
}

void OpenForWriting(TextChannel& channel) {
  if (IoResultCode != 0) return;
  switch (channel.mode) {
    case ChannelMode::kClosed:
      break;
    case ChannelMode::kOpenForReading:
    case ChannelMode::kOpenForWriting:
      CloseChannel(channel);
      break;
    case ChannelMode::kNeverBound:
      IoResultCode = run_time_error::kFileNotAssigned;
      return;
  }
  channel.mode = ChannelMode::kOpenForWriting;
  channel.count = 0;
  channel.open(channel);
  if (IoResultCode != 0) channel.mode = ChannelMode::kClosed;
}

void WriteText(TextChannel& channel, std::string_view text, int32_t width) {
  if (IoResultCode != 0 || !OpenForOutput(channel)) return;
  if (static_cast<int64_t>(text.size()) < width) {
    PutSpaces(channel, width - static_cast<int64_t>(text.size()));
  }
  PutBytes(channel, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void WriteUnsigned(TextChannel& channel, uint32_t value, int32_t width) {
  WriteText(channel, DecimalOf(value).View(), width);
}

void EndLine(TextChannel& channel) {
  if (IoResultCode != 0 || !OpenForOutput(channel)) return;
  PutBytes(channel, reinterpret_cast<const uint8_t*>(channel.line_end), 2);
  if (channel.flush != nullptr) channel.flush(channel);
}

void FlushChannel(TextChannel& channel) {
  if (IoResultCode != 0 || !OpenForOutput(channel)) return;
  channel.write_out(channel);
}

void CloseChannel(TextChannel& channel) {
  if (IoResultCode != 0) return;
  if (channel.mode != ChannelMode::kOpenForReading && channel.mode != ChannelMode::kOpenForWriting) {
    IoResultCode = run_time_error::kFileNotOpen;
    return;
  }
  if (channel.mode == ChannelMode::kOpenForWriting) channel.write_out(channel);
  if (!IsStandardHandle(channel.handle)) channel.close(channel);
  channel.mode = ChannelMode::kClosed;
  channel.count = 0;
}

void WriteOut(TextChannel& channel) {
  if (channel.count == 0) return;
  uint32_t written = 0;
  if (!platform::WriteFile(channel.handle, channel.buffer, channel.count, &written)) {
    MapOsError(static_cast<int32_t>(platform::LastError()));
    written = 0;
  } else if (written < channel.count && CountsCharacters(channel.handle)) {
    written = channel.count;
  }
  if (written != channel.count) IoResultCode = run_time_error::kDiskFull;
  channel.count = 0;
}

void MapOsError(int32_t error) {
  const auto e = static_cast<uint32_t>(error);
  IoResultCode = static_cast<uint16_t>(e);
  for (const OsErrorRow& row : kOsErrorTable) {
    if (e >= row.first && e <= row.last) IoResultCode = static_cast<uint16_t>(row.code + (e - row.first));
  }
  LastOsError = 0;
}

DecimalText DecimalOf(int64_t value) {
  DecimalText text{};
  char digits[20];
  int n = 0;
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text.bytes[text.length++] = '-';
  while (n > 0) text.bytes[text.length++] = digits[--n];
  return text;
}

void OpenStandardChannels() {
  // Per-thread storage may be made on first use: taken here, so that no
  // later channel operation, on the way to a report included, allocates.
  IoResultCode = 0;
  LastOsError = 0;
  standard_handles[0] = platform::StandardHandle(platform::StandardStream::kInput);
  standard_handles[1] = platform::StandardHandle(platform::StandardStream::kOutput);
  standard_handles[2] = platform::StandardHandle(platform::StandardStream::kError);
  struct Standard {
    TextChannel* channel;
    platform::Handle handle;
    ChannelMode mode;
  };
  const Standard standards[] = {
      {&InputChannel, standard_handles[0], ChannelMode::kOpenForReading},
      {&OutputChannel, standard_handles[1], ChannelMode::kOpenForWriting},
      {&ErrorChannel, standard_handles[2], ChannelMode::kOpenForWriting},
      {&ReportChannel, standard_handles[1], ChannelMode::kOpenForWriting},
      {&ReportErrorChannel, standard_handles[2], ChannelMode::kOpenForWriting},
  };
  for (const Standard& standard : standards) {
    TextChannel& channel = *standard.channel;
    BindChannel(channel, "");
    channel.handle = standard.handle;
    channel.mode = standard.mode;
    channel.close = FileClose;
    if (standard.mode == ChannelMode::kOpenForWriting) {
      channel.write_out = WriteOut;
      channel.flush = FlushIfCharacterDevice;
    }
  }
}

void FlushStandardChannels() {
  TextChannel* const channels[] = {&OutputChannel, &ErrorChannel, &ReportChannel, &ReportErrorChannel};
  for (TextChannel* channel : channels) {
    if (channel->mode != ChannelMode::kOpenForWriting) continue;
    FlushChannel(*channel);
    // A file that cannot take its last bytes must not cost the report that
    // says why: each channel is flushed whatever became of the one before.
    IoResultCode = 0;
  }
}
