/*
 * Implements buffered text output over platform handles, with the outcome kept in a per-thread
 * code that blocks further work until it is cleared. Text, numbers and padding gather in the
 * channel's buffer, and the channel's own write_out routine empties it when it overflows, on a
 * flush or at the close. Opening a channel picks its routines, so the writers need not know
 * whether the target is a file or a character device. OpenStandardChannels must run first on a
 * thread that uses the standard channels, since it gives them their handles and routines.
 */
#include "boundary/channel.h"

#include <cstring>

#include "boundary/failure.h"

thread_local uint16_t IoResultCode = 0;
thread_local int32_t LastOsError = 0;

thread_local TextChannel InputChannel;
thread_local TextChannel OutputChannel;
thread_local TextChannel ErrorChannel;
thread_local TextChannel ReportChannel;
thread_local TextChannel ReportErrorChannel;

namespace {

// Shared by the threads, unlike the channels. CloseChannel compares against these so that closing
// one channel leaves a handle open that another may still use.
platform::Handle standard_handles[3] = {platform::kInvalidHandle,
                                        platform::kInvalidHandle,
                                        platform::kInvalidHandle};

bool IsStandardHandle(platform::Handle handle) {
  for (const platform::Handle standard : standard_handles) {
    if (handle == standard) return true;
  }
  return false;
}

// Buffers n bytes, writing out each time they overflow the buffer. A failed
// write-out empties the buffer too, so the rest still goes in.
void WriteBytesSlow(TextChannel& channel, const uint8_t* bytes, uint32_t n) {
  uint32_t free = kChannelBufferSize - channel.count;
  // The test is strict, so bytes that exactly fill the buffer stay there. With count 250 and n 20,
  // 6 bytes fill it, it is written out, and the other 14 start the empty buffer. The loop relies
  // on write_out resetting count: if count stayed at 256, free would be 0 and n would never
  // shrink.
  while (n > free) {
    std::memcpy(channel.buffer + channel.count, bytes, free);
    channel.count = kChannelBufferSize;
    channel.write_out(channel);
    bytes += free;
    n -= free;
    free = kChannelBufferSize - channel.count;
  }
  std::memcpy(channel.buffer + channel.count, bytes, n);
  channel.count += n;
}

// The common case: a few bytes that fit, copied without a call.
inline void WriteBytes(TextChannel& channel, const uint8_t* bytes, uint32_t n) {
  // The count never exceeds the buffer size, so the subtraction cannot wrap below zero.
  if (n > 16 || n > kChannelBufferSize - channel.count) {
    WriteBytesSlow(channel, bytes, n);
    return;
  }
  uint8_t* to = channel.buffer + channel.count;
  for (uint32_t i = 0; i < n; ++i) to[i] = bytes[i];
  channel.count += n;
}

// Out of line: fields wider than their text are rare.
__attribute__((noinline)) void WriteSpaces(TextChannel& channel, int32_t n) {
  static const uint8_t kSpaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (n > 0) {
    // A width of 70 goes out as 32, 32 and 6; zero or a negative n writes nothing.
    const int32_t chunk = n < 32 ? n : 32;
    WriteBytes(channel, kSpaces, static_cast<uint32_t>(chunk));
    n -= chunk;
  }
}

// Digits of `magnitude`, most significant first, ending at `end`; two at a
// time from the table of the pairs 00 to 99.
char* FormatDecimal(uint32_t magnitude, char* end) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* next = end;
  // For 12345 the loop stores 45, then 23, and leaves 1 for the single-digit branch; 0 skips the
  // loop and gives one '0'. No terminator is written, and the caller must leave room for up to ten
  // digits before `end`.
  while (magnitude >= 100) {
    const uint32_t pair = magnitude % 100 * 2;
    magnitude /= 100;
    *--next = kPairs[pair + 1];
    *--next = kPairs[pair];
  }
  if (magnitude >= 10) {
    *--next = kPairs[magnitude * 2 + 1];
    *--next = kPairs[magnitude * 2];
  } else {
    *--next = static_cast<char>('0' + magnitude);
  }
  return next;
}

// Must agree exactly with the number of digits FormatDecimal produces, because WriteDecimal uses
// it to place the end of the text. For 12345, the division by 1000 leaves 12 at length 4, and one
// more step makes 5.
uint32_t DecimalLength(uint32_t magnitude) {
  if (magnitude < 10) return 1;
  if (magnitude < 100) return 2;
  if (magnitude < 1000) return 3;
  uint32_t length = 4;
  for (magnitude /= 1000; magnitude >= 10; magnitude /= 10) ++length;
  return length;
}

__attribute__((noinline)) void WriteDecimalField(TextChannel& channel, uint32_t magnitude,
                                                 bool negative, int32_t width) {
  // Ten digits and a sign take 11 bytes at most.
  char digits[12];
  char* end = digits + sizeof(digits);
  char* first = FormatDecimal(magnitude, end);
  if (negative) *--first = '-';
  WriteText(channel, std::string_view(first, static_cast<size_t>(end - first)), width);
}

