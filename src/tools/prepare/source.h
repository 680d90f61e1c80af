// How a file of a set is rebuilt from its manifest row alone: the row's
// source, one of tick:T (the file tervalo-gen writes at tick T), make:A,B,
// ORDER,SEED (a file built of A weights 100 and B weights 200 in an order)
// and bits:N:HEX (a file's own weights, one bit each); and the files that
// are made so: constructed ones, and a person's file of a test taken into
// the generator's exact format.
#ifndef TERVALO_TOOLS_PREPARE_SOURCE_H_
#define TERVALO_TOOLS_PREPARE_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/prepare/manifest.h"

namespace prepare {

// The orders of a constructed file.
enum class MakeOrder { kSorted, kReversed, kShuffled };

// The order named `name` (sorted, reversed, shuffled), or nothing.
std::optional<MakeOrder> MakeOrderNamed(std::string_view name);
const char* MakeOrderName(MakeOrder order);

// The file of `hundreds` weights 100 and `two_hundreds` weights 200 (at
// least one, at most 100 in all): the 100s first, sorted; the 200s first,
// reversed; or the sorted weights shuffled by Fisher-Yates, from the last
// place down to the second, place i swapped with place Draw(i + 1) of the
// generator's own source seeded with `seed`.
std::string MadeFile(int hundreds, int two_hundreds, MakeOrder order, uint32_t seed);

// The sources of a file, as a manifest's source column writes them.
std::string TickSource(uint32_t tick);
std::string MakeSource(int hundreds, int two_hundreds, MakeOrder order, uint32_t seed);
// `bytes` is a valid test file.
std::string BitsSource(std::string_view bytes);

// The file that `source` gives, or nothing with `*error` saying why it
// gives none. An empty source gives the file of `tick` when there is one.
std::optional<std::string> FileOfSource(const std::string& source, std::optional<uint32_t> tick, std::string* error);

// The file that the row's source (or tick) gives, or nothing: `*error` is
// empty for a row that names no source, else says why its source is none.
std::optional<std::string> FileOfRow(const ManifestRow& row, std::string* error);

// A test as a person may write it (blanks, tabs, LF or CR LF, the weights
// over several lines, a UTF-8 byte-order mark, a final line end or none):
// the same numbers in the generator's exact format, or nothing with
// `*error` saying, at which line and column, what the first wrong number is.
std::optional<std::string> TestInFormat(std::string_view text, std::string* error);

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_SOURCE_H_
