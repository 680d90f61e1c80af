// The text channel: a buffered byte stream over a platform handle.
//
// Every operation takes the channel, returns nothing and leaves its outcome in
// the thread's I/O result code. While that code is non-zero, every operation
// but BindChannel and EndWrite does nothing at all, so a caller tests the code
// after each operation (CheckIoCode, in the failure layer). Writing never
// allocates.
#ifndef TERVALO_GENERATOR_BOUNDARY_CHANNEL_CHANNEL_H_
#define TERVALO_GENERATOR_BOUNDARY_CHANNEL_CHANNEL_H_

#include <cstdint>
#include <string_view>

#include "generator/platform/platform.h"

constexpr uint32_t kChannelBufferSize = 256;
constexpr uint32_t kChannelNameSize = 255;

enum class ChannelMode : uint8_t {
  kNeverBound,  // before the first BindChannel; a zeroed record is in it
  kClosed,
  kOpenForReading,
  kOpenForWriting,
};

struct TextChannel;
using ChannelRoutine = void (*)(TextChannel&);

struct TextChannel {
  platform::Handle handle;
  ChannelMode mode;
  // Bytes not yet handed to the platform: buffer[0, count). A full buffer
  // (count == 256) stays full until the next byte, a flush or the close.
  uint32_t count;
  uint8_t buffer[kChannelBufferSize];
  char name[kChannelNameSize + 1];
  char line_end[3];
  ChannelRoutine open;       // reaches the target; set by BindChannel
  ChannelRoutine write_out;  // hands the buffer over and empties it
  ChannelRoutine flush;      // run at the end of each write and line
  ChannelRoutine close;      // releases the target
};

// Per thread: the outcome of the last channel operation (0 for success), and
// the platform's error of the last failed call, cleared once it is mapped.
// All per-thread state is constinit: no access needs to ask for its start.
extern TERVALO_THREAD_LOCAL constinit uint16_t IoResultCode;
extern TERVALO_THREAD_LOCAL constinit int32_t LastOsError;

// The five standard channels of the thread.
extern TERVALO_THREAD_LOCAL constinit TextChannel InputChannel;
extern TERVALO_THREAD_LOCAL constinit TextChannel OutputChannel;
extern TERVALO_THREAD_LOCAL constinit TextChannel ErrorChannel;
extern TERVALO_THREAD_LOCAL constinit TextChannel ReportChannel;
extern TERVALO_THREAD_LOCAL constinit TextChannel ReportErrorChannel;

// Resets the channel to closed on `name` (cut to 255 bytes). Neither writes
// out nor closes what it was bound to before; never touches the code.
void BindChannel(TextChannel& channel, std::string_view name);

// Creates or truncates the named file and opens the channel for writing; the
// empty name opens it on standard output. Code 102 if never bound, else the
// mapped platform error; on failure the channel is left closed.
void OpenForWriting(TextChannel& channel);

// Write `text`, the decimal of `value`, or `byte`, right-aligned in a field of
// `width` characters; a longer text is written whole. Code 103 on a channel
// that is not open, 105 on one open for reading, 101 when a write-out fails.
void WriteText(TextChannel& channel, std::string_view text, int32_t width);
inline void WriteInteger(TextChannel& channel, int32_t value, int32_t width);
void WriteUnsigned(TextChannel& channel, uint32_t value, int32_t width);
inline void WriteChar(TextChannel& channel, uint8_t byte, int32_t width);

// The end of a write statement: runs the flush routine, whatever the code.
inline void EndWrite(TextChannel& channel);

// Appends the line end (CR LF), then runs the flush routine.
void EndLine(TextChannel& channel);

// Hands the buffered bytes to the target now.
void FlushChannel(TextChannel& channel);

// Writes out the buffer, releases the handle unless it is a standard one,
// and leaves the channel closed (also when the write-out fails with 101).
// Code 103 if the channel is not open.
void CloseChannel(TextChannel& channel);

// Binds the five standard channels to the standard handles.
void OpenStandardChannels();

// Flushes the output, error, report and report error channels in this order,
// each if open for writing. A failed flush is dropped, code and all, and the
// later channels are flushed still.
void FlushStandardChannels();

// The shortest decimal text of a number: a minus sign for a negative one,
// then the digits without leading zeros.
struct DecimalText {
  char bytes[20];
  uint8_t length;
  std::string_view View() const { return std::string_view(bytes, length); }
};
DecimalText DecimalOf(int64_t value);

// --- Inline fast paths ---------------------------------------------------
//
// Each tests for its common case and hands everything else to the general
// operation, WriteText, which applies the whole rules above.

// Up to three digits, no padding, room for them in the buffer.
inline void WriteInteger(TextChannel& channel, int32_t value, int32_t width) {
  if (IoResultCode == 0 && channel.mode == ChannelMode::kOpenForWriting && value >= 0 && value < 1000 && width <= 1 &&
      channel.count + 3 <= kChannelBufferSize) {
    uint8_t* next = channel.buffer + channel.count;
    const auto digits = static_cast<uint32_t>(value);
    if (digits >= 100) *next++ = static_cast<uint8_t>('0' + digits / 100);
    if (digits >= 10) *next++ = static_cast<uint8_t>('0' + digits / 10 % 10);
    *next++ = static_cast<uint8_t>('0' + digits % 10);
    channel.count = static_cast<uint32_t>(next - channel.buffer);
    return;
  }
  WriteText(channel, DecimalOf(value).View(), width);
}

// Every byte once: WriteChar's slow path takes its byte as a text from here.
inline constexpr struct EveryByte {
  char bytes[256];
  constexpr EveryByte() : bytes() {
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  }
} kEveryByte;

// One byte into a buffer with room for it. Anything else is a text of one
// byte: a full buffer is written out before it, as WriteChar does.
inline void WriteChar(TextChannel& channel, uint8_t byte, int32_t width) {
  if (IoResultCode == 0 && channel.mode == ChannelMode::kOpenForWriting && width <= 1 &&
      channel.count < kChannelBufferSize) {
    channel.buffer[channel.count++] = byte;
    return;
  }
  WriteText(channel, std::string_view(&kEveryByte.bytes[byte], 1), width);
}

inline void EndWrite(TextChannel& channel) {
  if (channel.flush != nullptr) channel.flush(channel);
}

#endif  // TERVALO_GENERATOR_BOUNDARY_CHANNEL_CHANNEL_H_
