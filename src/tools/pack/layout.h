// Where each test of a set goes in a package of each layout, and the
// index beside them, tests.tsv, which also tells a package this tool wrote.
#ifndef TERVALO_TOOLS_PACK_LAYOUT_H_
#define TERVALO_TOOLS_PACK_LAYOUT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/options.h"
#include "tools/pack/set.h"

namespace pack {

// The paths of a test's two files in a package, / between their parts.
struct Place {
  std::string input;
  std::string answer;
};

// The place of each of `tests`, in their order, by the layout and names of
// `options`. Every layout but kattis numbers the tests from the first, in
// their order, without gaps: olympiad and pairs from 1, their names by the
// patterns of `options`, cms from 0 (input/input0.txt, output/output0.txt).
// Kattis keeps each test's number in the set, NN.in and NN.ans, in
// data/sample/ for the group sample, data/secret/ for secret and for no
// group, and data/secret/GROUP/ for any other.
std::vector<Place> PlaceTests(const Options& options, const std::vector<Test>& tests);

// The index, at the top of every package.
constexpr const char* kIndexName = "tests.tsv";

// Why `places` and the index cannot be the files of one package, or
// empty: two of them, or a file and a folder, that have one name where
// case is ignored, as it is on the systems a package may be unpacked on;
// or a pattern that cannot write the numbers of so many tests.
std::string PlacesProblem(const Options& options, const std::vector<Place>& places);

// The index of a package of `tests` at `places`: a first line that names
// the index's version and the layout, then under a header, a line per
// test: where its input and its answer are, its name in the set, N, the
// counts of 100s and of 200s, its group and its source.
std::string IndexBytes(Layout layout, const std::vector<Test>& tests, const std::vector<Place>& places);

// The most bytes an index of the largest set takes.
constexpr size_t kLargestIndex = 1 << 26;

// Whether `bytes` begin as an index this tool writes begins, with the line
// that names its version.
bool BeginsAnIndex(std::string_view bytes);

// The paths of the files that the index `bytes` lists, the index itself
// among them; nothing when the bytes are no index this tool wrote.
std::optional<std::vector<std::string>> IndexedPaths(std::string_view bytes);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_LAYOUT_H_
