/*
 * Prints the two reports of a dying process to ReportChannel. The report of an exception checks
 * the I/O code after each write and uses the backtrace stored at the raise; the report of a bare
 * number writes unchecked and walks the stack itself from the saved frame.
 */
#include "boundary/report.h"

#include "boundary/backtrace.h"
#include "boundary/channel.h"
#include "platform/platform.h"

namespace {

// The low 32 bits of the address as linked, in 8 uppercase hex digits.
struct HexAddress {
  char digits[8];
  std::string_view View() const { return std::string_view(digits, 8); }
};

// Fills the digits from the right, four bits at a time, so leading zeros stay: 0x401A2C gives
// "00401A2C".
HexAddress FormatAddress(uintptr_t address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto bits = static_cast<uint32_t>(LinkedAddress(address));
  HexAddress hex{};
  for (int i = 7; i >= 0; --i) {
    hex.digits[i] = kHex[bits & 0xFu];
    bits >>= 4;
  }
  return hex;
}

// A failed write is raised at once, which re-enters the failure path while the report is under
// way.
void WriteChecked(std::string_view text) {
  WriteText(ReportChannel, text, 0);
  CheckIoCode();
}

void EndLineChecked() {
  EndLine(ReportChannel);
  CheckIoCode();
}

void WriteAddressLineChecked(uintptr_t address) {
  WriteChecked("  $");
  WriteChecked(FormatAddress(address).View());
  EndLineChecked();
}

// Leaves the I/O code unchecked: this report runs inside EndProcess, where a raise would start
// ending the process again.
void WriteAddressLine(uintptr_t address) {
  WriteText(ReportChannel, "  $", 0);
  WriteText(ReportChannel, FormatAddress(address).View(), 0);
  EndLine(ReportChannel);
}

}  // namespace

void ReportUncaughtFailure(const Exception& failure, uintptr_t address,
                           const uintptr_t* backtrace, int depth) {
  WriteChecked("An unhandled exception occurred at $");
  WriteChecked(FormatAddress(address).View());
  WriteChecked(" :");
  EndLineChecked();
  WriteChecked(failure.ClassName());
  WriteChecked(" : ");
  WriteChecked(failure.Message());
  EndLineChecked();
  WriteAddressLineChecked(address);
  for (int i = 0; i < depth; ++i) WriteAddressLineChecked(backtrace[i]);
  EndLineChecked();
}

void ReportRunTimeError(const PendingRunTimeError& error) {
  WriteText(ReportChannel, "Runtime error ", 0);
  WriteUnsigned(ReportChannel, error.number, 0);
  WriteText(ReportChannel, " at $", 0);
  WriteText(ReportChannel, FormatAddress(error.address).View(), 0);
  EndLine(ReportChannel);
  WriteAddressLine(error.address);

  const bool console =
      platform::GetFileType(ReportChannel.handle) == platform::FileType::kChar;
  // Sized for the larger of the two limits passed below: 9 lines on a character device, 257
  // elsewhere.
  uintptr_t lines[257];
  const int count = WalkFrames(
      error.frame, WalkBounds(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))),
      NullLink::kEndsAfter, platform::ReadFrameLink, lines, console ? 9 : 257);
  for (int i = 0; i < count; ++i) WriteAddressLine(lines[i]);
  EndLine(ReportChannel);
}
