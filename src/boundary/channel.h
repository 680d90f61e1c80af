// The text channel: a buffered byte stream over a platform handle.
//
// Every operation takes the channel, returns nothing and leaves its outcome in
// the thread's I/O result code. While that code is non-zero, every operation
// but BindChannel and EndWrite does nothing at all, so a caller tests the code
// with CheckIoCode after each operation. Writing never allocates.
#ifndef TERVALO_BOUNDARY_CHANNEL_H_
#define TERVALO_BOUNDARY_CHANNEL_H_

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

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
// the platform's error of the last failed call, cleared by MapOsError.
extern thread_local uint16_t IoResultCode;
extern thread_local int32_t LastOsError;

// The five standard channels of the thread.
extern thread_local TextChannel InputChannel;
extern thread_local TextChannel OutputChannel;
extern thread_local TextChannel ErrorChannel;
extern thread_local TextChannel ReportChannel;
extern thread_local TextChannel ReportErrorChannel;

// Resets the channel to closed on `name` (cut to 255 bytes). Neither writes
// out nor closes what it was bound to before; never touches the code.
void BindChannel(TextChannel& channel, std::string_view name);

// Creates or truncates the named file and opens the channel for writing; the
// empty name opens it on standard output. Code 102 if never bound, else the
// mapped platform error; on failure the channel is left closed.
void OpenForWriting(TextChannel& channel);

// Write `text`, the decimal of `value`, or `byte`, right-aligned in a field of
// `width` characters; a longer text is written whole. Code 103 on a closed
// channel, 105 on one open for reading, 101 when a write-out fails.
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

// If the code is non-zero: clears it and raises the failure for the old code
// where CheckIoCode stands, at the address just after it and in the frame of
// the routine that holds it.
inline void CheckIoCode();

// Hands buffer[0, count) to the platform in one write and empties the
// buffer, also when the write fails (code 101); does nothing when empty.
void WriteOut(TextChannel& channel);

// Sets the code from LastOsError by the Windows error table, then clears
// LastOsError.
void MapOsError();

// Binds the five standard channels to the standard handles.
void OpenStandardChannels();

// Flushes the output, error, report and report error channels in this order,
// each if open for writing. A failed flush is dropped, code and all, and the
// later channels are flushed still.
void FlushStandardChannels();

// --- Inline fast paths ---------------------------------------------------
//
// Each tests for its common case and hands everything else to a routine that
// applies the whole rules above.

void WriteIntegerSlow(TextChannel& channel, int32_t value, int32_t width);
void WriteCharSlow(TextChannel& channel, uint8_t byte, int32_t width);
// Clears the code and raises its failure in the caller's frame.
void RaiseIoResultCode();

// Up to three digits, no padding, room for them in the buffer.
inline void WriteInteger(TextChannel& channel, int32_t value, int32_t width) {
  if (IoResultCode == 0 && channel.mode == ChannelMode::kOpenForWriting && value >= 0 &&
      value < 1000 && width <= 1 && channel.count + 3 <= kChannelBufferSize) {
    uint8_t* next = channel.buffer + channel.count;
    const auto digits = static_cast<uint32_t>(value);
    if (digits >= 100) *next++ = static_cast<uint8_t>('0' + digits / 100);
    if (digits >= 10) *next++ = static_cast<uint8_t>('0' + digits / 10 % 10);
    *next++ = static_cast<uint8_t>('0' + digits % 10);
    channel.count = static_cast<uint32_t>(next - channel.buffer);
    return;
  }
  WriteIntegerSlow(channel, value, width);
}

// One byte into a buffer with room for it.
inline void WriteChar(TextChannel& channel, uint8_t byte, int32_t width) {
  if (IoResultCode == 0 && channel.mode == ChannelMode::kOpenForWriting && width <= 1 &&
      channel.count < kChannelBufferSize) {
    channel.buffer[channel.count++] = byte;
    return;
  }
  WriteCharSlow(channel, byte, width);
}

inline void EndWrite(TextChannel& channel) {
  if (channel.flush != nullptr) channel.flush(channel);
}

[[gnu::always_inline]] inline void CheckIoCode() {
  if (IoResultCode != 0) RaiseIoResultCode();
}

#endif  // TERVALO_BOUNDARY_CHANNEL_H_
