/*
 * Keeps the record that lets a run finish what a killed one began, and reads it back. Start
 * creates the file and writes its opening lines, the open file then takes the steps that follow,
 * and Remove closes and deletes it. ReadJournal passes each finished line to ReadStep, which takes
 * a recorded name only if it fits the forms OwnNames builds for the same path.
 */
#include "tools/pack/journal.h"

#include "tools/os/path.h"
#include "tools/os/remove.h"

namespace pack {
namespace {

constexpr const char* kFirstLine = "tervalo-pack journal v1";
constexpr std::string_view kMark = "tervalo-pack journal v";
// With the longest package name, 227 bytes, the four lines take 24 + 259 + 6 + 259 = 548 bytes,
// well within this.
constexpr size_t kLargestJournal = 4096;

// Whether `name` is `start` and a unique end, as UniqueSuffix draws them.
bool OfTheForm(std::string_view name, const std::string& start) {
  constexpr size_t kSuffix = 8;
  // The size is compared first, so the last substr never starts past the end. The unique end
  // admits no slash, so it cannot lead into another folder.
  return name.size() == start.size() + kSuffix && name.substr(0, start.size()) == start &&
         name.substr(start.size()).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
}

// The step of the line `line` into `*state`; false when it is none.
bool ReadStep(std::string_view line, const OwnNames& names, JournalState* state) {
  const auto named = [&line](std::string_view word) { return line.substr(0, word.size()) == word; };
  if (line == "ready") {
    state->ready = true;
  } else if (named("new\t") && OfTheForm(line.substr(4), names.building)) {
    state->building = std::string(line.substr(4));
  } else if (named("old\t") && OfTheForm(line.substr(4), names.aside)) {
    state->aside = std::string(line.substr(4));
  } else {
    return false;
  }
  return true;
}

}  // namespace

OwnNames::OwnNames(const std::string& name)
    : lock(".tervalo-pack." + name + ".lock"),
      journal(".tervalo-pack." + name + ".journal"),
      building(".tervalo-pack." + name + ".new-"),
      aside(".tervalo-pack." + name + ".old-") {}

std::unique_ptr<Journal> Journal::Start(const std::string& path, const std::string& building, std::string* error) {
  std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(path, error);
  if (!file || !file->Write(std::string(kFirstLine) + "\nnew\t" + building + "\n", error)) {
    file.reset();
    tool_os::RemovePath(path);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<Journal>(new Journal(path, std::move(file)));
}

// After this Ready and Aside return false without writing, as file_ is null.
void Journal::Remove() {
  // Closed first: Windows removes no file that is open.
  file_.reset();
  tool_os::RemovePath(path_);
}

std::optional<JournalState> ReadJournal(const std::string& path, const OwnNames& names, std::string* error) {
  if (tool_os::KindOf(path) != tool_os::FileKind::kFile || !tool_os::OwnedByThisUser(path)) {
    *error = "it is not a regular file of this user's";
    return std::nullopt;
  }
  const tool_os::FileRead file = tool_os::ReadRegularFile(path, kLargestJournal);
  if (file.outcome != tool_os::ReadOutcome::kRead) {
    *error = file.outcome == tool_os::ReadOutcome::kTooBig ? "it is too big for a journal" : "it cannot be read";
    return std::nullopt;
  }
  const std::string_view bytes = file.bytes;
  const size_t first_end = bytes.find('\n');
  // An empty file passes here too, as does "tervalo-pa"; other bytes without a line end are
  // compared whole below.
  if (first_end == std::string_view::npos && std::string_view(kFirstLine).substr(0, bytes.size()) == bytes) {
    return JournalState{};  // cut short in its first line: nothing was begun
  }
  if (bytes.substr(0, first_end) != kFirstLine) {
    *error = bytes.substr(0, kMark.size()) == kMark ? "it is of another version of tervalo-pack" : "it is no journal";
    return std::nullopt;
  }
  JournalState state;
  // Only lines that have their end are read: a last "rea", or "ready" without its line end, leaves
  // ready false. An empty line is refused, since ReadStep knows none.
  for (size_t start = first_end + 1, end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
    if (!ReadStep(bytes.substr(start, end - start), names, &state)) {
      *error = "it has a line that is none of its steps";
      return std::nullopt;
    }
  }
  return state;
}

}  // namespace pack
