// The tests of a set and their answers as tervalo-pack takes them: the
// rows of the set's manifest, in their order, or the files of FOLDER of the
// set's form, in the order of their numbers; each input and answer read and
// checked before anything is written.
#ifndef TERVALO_TOOLS_PACK_SET_H_
#define TERVALO_TOOLS_PACK_SET_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/options.h"
#include "tools/test_file/test_file.h"

namespace pack {

// An answer holds at most this many bytes.
constexpr size_t kLargestAnswer = 1 << 20;

// A test of the set, checked.
struct Test {
  std::string name;    // its input's name in FOLDER
  std::string answer;  // its answer's name in FOLDER
  std::string group;   // empty: in none
  std::string source;  // from the manifest; empty without one
  std::string input;   // the input's bytes
  test_file::Facts facts;
  std::string answer_sha256;  // of the answer as it was read
};

// The tests of the set that `options` names, each input a valid test file
// and each answer a regular file of at most kLargestAnswer bytes, with the
// digests of its manifest row where there is one. Nothing, with the status
// in `*status` and a message said, when one is not: 1 for a test without an
// answer, an answer made from another input than the one there now, a test
// or an answer that cannot be read; 2 for a manifest that is damaged. An
// answer that is empty or holds a NUL byte is a warning, unless `quiet`.
// An interrupt stops it too, `*status` 128 + its signal.
std::optional<std::vector<Test>> ReadSet(const Options& options, int* status);

// The answer of `test` in `folder`, read again as it is packed; nothing,
// with `*error`, when it is no longer the file read by ReadSet.
std::optional<std::string> AnswerAgain(const std::string& folder, const Test& test, std::string* error);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_SET_H_
