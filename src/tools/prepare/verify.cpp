/*
 * Reads the manifest, rebuilds in memory the file a row stands for and compares it byte for byte
 * with the one in the folder. Verdict turns one row into a reason or an empty string; Verify lists
 * the reasons on standard output and sends its summary and the class counts to standard error. A
 * manifest that cannot be read decides the exit status first, then an interrupt, then bad files,
 * then the classes.
 */
#include "tools/prepare/verify.h"

#include <array>
#include <iostream>
#include <vector>

#include "tools/cli/messages.h"
#include "tools/os/child.h"
#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/prepare/classes.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/source.h"
#include "tools/test_file/test_file.h"

namespace prepare {
namespace {

// What is wrong with the file of `row`, line `line` of the manifest, or
// empty when it is its tick's file.
std::string Verdict(const ManifestRow& row, size_t line, const Options& options) {
  const std::string path = tool_os::JoinPath(options.folder, row.name);
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, test_file::kLargestSize);
  switch (file.outcome) {
    case tool_os::ReadOutcome::kMissing:
      return "missing";
    case tool_os::ReadOutcome::kNotRegular:
      return "not a regular file";
    case tool_os::ReadOutcome::kTooBig:
      return "too big to be a test file: more than " + std::to_string(test_file::kLargestSize) + " bytes";
    case tool_os::ReadOutcome::kInUse:
      return "in use by another program: it cannot be read now";
    case tool_os::ReadOutcome::kFailed:
      return "cannot be read: " + file.reason;
    case tool_os::ReadOutcome::kRead:
      break;
  }
  // Comes before the comparison, so such a row is reported by its manifest line and not as a
  // differing file.
  if (const std::string disagreement = TickDisagreement(row); !disagreement.empty()) {
    return "line " + std::to_string(line) + " of " + options.manifest + ": " + disagreement;
  }
  std::string ignored;
  const std::optional<std::string> rebuilt = FileOfRow(row, &ignored);
  if (!rebuilt) return "no tick to verify against";
  if (file.bytes == *rebuilt) return "";
  // Reading the tick here relies on FileOfRow giving nothing for a row with neither source nor
  // tick.
  return row.source.empty() ? "differs from the file of tick " + std::to_string(*row.tick)
                            : "differs from the file of its source " + row.source;
}

}  // namespace

int Verify(const Options& options) {
  const ManifestRead manifest = ReadManifest(options.manifest, RulesFor(options.folder));
  if (!manifest.rows) {
    tool_cli::Error(manifest.error);
    return manifest.status;
  }
  const std::vector<ManifestRow>& rows = *manifest.rows;
  size_t bad = 0;
  for (size_t i = 0; i < rows.size() && tool_os::InterruptSignal() == 0; ++i) {
    const std::string verdict = Verdict(rows[i], manifest.lines[i], options);
    if (verdict.empty()) continue;
    ++bad;
    std::cout << tool_cli::Escaped(tool_os::JoinPath(options.folder, rows[i].name) + ": " + verdict) << '\n';
  }
  const int status = tool_cli::FinishOutput(bad == 0 ? 0 : 1);
  // An interrupt can leave rows unchecked, and rows.size() - bad would count them as good, so this
  // returns before the summary. Signal 2 gives 130.
  if (tool_os::InterruptSignal() != 0) return 128 + tool_os::InterruptSignal();
  std::vector<test_file::Facts> tests;
  // The classes are counted from the facts in the rows, so a missing file still counts in its
  // class.
  for (const ManifestRow& row : rows) tests.push_back(row.facts);
  const std::array<int, kInputClassCount> classes = CountClasses(tests);
  if (!options.quiet) {
    std::cerr << "tervalo-prepare: " << rows.size() - bad << " of " << rows.size() << " files in "
              << tool_cli::Escaped(options.folder) << " are the files of their ticks or sources\n";
    PrintClasses(std::cerr, classes);
  }
  const int classes_status = SayEmptyClasses(classes, options.require_classes, options.quiet);
  return status != 0 ? status : classes_status;
}

}  // namespace prepare
