// The text channel on a fake platform: which bytes reach the platform, in
// which write-outs and when, and the I/O result codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generator/boundary/channel/channel.h"
#include "generator/boundary/channel/internal.h"
#include "support/fake_platform.h"

namespace {

// Starts each test on an empty fake platform with the standard channels open. The I/O code and the
// last OS error are globals, so they are cleared here too. The tests count on the first file
// created after a reset getting handle 10.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    // The code must be 0 before a channel is opened, because an open does nothing while it is set.
    IoResultCode = 0;
    LastOsError = 0;
    OpenStandardChannels();
  }
  // The code is the thread's: no test leaves one for the next.
  void TearDown() override { IoResultCode = 0; }

  // A channel open for writing on a new fake file.
  TextChannel OpenFile(const char* name = "TERVALO.INP") {
    TextChannel channel;
    BindChannel(channel, name);
    OpenForWriting(channel);
    EXPECT_EQ(IoResultCode, 0);
    return channel;
  }

  static std::string Contents(platform::Handle handle) { return fake::Current().contents[handle]; }

  // The counts are the sizes asked for, in order, and include write-outs that failed or fell
  // short.
  static std::vector<uint32_t> WriteCounts() {
    std::vector<uint32_t> counts;
    for (const fake::WriteOutRecord& write : fake::Current().writes) counts.push_back(write.count);
    return counts;
  }
};

// The run's sequence of operations for N weights of 100, naming the step
// during which each write-out happened.
std::vector<std::string> WriteScheduleOfRun(int32_t n) {
  TextChannel channel;
  BindChannel(channel, "TERVALO.INP");
  OpenForWriting(channel);
  std::vector<std::string> schedule;
  const auto note = [&schedule](const std::string& step) {
    const auto& writes = fake::Current().writes;
    // Adds an entry for each write-out since the last call, so a write-out carries the name of the
    // step that caused it, and a step that caused none adds nothing. It must therefore be called
    // after every step.
    while (schedule.size() < writes.size()) {
      schedule.push_back(step + ":" + std::to_string(writes[schedule.size()].count));
    }
  };
  WriteInteger(channel, n, 0);
  EndLine(channel);
  note("line");
  for (int32_t i = 1; i <= n; ++i) {
    WriteInteger(channel, 100, 0);
    note("weight" + std::to_string(i));
    WriteChar(channel, ' ', 0);
    note("space" + std::to_string(i));
    EndWrite(channel);
    note("end" + std::to_string(i));
  }
  CloseChannel(channel);
  note("close");
  EXPECT_EQ(IoResultCode, 0);
  return schedule;
}

