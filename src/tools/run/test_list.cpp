/*
 * Turns a folder or a manifest into a checked list of tests, and later tells whether their files
 * stayed as they were. ListTests takes the names from one of the two sources, has Complete read
 * and check each input and name its answer, and has Collision refuse sets whose numbers or names
 * clash. ReadAnswers then reads the answers in the order of that list and keeps a digest and a
 * stamp of each, which is the form ChangedFiles takes to compare the files again. The first two
 * stop at the first problem and put it in `*error`, while ChangedFiles gathers all it finds.
 */
#include "tools/run/test_list.h"

#include <algorithm>
#include <map>

#include "tools/digest/digest.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"

namespace run {
namespace {

// The tests of the folder: the files named by the pattern, by number.
bool FromFolder(const Options& options, std::vector<Test>* tests, std::string* error) {
  if (tool_os::KindOf(options.folder) != tool_os::FileKind::kFolder) {
    *error = "cannot read the folder " + options.folder + ": " +
             (tool_os::KindOf(options.folder) == tool_os::FileKind::kMissing ? "there is no such folder"
                                                                             : "it is not a folder");
    return false;
  }
  for (const std::string& name : tool_os::FolderNames(options.folder)) {
    const std::optional<std::string> digits = DigitsIn(options.pattern, name);
    // Other files in the folder, answers among them, are passed over without a word.
    if (!digits) continue;
    Test test;
    test.name = name;
    test.digits = *digits;
    // Dereferenced without a check: it relies on DigitsIn giving only digits that NumberOf can
    // read.
    test.number = *NumberOf(*digits);
    tests->push_back(std::move(test));
  }
  // By value, so that 2 comes before 10, which an order by name would reverse. Names such as "1"
  // and "01" share a number; the name then settles their order, and Collision's message with it.
  std::sort(tests->begin(), tests->end(),
            [](const Test& a, const Test& b) { return a.number != b.number ? a.number < b.number : a.name < b.name; });
  if (tests->empty()) {
    *error = "no tests in " + options.folder + ": no file is named " + options.pattern_text +
             " (-n names another form, -m a manifest)";
    return false;
  }
  return true;
}

// The tests of the manifest's rows; a name without the pattern's number is
// numbered by its row.
bool FromManifest(const Options& options, TestList* list, std::string* error) {
  prepare::ManifestRead read = prepare::ReadManifest(options.manifest, prepare::RulesFor(options.folder));
  if (!read.rows) {
    *error = read.error;
    return false;
  }
  const std::vector<prepare::ManifestRow>& rows = *read.rows;
  if (rows.empty()) {
    *error = "no tests in the manifest " + options.manifest + ": it has no rows";
    return false;
  }
  // Taken from the count of rows, so all the numbers made from positions are padded to one width.
  const int width = prepare::NameWidth(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    Test test;
    test.name = rows[i].name;
    const std::string position = std::to_string(i + 1);
    // With a width of 3, row 7 without a number becomes "007"; a position longer than the width
    // gets no zeros. The number made here may equal one that another row's name carries, and
    // Collision then refuses the set.
    test.digits =
        DigitsIn(options.pattern, test.name)
            .value_or(std::string(static_cast<size_t>(std::max<int>(0, width - position.size())), '0') + position);
    test.number = *NumberOf(test.digits);
    test.group = rows[i].group;
    // May be empty, in which case Complete makes the name from the answer pattern.
    test.answer_name = rows[i].answer;
    // Ties the test to its manifest row, where ReadAnswers finds the recorded digests. Tests taken
    // from a folder have no row.
    test.row = i;
    list->tests.push_back(std::move(test));
  }
  // Moved only after the loop, because `rows` refers to the vector inside `read.rows`.
  list->manifest = std::move(read.rows);
  list->comments = std::move(read.comments);
  return true;
}

// Reads and checks the input of `test`, and names its answer.
bool Complete(const Options& options, Test* test, std::string* error) {
  test->input = tool_os::JoinPath(options.folder, test->name);
  const tool_os::FileRead file = tool_os::ReadRegularFile(test->input, test_file::kLargestSize);
  // Too big is let past this check, as the file could be read but is no test file, which the next
  // message says.
  if (file.outcome != tool_os::ReadOutcome::kRead && file.outcome != tool_os::ReadOutcome::kTooBig) {
    *error = "cannot read the test " + test->input + ": " +
             (file.outcome == tool_os::ReadOutcome::kMissing      ? "there is no such file"
              : file.outcome == tool_os::ReadOutcome::kNotRegular ? "it is not a regular file"
              : file.outcome == tool_os::ReadOutcome::kInUse      ? "it is in use by another program"
                                                                  : file.reason);
    return false;
  }
  if (file.outcome == tool_os::ReadOutcome::kTooBig) {
    *error =
        test->input + " is not a test file: it holds more than " + std::to_string(test_file::kLargestSize) + " bytes";
    return false;
  }
  // Comes before FactsOf, so that facts are taken only from bytes that passed the format check.
  if (const std::string problem = test_file::Problem(file.bytes); !problem.empty()) {
    *error = test->input + " is not a test file: " + problem;
    return false;
  }
  test->input_bytes = file.bytes;
  test->facts = test_file::FactsOf(file.bytes);
  // Facts, digest and stamp all come from the one read above, so they describe the very bytes that
  // were checked.
  test->input_sha256 = digest::Sha256Hex(file.bytes);
  test->input_stamp = file.stamp;
  if (test->answer_name.empty()) {
    // Built from the digits as the input's name writes them, not from the number, so leading zeros
    // carry over. It fails when there are more digits than the answer pattern has room for.
    const std::optional<std::string> name = NameFor(options.answer_pattern, test->digits);
    if (!name) {
      *error = "the number of " + test->input + " has more digits than " + options.answer_pattern_text + " gives";
      return false;
    }
    test->answer_name = *name;
  }
  test->answer = tool_os::JoinPath(options.folder, test->answer_name);
  return true;
}

// Two tests with one number or one answer, or an answer that is an input.
std::string Collision(const std::vector<Test>& tests, const std::string& folder) {
  // Names are compared by their keys under the folder's rules, not byte by byte.
  const prepare::NameKeys keys = prepare::NameKeys::Of(folder);
  std::map<int, const Test*> numbers;
  std::map<std::string, const Test*> inputs;
  std::map<std::string, const Test*> answers;
  // Filled in full before any check, since an answer may clash with an input that comes later in
  // the list.
  for (const Test& test : tests) inputs.emplace(keys.Key(test.name), &test);
  for (const Test& test : tests) {
    // Keyed by value, so "1" and "01" clash. When emplace adds nothing, `at` points to the earlier
    // test, which the message names first.
    if (const auto [at, added] = numbers.emplace(test.number, &test); !added) {
      return at->second->name + " and " + test.name + " are both test " + std::to_string(test.number);
    }
    // This also catches a test whose answer would be its own input.
    if (const auto at = inputs.find(keys.Key(test.answer_name)); at != inputs.end()) {
      return "the answer of " + test.name + " would be " + test.answer_name + ", a test of the set";
    }
    if (const auto [at, added] = answers.emplace(keys.Key(test.answer_name), &test); !added) {
      return at->second->name + " and " + test.name + " would both have the answer " + test.answer_name;
    }
  }
  return "";
}

}  // namespace

std::optional<TestList> ListTests(const Options& options, std::string* error) {
  TestList list;
  // An empty manifest path chooses the folder. FromFolder is given only the tests, so
  // list.manifest then stays without a value.
  if (!(options.manifest.empty() ? FromFolder(options, &list.tests, error) : FromManifest(options, &list, error))) {
    return std::nullopt;
  }
  for (Test& test : list.tests) {
    if (!Complete(options, &test, error)) return std::nullopt;
  }
  // Has to follow Complete, which fills in the answer names that the manifest did not give.
  if (const std::string collision = Collision(list.tests, options.folder); !collision.empty()) {
    *error = collision;
    return std::nullopt;
  }
  return list;
}

bool ReadAnswers(const Options& options, const TestList& list, std::vector<std::string>* answers,
                 std::vector<KnownFile>* known, std::string* error) {
  for (const Test& test : list.tests) {
    // An answer is held to the same size limit as a solution's output.
    const tool_os::FileRead file = tool_os::ReadRegularFile(test.answer, options.limits.output_bytes);
    // Told apart from the other failures because there is a remedy to name: the answers were not
    // made yet.
    if (file.outcome == tool_os::ReadOutcome::kMissing) {
      *error = test.name + " has no answer " + test.answer + ": make the answers with --answers";
      return false;
    }
    if (file.outcome != tool_os::ReadOutcome::kRead) {
      *error = "cannot read the answer " + test.answer + ": " +
               (file.outcome == tool_os::ReadOutcome::kTooBig       ? "it holds more than the output limit"
                : file.outcome == tool_os::ReadOutcome::kNotRegular ? "it is not a regular file"
                : file.outcome == tool_os::ReadOutcome::kInUse      ? "it is in use by another program"
                                                                    : file.reason);
      return false;
    }
    const std::string digest = digest::Sha256Hex(file.bytes);
    // A test with a row implies a manifest in the list, as FromManifest sets both, so the
    // dereferences below hold.
    if (test.row) {
      const std::string& input_record = (*list.manifest)[*test.row].input_sha256;
      const std::string& answer_record = (*list.manifest)[*test.row].answer_sha256;
      // An empty record has nothing to compare with and passes. An input that differs from its
      // record means that the answer was made for other bytes, even if the answer file itself is
      // untouched.
      if (!input_record.empty() && input_record != test.input_sha256) {
        *error =
            "the input " + test.input + " changed since its answer was made: make the answers again with --answers";
        return false;
      }
      if (!answer_record.empty() && answer_record != digest) {
        *error = "the answer " + test.answer + " is not the one that " + options.manifest +
                 " records: it was changed since; make it again with --answers --force";
        return false;
      }
    }
    // Both grow together, once the test has passed every check, so index i belongs to test i.
    // After a failure they hold only the tests before it.
    answers->push_back(file.bytes);
    known->push_back({digest, file.stamp});
  }
  return true;
}

std::vector<std::string> ChangedFiles(const TestList& list, const std::vector<KnownFile>& answers,
                                      size_t answer_limit) {
  std::vector<std::string> changed;
  const auto look = [&changed](const std::string& path, const KnownFile& known, size_t limit) {
    // A known stamp that still matches spares reading the file. One that differs proves nothing
    // yet: the digest decides, so a file rewritten with the same bytes is not reported.
    if (known.stamp.known && tool_os::StampOf(path) == known.stamp) return;
    const tool_os::FileRead file = tool_os::ReadRegularFile(path, limit);
    if (file.outcome == tool_os::ReadOutcome::kMissing) {
      changed.push_back(path + " is gone");
    } else if (file.outcome != tool_os::ReadOutcome::kRead || digest::Sha256Hex(file.bytes) != known.sha256) {
      // A file that can no longer be read, or that has grown past `limit`, counts as changed too.
      changed.push_back(path + " was changed");
    }
  };
  for (size_t i = 0; i < list.tests.size(); ++i) {
    const Test& test = list.tests[i];
    look(test.input, {test.input_sha256, test.input_stamp}, test_file::kLargestSize);
    // `answers` may be shorter than the list, and an empty digest means that there was no file, so
    // such answers are not looked at.
    if (i < answers.size() && !answers[i].sha256.empty()) look(test.answer, answers[i], answer_limit);
  }
  return changed;
}

}  // namespace run
