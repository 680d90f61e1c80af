/*
 * Prints the two failure reports on the report channel, piece by piece, through a small printer
 * that is told at construction whether to test the I/O result after each write. The
 * uncaught-failure report prints the back-trace already recorded in the raise, while the run-time
 * error report walks the stack itself from the pending frame. Both send code addresses through one
 * formatter.
 */
#include "generator/boundary/failure/failure_report.h"

#include "generator/boundary/channel/channel.h"
#include "generator/boundary/failure/backtrace.h"
#include "generator/platform/platform.h"

namespace {

// The low 32 bits of the address as linked, in 8 uppercase hex digits.
struct HexAddress {
  char digits[8];
  std::string_view View() const { return std::string_view(digits, 8); }
};

HexAddress FormatAddress(uintptr_t address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto bits = static_cast<uint32_t>(LinkedAddress(address));
  HexAddress hex{};
  // Fills from the right, lowest four bits first, so leading zeros stay: a linked address of
  // 0x401A2F gives 00401A2F.
  for (int i = 7; i >= 0; --i) {
    hex.digits[i] = kHex[bits & 0xFu];
    bits >>= 4;
  }
  return hex;
}

// The report channel's writes, each tested with CheckIoCode when `checked`.
class Printer {
 public:
  explicit Printer(bool checked) : checked_(checked) {}

  void Text(std::string_view text) const {
    WriteText(ReportChannel, text, 0);
    Check();
  }
  void Number(uint32_t number) const {
    WriteUnsigned(ReportChannel, number, 0);
    Check();
  }
  // The view points into a temporary that lives until the end of this full expression, so the
  // digits stay valid throughout the Text call.
  void Address(uintptr_t address) const { Text(FormatAddress(address).View()); }
  void LineEnd() const {
    EndLine(ReportChannel);
    Check();
  }
  // "  $" and the address, a line of its own.
  void AddressLine(uintptr_t address) const {
    Text("  $");
    Address(address);
    LineEnd();
  }

 private:
  void Check() const {
    if (checked_) CheckIoCode();
  }
  bool checked_;
};

}  // namespace

void ReportUncaughtFailure(const RaisedFailure& raise) {
  const Printer out(true);
  out.Text("An unhandled exception occurred at $");
  out.Address(raise.address);
  out.Text(" :");
  out.LineEnd();
  out.Text(raise.failure->ClassName());
  out.Text(" : ");
  out.Text(raise.failure->Message());
  out.LineEnd();
  out.AddressLine(raise.address);
  for (int i = 0; i < raise.depth; ++i) out.AddressLine(raise.backtrace[i]);
  out.LineEnd();
}

void ReportRunTimeError(const PendingRunTimeError& error) {
  // Unchecked, since a failed write would otherwise raise again while EndProcess is already ending
  // the process.
  const Printer out(false);
  out.Text("Runtime error ");
  out.Number(error.number);
  out.Text(" at $");
  out.Address(error.address);
  out.LineEnd();
  out.AddressLine(error.address);

  const bool console = platform::GetFileType(ReportChannel.handle) == platform::FileType::kChar;
  // Holds the larger of the two limits passed below, 9 for a character device and 257 otherwise;
  // the array and that limit must change together.
  uintptr_t lines[257];
  const int count = WalkFrames(error.frame, WalkBounds(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))),
                               NullLink::kEndsAfter, platform::ReadFrameLink, lines, console ? 9 : 257);
  for (int i = 0; i < count; ++i) out.AddressLine(lines[i]);
  out.LineEnd();
}
