// The tests of a set as tervalo-run takes them: the files of its manifest,
// in the manifest's order, or the files of its folder whose names have the
// set's form, in the order of their numbers; each with its number, N and
// counts, group, input and answer. Every input is read and checked before
// anything runs, and so, for judging, is every answer.
#ifndef TERVALO_TOOLS_RUN_TEST_LIST_H_
#define TERVALO_TOOLS_RUN_TEST_LIST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/os/file.h"
#include "tools/prepare/manifest.h"
#include "tools/run/options.h"
#include "tools/test_file/test_file.h"

namespace run {

struct Test {
  int number = 0;
  std::string digits;  // the number as the input's name writes it
  std::string name;    // the input's file name
  std::string input;   // its path
  std::string answer_name;
  std::string answer;  // its path
  test_file::Facts facts;
  std::string group;
  std::string input_bytes;
  std::string input_sha256;
  tool_os::FileStamp input_stamp;  // as it was read
  std::optional<size_t> row;       // its row in the manifest
};

struct TestList {
  std::vector<Test> tests;
  // The manifest's rows, when the tests are its, and its comments: what a
  // rewrite of it keeps.
  std::optional<std::vector<prepare::ManifestRow>> manifest;
  prepare::ManifestComments comments;
};

// The tests of the set that `options` names, each input read and passed by
// tervalo-check's format check; nothing with `*error` naming what is wrong
// (a misuse, status 2): a folder or manifest that cannot be read, a folder
// with no tests, a test that is missing or fails the check, two tests with
// one number or one answer's name.
std::optional<TestList> ListTests(const Options& options, std::string* error);

// What a file held when it was read, to tell later whether it still does:
// the digest of its bytes (empty: there was no file) and its stamp.
struct KnownFile {
  std::string sha256;
  tool_os::FileStamp stamp;
};

// The answer of each test, read whole (`*answers`, by test), and what each
// held (`*known`); false with `*error` (status 2) when one is missing, is
// no regular file or holds more than the output limit, or, by the
// manifest's record, was changed since --answers made it, or its input was.
bool ReadAnswers(const Options& options, const TestList& list, std::vector<std::string>* answers,
                 std::vector<KnownFile>* known, std::string* error);

// The inputs and answers that no longer hold what they held before the
// runs (what each answer held in `answers`, by test; an answer read up to
// `answer_limit` bytes): a line for each, its path and what became of it.
// A file whose stamp is known and unchanged is not read again.
std::vector<std::string> ChangedFiles(const TestList& list, const std::vector<KnownFile>& answers, size_t answer_limit);

}  // namespace run

#endif  // TERVALO_TOOLS_RUN_TEST_LIST_H_
