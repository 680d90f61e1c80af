/*
 * Finds the tests of a set, checks them and loads them. FromManifest or FromFolder first gives a
 * list of names, AnswersApart checks that list before any test is opened, and ReadTest then reads
 * one test after another until the first that fails. A loaded test holds its input's bytes but
 * only the SHA-256 of its answer. AnswerAgain uses that digest later to tell whether the answer on
 * disk is still the one that was checked.
 */
#include "tools/pack/set.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "tools/cli/messages.h"
#include "tools/digest/digest.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/pack/pattern.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"

namespace pack {
namespace {

using tool_cli::Error;

constexpr const char* kNothing = "; nothing was written";
// Goes before kNothing where a message has both.
constexpr const char* kMakeAnswers = "; tervalo-run --answers makes the answers";

// A test as the set names it, before its files are read: with a manifest,
// the digests on record and where its row is.
struct Named {
  std::string name;
  std::string answer;
  std::string group;
  std::string source;
  // Either digest may be empty, and ReadTest then skips its comparison.
  std::string input_sha256;
  std::string answer_sha256;
  std::string row;  // "M, line L", or empty without a manifest
};

// Why the file `read` came from cannot be packed, or empty.
std::string ReadProblem(const tool_os::FileRead& read, size_t limit) {
  // The text continues a sentence that has already named the file. Only a failed read has a reason
  // to add, so it alone leaves the switch.
  switch (read.outcome) {
    case tool_os::ReadOutcome::kRead:
      return "";
    case tool_os::ReadOutcome::kMissing:
      return "is not there";
    case tool_os::ReadOutcome::kNotRegular:
      return "is not a regular file";
    case tool_os::ReadOutcome::kTooBig:
      return "holds more than " + std::to_string(limit) + " bytes";
    case tool_os::ReadOutcome::kInUse:
      return "is in use by another program";
    case tool_os::ReadOutcome::kFailed:
      break;
  }
  return "cannot be read: " + read.reason;
}

// Keeps the order of the rows. It sets `*status` only when it fails and relies on ReadSet for the
// 0, while FromFolder starts at 1 and sets 0 at its end.
std::optional<std::vector<Named>> FromManifest(const Options& options, int* status) {
  const prepare::ManifestRead manifest =
      prepare::ReadCheckedManifest(options.manifest, prepare::RulesFor(options.folder));
  if (!manifest.rows) {
    Error(manifest.error + kNothing);
    *status = manifest.status;
    return std::nullopt;
  }
  if (manifest.rows->empty()) {
    Error(options.manifest + " has no rows: there is no test to pack" + kNothing);
    *status = 1;
    return std::nullopt;
  }
  std::vector<Named> named;
  for (size_t i = 0; i < manifest.rows->size(); ++i) {
    const prepare::ManifestRow& row = (*manifest.rows)[i];
    // `lines` runs parallel to `rows`: the same index gives the line a row stands on, for later
    // messages.
    named.push_back(Named{row.name, row.answer, row.group, row.source, row.input_sha256, row.answer_sha256,
                          options.manifest + ", line " + std::to_string(manifest.lines[i])});
  }
  return named;
}

// The files of FOLDER of the form `options.pattern`, in the order of their
// numbers, each with the answer of the same digits.
std::optional<std::vector<Named>> FromFolder(const Options& options, int* status) {
  *status = 1;
  std::error_code ignored;
  // With an error code this call does not throw; a folder that cannot be looked at counts as none.
  if (!std::filesystem::is_directory(tool_os::FsPath(options.folder), ignored)) {
    Error("the set's folder " + options.folder + " is not a folder" + kNothing);
    return std::nullopt;
  }
  std::vector<std::pair<int, std::string>> numbered;  // (number, digits)
  for (const std::string& name : tool_os::FolderNames(options.folder)) {
    // At most nine digits are taken, so the number is 999999999 at most and fits an int; std::stoi
    // throws on one that does not.
    const std::optional<std::string> digits = DigitsInName(options.pattern, name);
    // Numbers past a set's widest, as tervalo-prepare writes none, are no tests.
    if (digits && digits->size() <= 9) numbered.emplace_back(std::stoi(*digits), *digits);
  }
  // By number, so 2 comes before 10. Equal numbers end up side by side, 007 before 7, which lets
  // the loop below find them by looking one back.
  std::sort(numbered.begin(), numbered.end());
  std::vector<Named> named;
  for (size_t i = 0; i < numbered.size(); ++i) {
    // The digits are kept as they stood, so this gives back the name found in the folder.
    const std::string name = WithDigits(options.pattern, numbered[i].second);
    if (i > 0 && numbered[i].first == numbered[i - 1].first) {
      // The last one named is the file just before this one, as each earlier turn added one.
      Error(options.folder + " holds " + named.back().name + " and " + name + ", both test " +
            std::to_string(numbered[i].first) + kNothing);
      return std::nullopt;
    }
    // With #.in and #.ans, 007.in gets 007.ans and not 7.ans. Whether that file exists shows only
    // in ReadTest.
    named.push_back(Named{name, WithDigits(options.set_answer_name, numbered[i].second), "", "", "", "", ""});
  }
  if (named.empty()) {
    Error("no file of " + options.folder + " is named as " + options.pattern + " gives (-n names the tests)" +
          kNothing);
    return std::nullopt;
  }
  if (named.size() > prepare::kLargestManifestRows) {
    Error(options.folder + " holds more than the " + std::to_string(prepare::kLargestManifestRows) +
          " tests a set has at most" + kNothing);
    return std::nullopt;
  }
  *status = 0;
  return named;
}

// Whether no answer is another test's input and no two tests share one.
bool AnswersApart(const std::vector<Named>& named, const Options& options) {
  // Names are compared by their keys, so two spellings that the folder takes for one name clash as
  // well.
  const prepare::NameKeys keys = prepare::NameKeys::Of(options.folder);
  std::map<std::string, size_t> inputs;
  // All inputs go in before the first answer is looked at, since an answer may bear the name of a
  // later test's input.
  for (size_t i = 0; i < named.size(); ++i) inputs.emplace(keys.Key(named[i].name), i);
  std::map<std::string, size_t> answers;
  for (size_t i = 0; i < named.size(); ++i) {
    // Tests without an answer on record would otherwise seem to share one. ReadTest reports them.
    if (named[i].answer.empty()) continue;
    const std::string key = keys.Key(named[i].answer);
    std::string clash;
    // This also finds an answer that has the name of its own test's input.
    if (const auto input = inputs.find(key); input != inputs.end()) {
      clash = "the answer " + named[i].answer + " of test " + named[i].name + " is test " + named[input->second].name;
    } else if (const auto [other, added] = answers.emplace(key, i); !added) {
      // The answer was entered by an earlier test, which is named first.
      clash = "tests " + named[other->second].name + " and " + named[i].name + " have one answer, " + named[i].answer;
    }
    if (!clash.empty()) {
      Error((named[i].row.empty() ? "" : named[i].row + ": ") + clash + kNothing);
      return false;
    }
  }
  return true;
}

// The test `named`, its input checked and its answer read; nothing, with
// the message said, when it cannot be packed.
std::optional<Test> ReadTest(const Named& named, const Options& options) {
  // Says where the manifest names the test, and is empty for a set read from its folder.
  const std::string at = named.row.empty() ? "" : " (" + named.row + ")";
  const std::string input_path = tool_os::JoinPath(options.folder, named.name);
  const tool_os::FileRead input = tool_os::ReadRegularFile(input_path, test_file::kLargestSize);
  if (const std::string problem = ReadProblem(input, test_file::kLargestSize); !problem.empty()) {
    Error("the test " + input_path + at + " " + problem + kNothing);
    return std::nullopt;
  }
  // The bytes are checked here, before FactsOf works on them further down.
  if (const std::string problem = test_file::Problem(input.bytes); !problem.empty()) {
    Error("the test " + input_path + at + " is not a valid test file: " + problem + kNothing);
    return std::nullopt;
  }
  if (named.answer.empty()) {
    Error("test " + named.name + " has no answer on record" + at + kMakeAnswers + kNothing);
    return std::nullopt;
  }
  const std::string answer_path = tool_os::JoinPath(options.folder, named.answer);
  const tool_os::FileRead answer = tool_os::ReadRegularFile(answer_path, kLargestAnswer);
  if (const std::string problem = ReadProblem(answer, kLargestAnswer); !problem.empty()) {
    // Only a missing answer gets the advice to make one; one that is too big or cannot be read is
    // there already.
    const bool missing = answer.outcome == tool_os::ReadOutcome::kMissing;
    Error((missing ? "test " + named.name + " has no answer: " : "the answer of test " + named.name + ", ") +
          answer_path + at + " " + problem + (missing ? kMakeAnswers : "") + kNothing);
    return std::nullopt;
  }
  // An answer belongs to the exact input it was made from, so a changed input makes it stale even
  // if the answer itself is untouched. Digests come only from a manifest, so `row` is not empty in
  // this message.
  if (!named.input_sha256.empty() && digest::Sha256Hex(input.bytes) != named.input_sha256) {
    Error("test " + input_path + " changed since its answer was made: its SHA-256 is not the input_sha256 of " +
          named.row + "; tervalo-run --answers makes its answer again" + kNothing);
    return std::nullopt;
  }
  // The answer's bytes are not kept, only their digest, so the answers of a large set do not pile
  // up in memory.
  Test test{named.name,
            named.answer,
            named.group,
            named.source,
            input.bytes,
            test_file::FactsOf(input.bytes),
            digest::Sha256Hex(answer.bytes)};
  // Compared with the digest just stored, so from here on the test's digest is also the one on
  // record, where there is one.
  if (!named.answer_sha256.empty() && test.answer_sha256 != named.answer_sha256) {
    Error("the answer " + answer_path + " of test " + named.name + " changed since it was made: its SHA-256 is not " +
          "the answer_sha256 of " + named.row + kNothing);
    return std::nullopt;
  }
  // An empty answer or a NUL byte is only reported: the test is still packed, and `quiet` drops
  // the message but changes nothing else.
  if (!options.quiet && answer.bytes.empty()) Error("warning: the answer " + answer_path + " is empty");
  if (!options.quiet && answer.bytes.find('\0') != std::string::npos) {
    Error("warning: the answer " + answer_path + " holds a NUL byte");
  }
  return test;
}

}  // namespace

std::optional<std::vector<Test>> ReadSet(const Options& options, int* status) {
  *status = 0;
  const std::optional<std::vector<Named>> named =
      options.manifest.empty() ? FromFolder(options, status) : FromManifest(options, status);
  if (!named) return std::nullopt;
  // A clash lies in the names themselves and gives status 2, whether they came from a manifest or
  // a folder; a test that fails to load gives 1.
  if (!AnswersApart(*named, options)) {
    *status = 2;
    return std::nullopt;
  }
  std::vector<Test> tests;
  for (const Named& one : *named) {
    // Asked between tests, so a read under way is finished first. Signal 15 gives 143. No message
    // is said here; the caller tells an interrupt by a status above 128.
    if (const int signal = tool_os::InterruptSignal(); signal != 0) {
      *status = 128 + signal;
      return std::nullopt;
    }
    std::optional<Test> test = ReadTest(one, options);
    if (!test) {
      *status = 1;
      return std::nullopt;
    }
    // Moved, as a test carries the whole input.
    tests.push_back(std::move(*test));
  }
  return tests;
}

std::optional<std::string> AnswerAgain(const std::string& folder, const Test& test, std::string* error) {
  const std::string path = tool_os::JoinPath(folder, test.answer);
  tool_os::FileRead answer = tool_os::ReadRegularFile(path, kLargestAnswer);
  // The digest is taken of the very bytes that are returned, so no change can slip in between the
  // check and the use. An answer that is gone, unreadable or now too big ends in the same error as
  // one that differs.
  if (answer.outcome == tool_os::ReadOutcome::kRead && digest::Sha256Hex(answer.bytes) == test.answer_sha256) {
    // The move is written out because a member of a local variable is not moved on return by
    // itself, and the answer would be copied.
    return std::move(answer.bytes);
  }
  *error = "the answer " + path + " of test " + test.name + " changed while the package was written";
  return std::nullopt;
}

}  // namespace pack
