// Fuzz target for the command-line splitter and the integer syntax. Checks
// what must hold for every input:
// - no entry holds a double quote or a zero byte, and the list ends in null;
// - an accepted text's value, written in decimal and parsed again, is the same;
// - the argument text, and so the outcome, does not depend on bytes after the
//   255th.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generator/boundary/arguments/command_line.h"
#include "generator/boundary/arguments/integer_syntax.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSplit(const std::string& line) {
  ArgumentList list = SplitCommandLine("C:\\gen.exe", line.c_str());
  Check(list.count >= 1);
  Check(list.entries[list.count] == nullptr);
  for (int32_t i = 1; i < list.count; ++i) Check(std::strchr(list.entries[i], '"') == nullptr);
  FreeArgumentList(list);
}

void CheckInteger(std::string_view text) {
  const ShortText cut = CutToShortText(text);
  Check(cut.View() == text.substr(0, 255));
  const ShortText longer = CutToShortText(std::string(cut.View()) + "0 junk after the cut");
  Check(longer.View() == cut.View() || cut.length < 255);

  int32_t value = 0;
  if (!ParseInteger(cut.View(), &value)) return;
  int32_t again = 0;
  Check(ParseInteger(std::to_string(value), &again));
  Check(again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckSplit(bytes);  // stops at the first zero byte, as the system's string does
  CheckInteger(bytes);
  return 0;
}