// The decimal text of a number, written as WriteText writes it. A number
// that needs no padding and fits the buffer is formatted in place.
void WriteDecimal(TextChannel& channel, uint32_t magnitude, bool negative, int32_t width) {
  if (IoResultCode != 0) return;
  const uint32_t length = DecimalLength(magnitude) + (negative ? 1 : 0);
  // The length counts the sign, so -45 in width 3 needs no padding and is formatted here. A
  // channel in another mode, a wider field or too little room goes through WriteText, which sets
  // the error code, pads or splits the text over a write-out.
  if (channel.mode == ChannelMode::kOpenForWriting && static_cast<int64_t>(length) >= width &&
      length <= kChannelBufferSize - channel.count) {
    char* end = reinterpret_cast<char*>(channel.buffer + channel.count + length);
    char* first = FormatDecimal(magnitude, end);
    if (negative) first[-1] = '-';
    channel.count += length;
    return;
  }
  WriteDecimalField(channel, magnitude, negative, width);
}

void FileClose(TextChannel& channel) {
  // A character device is left open, but the channel still gives up its handle.
  if (platform::GetFileType(channel.handle) != platform::FileType::kChar) {
    platform::CloseHandle(channel.handle);
  }
  channel.handle = platform::kInvalidHandle;
}

void FileOpen(TextChannel& channel) {
  for (char* c = channel.name; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  channel.handle = platform::kInvalidHandle;
  if (channel.name[0] == '\0') {
    channel.handle = platform::StandardHandle(platform::StandardStream::kOutput);
  } else {
    channel.handle = platform::CreateFileForWriting(channel.name);
    // Both the invalid handle and 0 count as failure. The platform error is read at once, before
    // another platform call can replace it.
    if (channel.handle == platform::kInvalidHandle || channel.handle == 0) {
      LastOsError = static_cast<int32_t>(platform::LastError());
      MapOsError();
    }
  }
  channel.close = FileClose;
  channel.flush = nullptr;
  channel.write_out = WriteOut;
  // A file keeps a null flush routine, so its bytes wait for a full buffer, an explicit flush or
  // the close. A character device shows its text after each write and line. After a failed open
  // the handle is not queried.
  if (IoResultCode == 0 &&
      platform::GetFileType(channel.handle) == platform::FileType::kChar) {
    channel.flush = WriteOut;
  }
}

// The flush routine of a standard channel until its first use, when it asks
// once whether the handle is a character device: a run that never writes to
// a standard channel never asks.
void FlushIfCharacterDevice(TextChannel& channel) {
  channel.flush = platform::GetFileType(channel.handle) == platform::FileType::kChar
                      ? WriteOut
                      : nullptr;
  // This first call must also do the flush it was made for, or the first text would wait for the
  // next one.
  if (channel.flush != nullptr) channel.flush(channel);
}

// Code 105 when open for reading, else `otherwise`; true if open for writing.
bool OpenForOutput(const TextChannel& channel, uint16_t otherwise) {
  if (channel.mode == ChannelMode::kOpenForWriting) return true;
  IoResultCode = channel.mode == ChannelMode::kOpenForReading ? 105 : otherwise;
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
  // The name array has one byte more than this limit, and the memset above zeroed it, so a name
  // cut to 255 bytes still ends in a null.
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
      IoResultCode = 102;
      return;
  }
  channel.mode = ChannelMode::kOpenForWriting;
  channel.count = 0;
  channel.open(channel);
  // Back to closed, so that once the code is cleared, a further write reports 103 instead of using
  // a bad handle.
  if (IoResultCode != 0) channel.mode = ChannelMode::kClosed;
}

void WriteText(TextChannel& channel, std::string_view text, int32_t width) {
  if (IoResultCode != 0) return;
  if (!OpenForOutput(channel, 103)) return;
  // Compared as signed 64-bit values, so a negative width pads nothing. "ab" in width 5 gets three
  // spaces first.
  if (static_cast<int64_t>(text.size()) < width) {
    WriteSpaces(channel, width - static_cast<int32_t>(text.size()));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0x40000000u) {  // a count per call stays within 32 bits
    WriteBytesSlow(channel, bytes, 0x40000000u);
    bytes += 0x40000000u;
    left -= 0x40000000u;
  }
  WriteBytes(channel, bytes, static_cast<uint32_t>(left));
}

void WriteIntegerSlow(TextChannel& channel, int32_t value, int32_t width) {
  // Negating after the conversion to unsigned keeps the lowest value defined: -2147483648 gives
  // 2147483648.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  WriteDecimal(channel, magnitude, value < 0, width);
}

void WriteUnsigned(TextChannel& channel, uint32_t value, int32_t width) {
  WriteDecimal(channel, value, false, width);
}

void WriteCharSlow(TextChannel& channel, uint8_t byte, int32_t width) {
  if (IoResultCode != 0) return;
  if (channel.mode != ChannelMode::kOpenForWriting) {
    IoResultCode = channel.mode == ChannelMode::kClosed ? 103 : 105;
    return;
  }
  if (width > 1) WriteSpaces(channel, width - 1);
  // A full buffer is written out only now that another byte needs the room. Even if that fails
  // with 101, WriteOut has emptied the buffer, so the store below stays inside it.
  if (channel.count >= kChannelBufferSize) channel.write_out(channel);
  channel.buffer[channel.count++] = byte;
}

