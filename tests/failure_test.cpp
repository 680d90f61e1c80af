// The failure for each run-time error number, and the tree of classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/backtrace.h"
#include "generator/boundary/failure/failure.h"
#include "generator/platform/frame.h"

namespace {

// Gives a failure back through ReleaseFailure rather than with a plain delete. FailureForNumber
// can hand out one and the same object for several calls, as it does for 1, 203 and 204, so a
// caller must not destroy what it gets by itself.
struct Release {
  void operator()(Exception* failure) const { ReleaseFailure(failure); }
};
using Failure = std::unique_ptr<Exception, Release>;

// Each row makes one failure and checks its class name, its message and what making it does to
// IoResultCode. Numbers without a class of their own come out as a plain Exception.
TEST(FailureForNumber, Table) {
  StartFailureLayer(nullptr);  // nothing here is left uncaught
  const struct {
    int32_t number;
    std::string class_name;
    // For a number without a class of its own the text holds the number, padded with zeros to at
    // least three digits: 7 gives 007, 1921 stays as it is. The %x of number 212 is expected
    // literally, since no code is filled in here.
    std::string message;
  } cases[] = {
      {1, "EOutOfMemory", "Out of memory"},
      {203, "EOutOfMemory", "Out of memory"},
      {204, "EInvalidPointer", "Invalid pointer operation"},
      {2, "EInOutError", "File not found"},
      {3, "EInOutError", "Invalid filename"},
      {4, "EInOutError", "Too many open files"},
      {5, "EInOutError", "Access denied"},
      {6, "EInOutError", "Invalid file handle"},
      {15, "EInOutError", "Invalid drive specified"},
      {100, "EInOutError", "Read past end of file"},
      {101, "EInOutError", "Disk Full"},
      {102, "EInOutError", "File not assigned"},
      {103, "EInOutError", "File not open"},
      {104, "EInOutError", "File not open for input"},
      {105, "EInOutError", "File not open for output"},
      {106, "EInOutError", "Invalid input"},
      {200, "EDivByZero", "Division by zero"},
      {201, "ERangeError", "Range check error"},
      {205, "EOverflow", "Floating point overflow"},
      {206, "EOverflow", "Floating point underflow"},
      {207, "EInvalidOp", "Invalid floating point operation"},
      {211, "EAbstractError", "Abstract method called"},
      {212, "EExternalException", "External exception %x"},
      {214, "EBusError", "Bus error or misaligned data access"},
      {215, "EIntOverflow", "Arithmetic overflow"},
      {216, "EAccessViolation", "Access violation"},
      {217, "EControlC", "Control-C hit"},
      {218, "EPrivilege", "Privileged instruction"},
      {219, "EInvalidCast", "Invalid type cast"},
      {220, "EVariantError", "Invalid variant type cast"},
      {221, "EVariantError", "Invalid variant operation"},
      {222, "EVariantError", "No variant method call dispatch"},
      {223, "EVariantError", "Variant array cannot be created"},
      {224, "EVariantError", "Variant doesn't contain an array"},
      {225, "EVariantError", "Variant array bounds error"},
      {227, "EAssertionFailed", "Assertion failed"},
      {228, "EIntfCastError", "Interface not supported"},
      {229, "ESafecallException", "Exception in safecall method"},
      {231, "EConvertError", "iconv error"},
      {232, "ENoThreadSupport", "Threads not supported. Recompile program with thread driver."},
      {233, "ENoWideStringSupport", "SIGQUIT signal received."},
      {234, "ENoWideStringSupport", "Widestring manager not available. Recompile program with appropriate manager."},
      {150, "Exception", "Unknown Run-Time error : 150"},
      {87, "Exception", "Unknown Run-Time error : 087"},
      {7, "Exception", "Unknown Run-Time error : 007"},
      {202, "Exception", "Unknown Run-Time error : 202"},
      {255, "Exception", "Unknown Run-Time error : 255"},
      {1921, "Exception", "Unknown Run-Time error : 1921"},
      {65535, "Exception", "Unknown Run-Time error : 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Set anew for each row, because an I/O row before it leaves 0. A value other than 0 is what
    // makes a reset visible, and its absence too.
    IoResultCode = 9;
    // Released at the end of each pass, so no failure is still held when the next row asks for
    // one. Rows 1 and 203 get the same object one after the other.
    const Failure made(FailureForNumber(c.number));
    const Exception* failure = made.get();
    EXPECT_EQ(failure->ClassName(), c.class_name);
    EXPECT_EQ(failure->Message(), c.message);
    // The cast gives null for any other class, so the comparison below works both ways: an I/O row
    // must be an EInOutError, and another row must not be one.
    const auto* io = dynamic_cast<const EInOutError*>(failure);
    EXPECT_EQ(io != nullptr, c.class_name == "EInOutError");
    if (io != nullptr) {
      // The failure keeps the run-time error number unchanged, so Disk Full has ErrorCode 101.
      EXPECT_EQ(io->ErrorCode, c.number);
    }
    // Only the I/O group resets the thread's code.
    EXPECT_EQ(IoResultCode, io != nullptr ? 0 : 9);
  }
  // The last row is not an I/O error and leaves 9 behind. Later tests on this thread should start
  // from 0.
  IoResultCode = 0;
}

// Compares addresses, not contents: the memory failures are the same object at every call, while
// an ordinary failure is a new one each time.
TEST(FailureForNumber, MemoryFailuresAreMadeInAdvance) {
  StartFailureLayer(nullptr);  // nothing here is left uncaught
  EXPECT_EQ(FailureForNumber(1), FailureForNumber(203));
  EXPECT_EQ(FailureForNumber(204), FailureForNumber(204));
  // Both are held at once, so the second cannot land in memory freed by the first. Different
  // addresses therefore mean different objects.
  const Failure first(FailureForNumber(5));
  const Failure second(FailureForNumber(5));
  EXPECT_NE(first, second);
}

TEST(FailureClasses, Tree) {
  StartFailureLayer(nullptr);  // nothing here is left uncaught
  // The pointer argument is null and only carries the class to ask about. The dynamic_cast also
  // succeeds for classes derived from it, so 200 counts as an EExternal although its own class is
  // EDivByZero. The failure is released when the lambda returns, after the answer is computed.
  const auto is = [](int32_t number, auto* type) {
    using Type = std::remove_pointer_t<decltype(type)>;
    const Failure failure(FailureForNumber(number));
    return dynamic_cast<Type*>(failure.get()) != nullptr;
  };
  EXPECT_TRUE(is(201, static_cast<EInterror*>(nullptr)));
  EXPECT_TRUE(is(200, static_cast<EExternal*>(nullptr)));
  EXPECT_TRUE(is(215, static_cast<EInterror*>(nullptr)));
  EXPECT_TRUE(is(206, static_cast<EMathError*>(nullptr)));
  EXPECT_TRUE(is(207, static_cast<EMathError*>(nullptr)));
  // A handler for access violations also catches a bus error, because EBusError lies below
  // EAccessViolation.
  EXPECT_TRUE(is(214, static_cast<EAccessViolation*>(nullptr)));
  EXPECT_TRUE(is(212, static_cast<EExternal*>(nullptr)));
  EXPECT_TRUE(is(217, static_cast<EExternal*>(nullptr)));
  EXPECT_TRUE(is(218, static_cast<EExternal*>(nullptr)));
  EXPECT_TRUE(is(203, static_cast<EHeapMemoryError*>(nullptr)));
  EXPECT_TRUE(is(204, static_cast<EHeapMemoryError*>(nullptr)));
  EXPECT_FALSE(is(231, static_cast<EExternal*>(nullptr)));
  EXPECT_FALSE(is(5, static_cast<EExternal*>(nullptr)));
  // An access violation is not one of the EInterror classes, unlike the range check and integer
  // overflow failures above.
  EXPECT_FALSE(is(216, static_cast<EInterror*>(nullptr)));
}

// A stack of the test's own: the link of frame i is the pair of words at 2i,
// the caller's frame and the return address, as the frame-pointer chain lays
// them out, and the frame lies where this CPU's frame pointer stands to its
// link.
struct FakeStack {
  // 24 links of two words, and one word more so that Frame(24) and a top of 48 still name an
  // element of the array.
  uintptr_t words[2 * 24 + 1] = {};
  // Takes off the offset that ReadFakeLink adds again, so reading the link of Frame(i) lands on
  // words[2 * i] whatever the CPU's offset is.
  uintptr_t Frame(int i) const { return reinterpret_cast<uintptr_t>(&words[2 * i]) - platform::kFrameLinkOffset; }
  // Stores both values unchecked, so a test can plant a caller that no real stack would have.
  void Link(int i, uintptr_t caller, uintptr_t return_address) {
    words[2 * i] = caller;
    words[2 * i + 1] = return_address;
  }
};

// Reads without any range check and reports success every time. Keeping to the bounds is left to
// WalkFrames, so the cases with wild callers test its checks and not the reader's.
bool ReadFakeLink(uintptr_t frame, platform::FrameLink* link) {
  const auto* words = reinterpret_cast<const uintptr_t*>(frame + platform::kFrameLinkOffset);
  link->caller_frame = words[0];
  link->return_address = words[1];
  return true;
}

// Builds a chain for each row, spoils it in one way, and walks it twice: once leaving out a frame
// whose link is null and once counting it. The two numbers differ only where the walk gets to such
// a frame.
TEST(WalkFrames, FakeFrameChains) {
  using Redirect = uintptr_t (*)(const FakeStack&);
  const struct {
    const char* what;
    int frames;            // frames 0 to frames - 1 link each to the next
    int null_link;         // this frame's link is null (-1: none)
    Redirect caller_of_2;  // where frame 2 links instead (null: frame 3)
    // With 11, the link of frame 5 takes words 10 and 11, and word 11 is already outside. The walk
    // must stop before it, which leaves frames 0 to 4, five entries.
    int top;               // the stack ends at this word
    // With four frames and a null link in frame 3, this is 3 and stack_lines is 4. In the row of
    // twenty levels both are 16, the room in the array, although the chain is longer.
    size_t backtrace;      // entries without the null-link frame, and with it
    size_t stack_lines;
  } cases[] = {
      {"the run's link is null", 4, 3, nullptr, 48, 3, 4},
      {"a null link first", 1, 0, nullptr, 48, 0, 1},
      {"a caller below the stack", 6, -1, [](const FakeStack& s) { return s.Frame(0) - 4096; }, 48, 3, 3},
      {"a caller beyond the top", 6, -1, [](const FakeStack& s) { return s.Frame(24) + 4096; }, 48, 3, 3},
      {"frames that go back", 6, -1, [](const FakeStack& s) { return s.Frame(1); }, 48, 3, 3},
      {"frames that stay", 6, -1, [](const FakeStack& s) { return s.Frame(2); }, 48, 3, 3},
      {"a link across the top", 8, -1, nullptr, 11, 5, 5},
      {"twenty levels", 22, 21, nullptr, 48, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStack stack;
    // The return address carries the frame's number, so an entry shows which frame it came from.
    for (int i = 0; i < c.frames; ++i) stack.Link(i, stack.Frame(i + 1), 0x1000 + i);
    if (c.null_link >= 0) stack.Link(c.null_link, 0, 0x1000 + c.null_link);
    // Must follow the loop, which would overwrite it. Frame 2 keeps a good return address and only
    // its caller is wrong, so it is still counted: entries 0, 1 and 2 make the 3 expected in those
    // rows.
    if (c.caller_of_2 != nullptr) stack.Link(2, c.caller_of_2(stack), 0x1002);
    const StackBounds bounds{stack.Frame(0) + platform::kFrameLinkOffset,
                             reinterpret_cast<uintptr_t>(&stack.words[c.top])};
    uintptr_t addresses[16] = {};
    EXPECT_EQ(
        static_cast<size_t>(WalkFrames(stack.Frame(0), bounds, NullLink::kEndsBefore, ReadFakeLink, addresses, 16)),
        c.backtrace);
    // Checked before the second walk, which writes into the same array.
    for (size_t i = 0; i < c.backtrace; ++i) EXPECT_EQ(addresses[i], 0x1000 + i);
    EXPECT_EQ(
        static_cast<size_t>(WalkFrames(stack.Frame(0), bounds, NullLink::kEndsAfter, ReadFakeLink, addresses, 16)),
        c.stack_lines);
  }
}

TEST(WalkFrames, StopsAtANullReturnAddressAndOutsideTheBounds) {
  FakeStack stack;
  for (int i = 0; i < 6; ++i) stack.Link(i, stack.Frame(i + 1), 0x1000 + i);
  // The link to the caller stays good, so only the null return address can end the walk. Frames 0
  // to 2 are counted and frame 3 is not, even with kEndsAfter.
  stack.Link(3, stack.Frame(4), 0);
  uintptr_t addresses[16] = {};
  const StackBounds whole{stack.Frame(0) + platform::kFrameLinkOffset, stack.Frame(24) + platform::kFrameLinkOffset};
  EXPECT_EQ(WalkFrames(stack.Frame(0), whole, NullLink::kEndsAfter, ReadFakeLink, addresses, 16), 3);
  // A first frame below the floor, as a corrupt frame register at a fault.
  const StackBounds above{stack.Frame(1) + platform::kFrameLinkOffset, stack.Frame(24) + platform::kFrameLinkOffset};
  // The floor is the link of frame 1, one pair of words above where this walk starts, so not even
  // the first frame gives an entry.
  EXPECT_EQ(WalkFrames(stack.Frame(0), above, NullLink::kEndsAfter, ReadFakeLink, addresses, 16), 0);
}

}  // namespace
