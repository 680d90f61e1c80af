// The names of a set's files, and the names tervalo-prepare uses for
// itself in a set's folder.
#ifndef TERVALO_PREPARE_NAMES_H_
#define TERVALO_PREPARE_NAMES_H_

#include <string>
#include <string_view>

namespace prepare {

// Every name tervalo-prepare uses for itself in a folder begins so.
constexpr std::string_view kOwnPrefix = ".tervalo-prepare";
constexpr const char* kLockName = ".tervalo-prepare.lock";
constexpr const char* kJournalName = ".tervalo-prepare.journal";
constexpr const char* kScratchPrefix = ".tervalo-prepare-scratch-";
constexpr const char* kRejectedPrefix = ".tervalo-prepare-rejected-";

// The longest name a file system takes.
constexpr size_t kLongestName = 255;

// Why `name` cannot name a file of a set, or empty: it is empty, "." or
// "..", holds a control byte or a / or \, is longer than kLongestName, or
// begins like a name of tervalo-prepare's own; with `windows`, also when it
// holds one of :*?"<>|, ends with a dot or a space, or is a device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), with an extension or
// without.
std::string NameProblem(std::string_view name, bool windows);

}  // namespace prepare

#endif  // TERVALO_PREPARE_NAMES_H_