// A full buffer waits for the next byte before it goes out. With 63 weights the file is 4 + 63 * 4
// = 256 bytes and leaves whole at the close; with 64 the next weight pushes those 256 out. With
// 100 the first line is 5 bytes, so weight 63 ends at 5 + 62 * 4 + 3 = 256 and its space causes
// the write-out, leaving 149.
TEST_F(ChannelTest, DiskFileGetsOneWritePer256BytesAndOneAtClose) {
  const struct {
    int32_t n;
    size_t file_size;
    std::vector<std::string> schedule;
  } cases[] = {
      {1, 7, {"close:7"}},
      {63, 256, {"close:256"}},
      {64, 260, {"weight64:256", "close:4"}},
      {100, 405, {"space63:256", "close:149"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // Each case needs its own reset, so that its file gets handle 10 again and the write-outs of
    // the case before aren't counted.
    fake::Reset();
    EXPECT_EQ(WriteScheduleOfRun(c.n), c.schedule);
    const std::string file = Contents(10);
    EXPECT_EQ(file.size(), c.file_size);
    EXPECT_EQ(file.substr(0, 2 + std::to_string(c.n).size()), std::to_string(c.n) + "\r\n");
    EXPECT_EQ(file.back(), ' ');
    // Comparing the whole list also proves that the handle was closed once.
    EXPECT_EQ(fake::Current().closed, std::vector<platform::Handle>{10});
  }
}

// A width pads on the left with spaces and doesn't cut: 100 in a field of 1 stays "100", and
// 4294967295, ten digits, gets two spaces in a field of 12. A width of 0 or below adds nothing.
TEST_F(ChannelTest, NumbersAndCharactersInFields) {
  const struct {
    const char* what;
    void (*write)(TextChannel&);
    const char* bytes;
  } cases[] = {
      {"0", [](TextChannel& c) { WriteInteger(c, 0, 0); }, "0"},
      {"-57", [](TextChannel& c) { WriteInteger(c, -57, 0); }, "-57"},
      {"57 in 5", [](TextChannel& c) { WriteInteger(c, 57, 5); }, "   57"},
      {"100 in 1", [](TextChannel& c) { WriteInteger(c, 100, 1); }, "100"},
      {"-57 in -3", [](TextChannel& c) { WriteInteger(c, -57, -3); }, "-57"},
      {"lowest", [](TextChannel& c) { WriteInteger(c, INT32_MIN, 0); }, "-2147483648"},
      {"highest", [](TextChannel& c) { WriteInteger(c, INT32_MAX, 0); }, "2147483647"},
      {"unsigned", [](TextChannel& c) { WriteUnsigned(c, 4294967295u, 12); }, "  4294967295"},
      {"char in 3", [](TextChannel& c) { WriteChar(c, 'x', 3); }, "  x"},
      {"char in 0", [](TextChannel& c) { WriteChar(c, 'x', 0); }, "x"},
      {"text in 4", [](TextChannel& c) { WriteText(c, "ab", 4); }, "  ab"},
      {"line end", [](TextChannel& c) { EndLine(c); }, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reset();
    TextChannel channel = OpenFile();
    c.write(channel);
    // These few bytes stay in the channel's buffer until a flush, so without it the file would
    // still be empty.
    FlushChannel(channel);
    EXPECT_EQ(IoResultCode, 0);
    EXPECT_EQ(Contents(10), c.bytes);
  }
}

// The three numbers are the codes expected from a closed channel, one open for reading and one
// never bound. Opening works on the first two and gives 102 on the third; closing works on the one
// open for reading.
TEST_F(ChannelTest, WrongModeGivesItsCodeAndBuffersNothing) {
  const struct {
    const char* what;
    void (*operation)(TextChannel&);
    uint16_t closed;
    uint16_t reading;
    uint16_t never_bound;
  } cases[] = {
      {"WriteText", [](TextChannel& c) { WriteText(c, "7", 0); }, 103, 105, 103},
      {"WriteInteger", [](TextChannel& c) { WriteInteger(c, 7, 0); }, 103, 105, 103},
      {"WriteChar", [](TextChannel& c) { WriteChar(c, '7', 0); }, 103, 105, 103},
      {"EndLine", [](TextChannel& c) { EndLine(c); }, 103, 105, 103},
      {"FlushChannel", [](TextChannel& c) { FlushChannel(c); }, 103, 105, 103},
      {"CloseChannel", [](TextChannel& c) { CloseChannel(c); }, 103, 0, 103},
      {"OpenForWriting", [](TextChannel& c) { OpenForWriting(c); }, 0, 0, 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The channels are made anew for each operation, because opening and closing change a
    // channel's mode.
    TextChannel closed;
    BindChannel(closed, "closed");
    TextChannel reading;
    BindChannel(reading, "reading");
    reading.mode = ChannelMode::kOpenForReading;
    // No file stands behind this channel, yet CloseChannel must succeed on it, so its close
    // function does nothing.
    reading.close = [](TextChannel&) {};
    TextChannel never_bound;
    // Zeroed memory stands for a channel that BindChannel has not set up.
    std::memset(&never_bound, 0, sizeof(never_bound));

    const struct {
      TextChannel* channel;
      uint16_t code;
    } targets[] = {{&closed, c.closed}, {&reading, c.reading}, {&never_bound, c.never_bound}};
    for (const auto& target : targets) {
      // The code left by the target before would turn this operation into one that does nothing.
      IoResultCode = 0;
      c.operation(*target.channel);
      EXPECT_EQ(IoResultCode, target.code);
      // An operation that was refused must not have put bytes into the buffer.
      if (target.code != 0) {
        EXPECT_EQ(target.channel->count, 0u);
      }
    }
  }
}

// Once a code is set, later operations neither act nor replace it, so the first error is the one
// that a caller sees.
TEST_F(ChannelTest, NothingHappensWhileTheCodeIsSet) {
  TextChannel channel = OpenFile();
  WriteText(channel, "kept", 0);
  IoResultCode = 7;
  OpenForWriting(channel);
  // The text is longer than the 256-byte buffer, so it would force a write-out if it were not
  // ignored.
  WriteText(channel, std::string(300, 'a'), 0);
  WriteInteger(channel, 1, 0);
  WriteUnsigned(channel, 1, 0);
  WriteChar(channel, 'b', 0);
  EndLine(channel);
  FlushChannel(channel);
  CloseChannel(channel);
  EXPECT_EQ(IoResultCode, 7);
  EXPECT_EQ(channel.mode, ChannelMode::kOpenForWriting);
  EXPECT_EQ(channel.handle, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(channel.buffer), channel.count), "kept");
  EXPECT_TRUE(fake::Current().writes.empty());
  EXPECT_TRUE(fake::Current().closed.empty());
  // The one creation is from OpenFile; the second open did not reach the platform.
  EXPECT_EQ(fake::Current().created.size(), 1u);
}

// EndWrite is the exception to the rule of the test above: on a character device it sends the
// waiting bytes even while a code is set.
TEST_F(ChannelTest, EndWriteRunsTheFlushWhateverTheCode) {
  // Handle 10 is the one that the next file gets, so its type is set before the file is opened.
  fake::Current().types[10] = platform::FileType::kChar;
  TextChannel channel = OpenFile();
  WriteText(channel, "abc", 0);
  IoResultCode = 7;
  EndWrite(channel);
  EXPECT_EQ(WriteCounts(), std::vector<uint32_t>{3});
}

TEST_F(ChannelTest, ClosedChannelRefusesASecondClose) {
  TextChannel channel = OpenFile();
  CloseChannel(channel);
  EXPECT_EQ(IoResultCode, 0);
  CloseChannel(channel);
  EXPECT_EQ(IoResultCode, 103);
  // Cleared so that the 103 below can come just from the write, not from the second close.
  IoResultCode = 0;
  WriteInteger(channel, 5, 0);
  EXPECT_EQ(IoResultCode, 103);
  EXPECT_EQ(channel.count, 0u);
  // The refused close did not pass the handle to the platform again.
  EXPECT_EQ(fake::Current().closed.size(), 1u);
}

TEST_F(ChannelTest, SlashesReachThePlatformAsBackslashes) {
  OpenFile("out/sub/TERVALO.INP");
  EXPECT_EQ(fake::Current().created, std::vector<std::string>{"out\\sub\\TERVALO.INP"});
}

TEST_F(ChannelTest, EmptyNameWritesToStandardOutputAndLeavesItOpen) {
  TextChannel channel = OpenFile("");
  EXPECT_TRUE(fake::Current().created.empty());
  WriteText(channel, "report", 0);
  CloseChannel(channel);
  EXPECT_EQ(IoResultCode, 0);
  EXPECT_EQ(Contents(fake::kStandardOutput), "report");
  // The close sends the waiting text and marks the channel closed, but the handle of standard
  // output stays open, since the channel did not create it.
  EXPECT_TRUE(fake::Current().closed.empty());
  EXPECT_EQ(channel.mode, ChannelMode::kClosed);
}

// Some errors map to another code, such as 32 to 5, 19 to 150 and 112 to 101, while 2, 3 and 5
// keep their number. The mapping also clears LastOsError.
TEST_F(ChannelTest, FailedCreateLeavesTheChannelClosedWithTheMappedCode) {
  const struct {
    uint32_t error;
    uint16_t code;
  } cases[] = {{5, 5}, {32, 5}, {3, 3}, {2, 2}, {19, 150}, {112, 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake::Current().create_error = c.error;
    TextChannel channel;
    BindChannel(channel, "TERVALO.INP");
    OpenForWriting(channel);
    EXPECT_EQ(IoResultCode, c.code);
    EXPECT_EQ(channel.mode, ChannelMode::kClosed);
    EXPECT_EQ(LastOsError, 0);
    // A code left set would make the open of the next case do nothing.
    IoResultCode = 0;
  }
}

// A write-out that fails and one that takes too few bytes give the same code. Of the 300 bytes,
// 256 fill the buffer and go out with the failure; the other 44 are still buffered, although the
// code is set by then.
TEST_F(ChannelTest, FailedWriteOutGives101AndKeepsTheRestOfTheWrite) {
  const struct {
    const char* what;
    int fail;
    int shorten;
  } cases[] = {{"write fault", 1, 0}, {"short write", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reset();
    fake::Current().fail_write = c.fail;
    fake::Current().fail_write_error = platform::kErrorWriteFault;
    fake::Current().short_write = c.shorten;
    TextChannel channel = OpenFile();
    WriteText(channel, std::string(300, 'a'), 0);
    EXPECT_EQ(IoResultCode, 101);
    EXPECT_EQ(LastOsError, 0);
    EXPECT_EQ(channel.count, 44u);
    EXPECT_EQ(channel.mode, ChannelMode::kOpenForWriting);
    // Cleared so that the close acts; it then sends the 44 bytes.
    IoResultCode = 0;
    CloseChannel(channel);
    EXPECT_EQ(IoResultCode, 0);
    // The failed 256 bytes were tried once and are not sent again.
    EXPECT_EQ(WriteCounts(), (std::vector<uint32_t>{256, 44}));
  }
}

// The failure is reported, but it neither keeps the channel open nor leaks the handle.
TEST_F(ChannelTest, FailedWriteOutAtCloseStillCloses) {
  fake::Current().fail_write = 1;
  fake::Current().fail_write_error = platform::kErrorDiskFull;
  TextChannel channel = OpenFile();
  WriteText(channel, "abc", 0);
  CloseChannel(channel);
  EXPECT_EQ(IoResultCode, 101);
  EXPECT_EQ(channel.mode, ChannelMode::kClosed);
  EXPECT_EQ(fake::Current().closed, std::vector<platform::Handle>{10});
}

// Errors 19 to 31 gain 131, giving 150 to 162; 32, 145 and 183 become 5, and 112 becomes 101. The
// others keep their low 16 bits, so 65536 + 7 gives 7.
TEST_F(ChannelTest, MapOsErrorTable) {
  const struct {
    int32_t error;
    uint16_t code;
  } cases[] = {
      {19, 150}, {20, 151}, {21, 152}, {22, 153}, {23, 154}, {24, 155},  {25, 156},  {26, 157},      {27, 158},
      {28, 159}, {29, 160}, {30, 161}, {31, 162}, {32, 5},   {112, 101}, {145, 5},   {183, 5},       {2, 2},
      {3, 3},    {4, 4},    {5, 5},    {6, 6},    {18, 18},  {33, 33},   {123, 123}, {65535, 65535}, {65536 + 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Set to a nonzero value first, so that the check for 0 below proves that MapOsError clears
    // it. The I/O code is left from the case before, which shows that it is overwritten.
    LastOsError = c.error;
    MapOsError(c.error);
    EXPECT_EQ(IoResultCode, c.code);
    EXPECT_EQ(LastOsError, 0);
  }
}

TEST_F(ChannelTest, CharacterDeviceGetsEachLineAtItsEnd) {
  // SetUp has already opened the standard channels, so the platform is reset, the type is set and
  // they are opened again, now on a character device.
  fake::Reset();
  fake::Current().types[fake::kStandardOutput] = platform::FileType::kChar;
  OpenStandardChannels();
  WriteText(ReportChannel, "first", 0);
  // Text alone waits in the buffer; the line end or EndWrite sends it.
  EXPECT_TRUE(fake::Current().writes.empty());
  EndLine(ReportChannel);
  WriteText(ReportChannel, "second", 0);
  EndWrite(ReportChannel);
  // "first" with its CR LF is 7 bytes; "second", sent by EndWrite without a line end, is 6.
  EXPECT_EQ(WriteCounts(), (std::vector<uint32_t>{7, 6}));
  EXPECT_EQ(Contents(fake::kStandardOutput), "first\r\nsecond");
}

// The flush at exit starts with the output file and ends with the report, and a failure on the way
// doesn't stop it.
TEST_F(ChannelTest, ExitFlushGoesInOrderPastAFailure) {
  BindChannel(OutputChannel, "TERVALO.INP");
  OpenForWriting(OutputChannel);
  WriteText(OutputChannel, "file", 0);
  WriteText(ErrorChannel, "error", 0);
  WriteText(ReportChannel, "report", 0);
  FlushStandardChannels();
  EXPECT_EQ(Contents(10), "file");
  EXPECT_EQ(Contents(fake::kStandardError), "error");
  EXPECT_EQ(Contents(fake::kStandardOutput), "report");
  EXPECT_EQ(fake::Current().writes[0].handle, 10);
  EXPECT_EQ(fake::Current().writes[2].handle, fake::kStandardOutput);

  // A file that refuses its last bytes does not cost the report its turn.
  fake::Reset();
  // Makes the first write-out fail, which is the file's, as it is flushed first.
  fake::Current().fail_write = 1;
  OpenStandardChannels();
  BindChannel(OutputChannel, "TERVALO.INP");
  OpenForWriting(OutputChannel);
  WriteText(OutputChannel, "file", 0);
  WriteText(ReportChannel, "report", 0);
  FlushStandardChannels();
  // The file's failure is not left in the code, where it would have kept the report from going
  // out.
  EXPECT_EQ(IoResultCode, 0);
  // The 4 is the failed try at "file", the 6 is "report".
  EXPECT_EQ(WriteCounts(), (std::vector<uint32_t>{4, 6}));
  EXPECT_EQ(Contents(fake::kStandardOutput), "report");
}

// Closing a standard channel counts as a success, yet the platform is not asked to close its
// handle.
TEST_F(ChannelTest, StandardChannelsAreNeverClosed) {
  CloseChannel(ReportChannel);
  CloseChannel(ErrorChannel);
  EXPECT_EQ(IoResultCode, 0);
  EXPECT_TRUE(fake::Current().closed.empty());
}

}  // namespace
