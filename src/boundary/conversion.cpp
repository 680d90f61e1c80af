/*
 * Parses text as a 32-bit integer; if that fails, it builds an EConvertError quoting the text and
 * raises it.
 */
#include "boundary/conversion.h"

#include <algorithm>
#include <new>

#include "boundary/failure.h"
#include "boundary/integer_syntax.h"

__attribute__((noinline)) int32_t TextToInteger(std::string_view text) {
  // Cut before parsing, so the message below stays within 1 + 255 + 23 = 279 bytes.
  text = text.substr(0, 255);
  int32_t value = 0;
  if (!ParseInteger(text, &value)) {
    // The text goes in as it stands: never read as a format of its own.
    static constexpr std::string_view kTail = "\" is an invalid integer";
    const size_t length = 1 + text.size() + kTail.size();
    auto* message = static_cast<char*>(AllocateMemory(length));
    message[0] = '"';
    std::copy(text.begin(), text.end(), message + 1);
    std::copy(kTail.begin(), kTail.end(), message + 1 + text.size());
    void* memory = AllocateMemory(sizeof(EConvertError));
    RaiseAtCallSite(new (memory) EConvertError(message, length));
  }
  return value;
}