void EndLine(TextChannel& channel) {
  if (IoResultCode != 0) return;
  if (!OpenForOutput(channel, 103)) return;
  // The pair may straddle a write-out: with count 255, CR fills the buffer and goes out with it,
  // and LF starts the next one.
  WriteBytes(channel, reinterpret_cast<const uint8_t*>(channel.line_end), 2);
  if (channel.flush != nullptr) channel.flush(channel);
}

void FlushChannel(TextChannel& channel) {
  if (IoResultCode != 0) return;
  if (!OpenForOutput(channel, 103)) return;
  // Calls write_out directly, since the flush routine is null for a file.
  channel.write_out(channel);
}

void CloseChannel(TextChannel& channel) {
  if (IoResultCode != 0) return;
  if (channel.mode != ChannelMode::kOpenForReading &&
      channel.mode != ChannelMode::kOpenForWriting) {
    IoResultCode = 103;
    return;
  }
  // The buffer must go out before the close routine drops the handle. A channel open for reading
  // is skipped, as InputChannel has no write_out routine.
  if (channel.mode == ChannelMode::kOpenForWriting) channel.write_out(channel);
  if (!IsStandardHandle(channel.handle)) channel.close(channel);
  // Reached even when the write-out has just set 101, so a failed close does not leave the channel
  // open.
  channel.mode = ChannelMode::kClosed;
  channel.count = 0;
}

// CheckIoCode is always inlined and this routine never is, so the return address taken here lies
// in the routine that holds the check. The code is cleared before the failure is raised, because
// channel operations do nothing while it is set.
__attribute__((noinline)) void RaiseIoResultCode() {
  const uint16_t code = IoResultCode;
  IoResultCode = 0;
  RaiseNumberedFailure(code, TERVALO_RETURN_ADDRESS(), TERVALO_CALLER_FRAME());
}

void WriteOut(TextChannel& channel) {
  if (channel.count == 0) return;
  uint32_t written = 0;
  if (!platform::WriteFile(channel.handle, channel.buffer, channel.count, &written)) {
    LastOsError = static_cast<int32_t>(platform::LastError());
    MapOsError();
    // Zero can never equal the count here, so a failed write ends as 101, replacing the code
    // MapOsError has just set.
    written = 0;
  } else if (written < channel.count) {
    // A console in a multi-byte code page reports characters, not bytes.
    uint32_t code_page = 0;
    if (platform::ConsoleOutputCodePage(channel.handle, &code_page) &&
        (code_page == 1200 || code_page == 1201 || code_page == 12000 ||
         code_page == 12001 || code_page == 65000 || code_page == 65001)) {
      // A two-byte character may be reported as one, so 9 written out of 10 is taken as complete
      // here. Elsewhere a short write gives 101.
      written = channel.count;
    }
  }
  if (written != channel.count) IoResultCode = 101;
  // Emptied after a failure too: WriteBytesSlow and WriteCharSlow count on finding room
  // afterwards.
  channel.count = 0;
}

void MapOsError() {
  const int32_t error = LastOsError;
  if (error >= 19 && error <= 31) {
    // Shifts the range to 150 through 162: 19 becomes 150 and 31 becomes 162.
    IoResultCode = static_cast<uint16_t>(error + 131);
  } else if (error == 32 || error == 145 || error == 183) {
    IoResultCode = 5;
  } else if (error == 112) {
    IoResultCode = 101;
  } else {
    // Other errors keep their number, so 2 stays 2.
    IoResultCode = static_cast<uint16_t>(error);
  }
  LastOsError = 0;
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
  // The report channels share handles with the output and error channels but have their own
  // buffers, so text reaches a shared handle in the order of the write-outs, not of the writes.
  const Standard standards[] = {
      {&InputChannel, standard_handles[0], ChannelMode::kOpenForReading},
      {&OutputChannel, standard_handles[1], ChannelMode::kOpenForWriting},
      {&ErrorChannel, standard_handles[2], ChannelMode::kOpenForWriting},
      {&ReportChannel, standard_handles[1], ChannelMode::kOpenForWriting},
      {&ReportErrorChannel, standard_handles[2], ChannelMode::kOpenForWriting},
  };
  for (const Standard& standard : standards) {
    TextChannel& channel = *standard.channel;
    // Binding zeroes the whole record, so the handle, mode and routines must be set after it.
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
  // Where output and report share a handle, the program's pending output lands ahead of the
  // pending report. InputChannel is absent because it holds nothing to write.
  TextChannel* const channels[] = {&OutputChannel, &ErrorChannel, &ReportChannel,
                                   &ReportErrorChannel};
  for (TextChannel* channel : channels) {
    if (channel->mode != ChannelMode::kOpenForWriting) continue;
    FlushChannel(*channel);
    // A file that cannot take its last bytes must not cost the report that
    // says why: each channel is flushed whatever became of the one before.
    IoResultCode = 0;
  }
}
