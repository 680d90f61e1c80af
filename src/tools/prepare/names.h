// The names of a set's files, and the names tervalo-prepare uses for
// itself in a set's folder.
#ifndef TERVALO_TOOLS_PREPARE_NAMES_H_
#define TERVALO_TOOLS_PREPARE_NAMES_H_

#include <string>
#include <string_view>

namespace prepare {

// Every name tervalo-prepare uses for itself in a folder begins so.
constexpr std::string_view kOwnPrefix = ".tervalo-prepare";
constexpr const char* kLockName = ".tervalo-prepare.lock";
constexpr const char* kJournalName = ".tervalo-prepare.journal";
constexpr const char* kJournalStagingPrefix = ".tervalo-prepare-journal-";  // a journal, until written whole
constexpr const char* kScratchPrefix = ".tervalo-prepare-scratch-";         // where the generator runs
constexpr const char* kStagingPrefix = ".tervalo-prepare-staging-";         // where checked bytes wait
constexpr const char* kRunPrefix = "run-";  // a folder of one run, in the scratch folder
constexpr const char* kRejectedPrefix = ".tervalo-prepare-rejected-";
constexpr const char* kKeepingPrefix = ".tervalo-prepare-keeping-";  // rows kept aside, until written whole

// The longest name a file system takes.
constexpr size_t kLongestName = 255;

// Why `name` cannot name a file of a set, or empty: it is empty, "." or
// "..", holds a control byte, a C1 control (U+0080 to U+009F, which moves a
// terminal as ESC does) or a / or \, is longer than kLongestName, or
// begins like a name of tervalo-prepare's own; with `windows`, also when it
// holds one of :*?"<>|, ends with a dot or a space, or is a device name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, and
// COM and LPT with ¹, ² or ³) in any case, with an extension or without,
// spaces before the extension or none.
// On Windows a name of tervalo-prepare's own is refused in any case, as
// the file system takes it in any case.
std::string NameProblem(std::string_view name, bool windows);

// Why the path of a folder or a manifest cannot be used, or empty: with
// `windows`, when a folder or file name in it ends with a dot or a space,
// which Windows drops without a word, or is the name of a device as
// NameProblem takes it, or with a colon after it ("NUL:") or a drive before
// it ("Z:NUL").
std::string PathProblem(std::string_view path, bool windows);

// Names as the file system of a set's folder compares them: by their
// bytes, or, where it ignores case, in one case.
class NameKeys {
 public:
  explicit NameKeys(bool ignore_case) : ignore_case_(ignore_case) {}
  // The names of `folder`'s file system.
  static NameKeys Of(const std::string& folder);

  std::string Key(const std::string& name) const;
  bool Same(const std::string& a, const std::string& b) const { return Key(a) == Key(b); }
  bool IgnoresCase() const { return ignore_case_; }

 private:
  bool ignore_case_;
};

}  // namespace prepare

#endif  // TERVALO_TOOLS_PREPARE_NAMES_H_
