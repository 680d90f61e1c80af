// Conversion of the argument text to an integer.
#ifndef TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_CONVERSION_H_
#define TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_CONVERSION_H_

#include <cstdint>
#include <string_view>

// The value of `text` (at most 255 bytes; longer texts are cut) by
// ParseInteger. Raises EConvertError with the message
// "<text>" is an invalid integer, the text quoted byte for byte.
int32_t TextToInteger(std::string_view text);

#endif  // TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_CONVERSION_H_
