/*
 * Turns a list of tests and their names in a package into files, written to a folder, an archive
 * or both in one pass. Entries puts the index, the inputs and the answers into one list sorted by
 * path. WritePackage walks that list, gets the bytes of each entry once, gives them to every
 * writer, and finishes the writers after the last entry. Inputs come from memory, but an answer is
 * read from disk again when its turn comes, so it can still fail halfway.
 */
#include "tools/pack/package.h"

#include <algorithm>
#include <set>

#include "tools/os/child.h"
#include "tools/os/path.h"
#include "tools/pack/zip.h"

namespace pack {
namespace {

class Folder : public PackageWriter {
 public:
  explicit Folder(std::string top) : top_(std::move(top)) {}

  bool Add(const std::string& path, std::string_view bytes, std::string* error) override {
    std::string at = top_;
    // For a/b.txt the first turn makes the folder a and the second joins b.txt; the last part has
    // no slash after it, so the loop ends with `at` as the file's path.
    for (size_t start = 0;;) {
      const size_t slash = path.find('/', start);
      at = tool_os::JoinPath(at, path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      // Each folder of the package is made once, new, in one of its own.
      if (made_.insert(path.substr(0, slash)).second && !tool_os::MakeNewFolder(at, error)) return false;
      start = slash + 1;
    }
    const std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(at, error);
    return file && file->Write(bytes, error);
  }

  bool Finish(std::string*) override { return true; }

 private:
  const std::string top_;
  // Folders by their path in the package, such as a and a/b, without top_. A second file in a
  // folder finds it here, where making it new again would fail.
  std::set<std::string> made_;
};

// The archive's bytes go to the file in writes of this size at least, not
// in one for each header.
constexpr size_t kArchiveBuffer = 1 << 16;

class Archive : public PackageWriter {
 public:
  // The callback keeps `this`, so an Archive must stay where it was built.
  explicit Archive(std::unique_ptr<tool_os::NewFile> file)
      : file_(std::move(file)), zip_([this](std::string_view bytes, std::string* error) {
          // 65535 bytes still wait here; one more sends them all to the file.
          buffer_ += bytes;
          return buffer_.size() < kArchiveBuffer || Flush(error);
        }) {}

  bool Add(const std::string& path, std::string_view bytes, std::string* error) override {
    return zip_.Add(path, bytes, error);
  }

  // The order matters: the zip's end goes through the buffer too, and the last bytes, too few to
  // flush themselves, are written only by this Flush.
  bool Finish(std::string* error) override { return zip_.Finish(error) && Flush(error); }

 private:
  bool Flush(std::string* error) {
    if (!file_->Write(buffer_, error)) return false;
    buffer_.clear();
    return true;
  }

  // zip_ is declared last because its callback uses buffer_ and file_: it is built after them and
  // destroyed before them.
  std::unique_ptr<tool_os::NewFile> file_;
  std::string buffer_;
  ZipWriter zip_;
};

// The bytes of `entry`; nothing, with `*error`, when its answer is no
// longer the one checked.
std::optional<std::string> BytesOf(const Entry& entry, const std::vector<Test>& tests, const std::string& folder,
                                   const std::string& index, std::string* error) {
  switch (entry.what) {
    case Entry::What::kInput:
      return tests[entry.test].input;
    case Entry::What::kAnswer:
      return AnswerAgain(folder, tests[entry.test], error);
    case Entry::What::kIndex:
      break;
  }
  return index;
}

}  // namespace

std::unique_ptr<PackageWriter> FolderWriter(const std::string& top) { return std::make_unique<Folder>(top); }

std::unique_ptr<PackageWriter> ArchiveWriter(std::unique_ptr<tool_os::NewFile> file) {
  return std::make_unique<Archive>(std::move(file));
}

std::vector<Entry> Entries(const std::vector<Place>& places) {
  // The index belongs to no test, so its 0 is not read.
  std::vector<Entry> entries = {{kIndexName, Entry::What::kIndex, 0}};
  for (size_t i = 0; i < places.size(); ++i) {
    entries.push_back({places[i].input, Entry::What::kInput, i});
    entries.push_back({places[i].answer, Entry::What::kAnswer, i});
  }
  // By the bytes of their paths, as SortedForZip sorts names.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

bool WritePackage(const std::vector<Entry>& entries, const std::vector<Test>& tests, const std::string& folder,
                  const std::string& index, std::span<PackageWriter* const> writers, std::string* error, int* status) {
  *status = 1;
  for (const Entry& entry : entries) {
    // Asked before each entry, so a file once begun is finished first. Signal 2 gives status 130,
    // and `*error` stays as it was.
    if (const int signal = tool_os::InterruptSignal(); signal != 0) {
      *status = 128 + signal;
      return false;
    }
    const std::optional<std::string> bytes = BytesOf(entry, tests, folder, index, error);
    if (!bytes) return false;
    for (PackageWriter* writer : writers) {
      if (!writer->Add(entry.path, *bytes, error)) return false;
    }
  }
  for (PackageWriter* writer : writers) {
    if (!writer->Finish(error)) return false;
  }
  *status = 0;
  return true;
}

}  // namespace pack
