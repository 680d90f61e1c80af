// The strict integer syntax of the test number.
#ifndef TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_INTEGER_SYNTAX_H_
#define TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_INTEGER_SYNTAX_H_

#include <cstdint>
#include <string_view>

// Accepts, in order: spaces and tabs; at most one sign; a base prefix ("$",
// "x", "X", "0x", "0X" for 16, "%" for 2, "&" for 8); at least one digit of
// the base and nothing after the last. The value accumulates as unsigned 32
// bits up to 2147483647 (decimal), 2147483648 (decimal after "-") or
// 4294967295 (other bases), and "-" negates it in two's complement.
// Gives false when the text breaks any of this.
bool ParseInteger(std::string_view text, int32_t* value);

#endif  // TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_INTEGER_SYNTAX_H_
