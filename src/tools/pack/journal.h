// The journal of a package on its way into place, and the other names that
// tervalo-pack keeps beside a package's path while it works there. For the
// path DIR or FILE, whose last name is NAME, they are, in the folder that
// holds it:
//
//   .tervalo-pack.NAME.lock           the lock: one run at a time works on
//                                     the path; a killed run's is taken over
//   .tervalo-pack.NAME.journal        the journal
//   .tervalo-pack.NAME.new-XXXXXXXX   the package while it is built
//   .tervalo-pack.NAME.old-XXXXXXXX   a package replaced, moved aside
//
// The journal's first line names its version: "tervalo-pack journal v1".
// Each line after it records a step, and is written whole, in one write,
// before the step is taken:
//
//   1. "new\tNAME.new-XXXXXXXX" (the name in full) before the package is
//      begun under that name. Until rule 2's line it may be cut short: the
//      next run removes it.
//   2. "ready" once the package is whole, before anything at the path is
//      moved.
//   3. "old\tNAME.old-XXXXXXXX" before the folder package at DIR that
//      --force replaces is moved aside to that name; then the new one is
//      moved to DIR, and the old one removed. A run killed after this line
//      is finished by the next: with the old one aside and DIR free, the new
//      one is moved to DIR when rule 2's line says it is whole (else the old
//      one back); once DIR holds the new one, the old one is removed.
//   4. The journal is removed last, once no name it records is there.
//
// An archive at FILE is replaced in one rename, and its journal has no
// line of rule 3. A last line without its line end was being written when
// the run was killed: the step it records was not taken. What stands under
// a name of a journal that another user left, or under a name that is not
// of the forms above, is never removed.
#ifndef TERVALO_TOOLS_PACK_JOURNAL_H_
#define TERVALO_TOOLS_PACK_JOURNAL_H_

#include <memory>
#include <optional>
#include <string>

#include "tools/os/file.h"

namespace pack {

// The names beside a package's path whose last name is `name`.
struct OwnNames {
  explicit OwnNames(const std::string& name);
  std::string lock;
  std::string journal;
  std::string building;  // without its unique end
  std::string aside;     // the same
};

// The longest last name of a package's path that leaves room for the
// names beside it.
constexpr size_t kLongestPackageName = 255 - 28;

// What a journal records (the names in the folder of the path).
struct JournalState {
  std::string building;  // rule 1, or empty
  bool ready = false;    // rule 2
  std::string aside;     // rule 3, or empty
};

// A journal being written.
class Journal {
 public:
  // The journal made new at `path`, its first line and rule 1's line
  // written for `building`; null with `*error`.
  static std::unique_ptr<Journal> Start(const std::string& path, const std::string& building, std::string* error);

  bool Ready(std::string* error) { return Write("ready\n", error); }
  bool Aside(const std::string& aside, std::string* error) { return Write("old\t" + aside + "\n", error); }

  // Closes the journal and removes it (rule 4).
  void Remove();

 private:
  Journal(std::string path, std::unique_ptr<tool_os::NewFile> file) : path_(std::move(path)), file_(std::move(file)) {}
  bool Write(const std::string& line, std::string* error) { return file_ && file_->Write(line, error); }

  std::string path_;
  std::unique_ptr<tool_os::NewFile> file_;
};

// The journal at `path`, beside the path whose names are `names`: nothing,
// with `*error`, when it is not a regular file of this user's, of this
// version, with lines of the forms above.
std::optional<JournalState> ReadJournal(const std::string& path, const OwnNames& names, std::string* error);

}  // namespace pack

#endif  // TERVALO_TOOLS_PACK_JOURNAL_H_
