// Sets with their answers, as tervalo-run leaves them, for the tests of
// tervalo-pack, and readers of the packages it writes: a folder's files,
// and an archive as zip readers that no one here wrote read it.
#ifndef TERVALO_TESTS_SUPPORT_PACK_FIXTURE_H_
#define TERVALO_TESTS_SUPPORT_PACK_FIXTURE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/tool_fixture.h"

// The files of a package: each path, / between its parts, and its bytes.
using Files = std::map<std::string, std::string>;

class PackTest : public ToolTest {
 protected:
  // The set of `count` files from the tick `tick`, made by tervalo-prepare
  // in `folder` with its manifest `manifest`; each test's answer beside it
  // (NN.ans, by AnswerOf), and in the manifest's rows the answer with its
  // digests, the source tick:T and, when `groups` are given, the group
  // groups[i % their count].
  void MakeAnsweredSet(int count, uint32_t tick, const std::string& folder = "set",
                       const std::string& manifest = "set.tsv", const std::vector<std::string>& groups = {});
  // What the tests take for the answer of `input`: its total weight.
  static std::string AnswerOf(const std::string& input);
  // Sets the field of `column` in row `row` (from 0) of the manifest
  // `manifest` to `value`.
  void SetField(const std::string& manifest, size_t row, const std::string& column, const std::string& value);

  // The files under `folder` of the test directory.
  Files Tree(const std::string& folder) const;
  // The files of the archive `path`, as each zip reader of another's making
  // that is installed reads it, one for each: python's zipfile, checking
  // every CRC, and unzip, after its own test. None where neither is.
  std::vector<Files> ReadArchive(const std::string& path);
  // The names of the entries of the archive `path`, in their order, as
  // each of those readers lists them once it has checked every CRC.
  std::vector<std::vector<std::string>> ArchiveNames(const std::string& path);
  // The names tervalo-pack keeps beside a package, left in `folder`.
  std::vector<std::string> PackDebris(const std::string& folder) const;
};

#endif  // TERVALO_TESTS_SUPPORT_PACK_FIXTURE_H_
