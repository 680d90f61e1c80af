#include "generator/boundary/arguments/conversion.h"

#include "generator/boundary/arguments/integer_syntax.h"
#include "generator/boundary/failure/failure.h"

__attribute__((noinline)) int32_t TextToInteger(std::string_view text) {
  text = text.substr(0, 255);
  int32_t value = 0;
  if (!ParseInteger(text, &value)) {
    // The text goes in as it stands: never read as a format of its own.
    RaiseAtCallSite(NewFailure<EConvertError>(JoinedText({"\"", text, "\" is an invalid integer"})));
  }
  return value;
}
