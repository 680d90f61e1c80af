/*
 * Judges whether a destination may take a package, first by where it lies and then by what already
 * stands there. Each check returns the end of a sentence that says why not, or an empty string.
 * Places are compared in two ways, since each can miss what the other finds: as resolved path text
 * under the name rules of a folder, which works for files that do not exist yet, and as files on
 * disk, which sees one folder under two paths. What stands there is judged by the package's own
 * index.
 */
#include "tools/pack/paths.h"

#include <filesystem>
#include <set>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/pack/layout.h"
#include "tools/pack/pattern.h"
#include "tools/pack/zip.h"
#include "tools/prepare/names.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// `path` resolved, as the file system of `folder` compares names.
fs::path Key(const std::string& path, const prepare::NameKeys& keys) {
  // The whole path is keyed after it is resolved, and comes back as a path so that callers can
  // compare it part by part.
  return tool_os::FsPath(keys.Key(tool_os::ResolvedPath(path)));
}

// Whether `inner` is `outer` or lies inside it: by their resolved paths,
// and by each folder on the way of `inner` compared with `outer` as a file.
bool Within(const std::string& inner, const std::string& outer) {
  // Both paths are keyed by the rules of `outer`, or two spellings of one name could differ.
  const prepare::NameKeys keys = prepare::NameKeys::Of(outer);
  // With /a/set as `outer`, /a/set/x gives x and /a/set itself gives a single dot, both within.
  // /a/set2 gives ../set2, which is outside, though a plain prefix test would take it for inside.
  // An empty result means that no relative path exists.
  const fs::path relative = Key(inner, keys).lexically_relative(Key(outer, keys));
  if (!relative.empty() && *relative.begin() != "..") return true;
  // The path is made absolute so that its parents lead up to the root. `inner` need not exist: a
  // parent that does can still be `outer`.
  for (fs::path on_the_way = tool_os::FsPath(tool_os::AbsolutePath(inner));; on_the_way = on_the_way.parent_path()) {
    if (tool_os::SameFile(tool_os::PathText(on_the_way), outer)) return true;
    // The root is its own parent, so without this test the loop would not end.
    if (on_the_way.empty() || on_the_way == on_the_way.parent_path()) return false;
  }
}

// Whether the file `file` is the file `other`, existing or not.
bool SamePath(const std::string& file, const std::string& other) {
  // The rules are taken from the folder of `other`, as `other` itself may not exist.
  const prepare::NameKeys keys = prepare::NameKeys::Of(tool_os::PathText(tool_os::FsPath(other).parent_path()));
  return tool_os::SameFile(file, other) || Key(file, keys) == Key(other, keys);
}

// Whether `file` is, or would be, a file of the set in `options.folder`.
bool OfTheSet(const std::string& file, const Options& options, const std::vector<Test>& tests) {
  // Made absolute first, so that a bare file name has a parent too.
  const std::string parent = tool_os::PathText(tool_os::FsPath(tool_os::AbsolutePath(file)).parent_path());
  const prepare::NameKeys keys = prepare::NameKeys::Of(options.folder);
  // Outside the set's folder only an existing file can be one of the set's, and it is compared as
  // a file. Inside it the name alone decides, so a name not taken yet counts too.
  if (Key(parent, keys) != Key(options.folder, keys) && !tool_os::SameFile(parent, options.folder)) {
    // Elsewhere it may still be a link to one of them.
    if (tool_os::KindOf(file) == tool_os::FileKind::kMissing) return false;
    for (const Test& test : tests) {
      for (const std::string& name : {test.name, test.answer}) {
        if (tool_os::SameFile(file, tool_os::JoinPath(options.folder, name))) return true;
      }
    }
    return false;
  }
  const std::string name = keys.Key(tool_os::PathText(tool_os::FsPath(file).filename()));
  for (const Test& test : tests) {
    if (keys.Key(test.name) == name || keys.Key(test.answer) == name) return true;
  }
  // Without a manifest the tests are found by their names, so an archive with such a name would be
  // taken for a test or an answer on the next run. With the pattern #.in, the name 07.in is
  // refused even if there is no test 7.
  return options.manifest.empty() &&
         (DigitsInName(keys.Key(options.pattern), name) || DigitsInName(keys.Key(options.set_answer_name), name));
}

// The file or folder `relative` (/ between its parts) of the package in
// `top`.
std::string InPackage(const std::string& top, const std::string& relative) {
  // An empty `relative` gives `top` itself, which the walk in NotAFolderPackage starts from.
  std::string path = top;
  for (size_t start = 0; start < relative.size();) {
    // Without a further slash the part ends at the end of the text, and `start` then passes it and
    // ends the loop.
    const size_t slash = std::min(relative.find('/', start), relative.size());
    path = tool_os::JoinPath(path, relative.substr(start, slash - start));
    start = slash + 1;
  }
  return path;
}

// Looks for what the index does not list and names the first such entry. A listed file that is
// gone is not a problem.
std::string NotAFolderPackage(const std::string& path) {
  const tool_os::FileRead index = tool_os::ReadRegularFile(InPackage(path, kIndexName), kLargestIndex);
  const std::optional<std::vector<std::string>> listed =
      index.outcome == tool_os::ReadOutcome::kRead ? IndexedPaths(index.bytes) : std::nullopt;
  if (!listed) return std::string("it holds no ") + kIndexName + " that tervalo-pack wrote";
  const std::set<std::string> files(listed->begin(), listed->end());
  // The folders that the listed files need: a/b/c.txt gives a and a/b.
  std::set<std::string> folders;
  for (const std::string& file : files) {
    for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
      folders.insert(file.substr(0, slash));
    }
  }
  // Only the folders the index names are entered: the walk is as deep as
  // a package, and no deeper.
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    for (const std::string& name : tool_os::FolderNames(InPackage(path, folder))) {
      const std::string entry = folder.empty() ? name : folder + "/" + name;
      const tool_os::FileKind kind = tool_os::KindOf(InPackage(path, entry));
      // A folder that no listed file needs falls through to the message below, as it is not a file
      // either.
      if (kind == tool_os::FileKind::kFolder && folders.count(entry) > 0) {
        pending.push_back(entry);
      } else if (kind != tool_os::FileKind::kFile || files.count(entry) == 0) {
        return "it holds " + entry + ", which its " + kIndexName + " does not list";
      }
    }
  }
  return "";
}

std::string NotAnArchivePackage(const std::string& path) {
  uint64_t size = 0;
  const ArchivePart read = [&path](uint64_t offset, size_t count) -> std::optional<std::string> {
    uint64_t ignored = 0;
    tool_os::FileRead part = tool_os::ReadRegularFileAt(path, offset, count, &ignored);
    if (part.outcome != tool_os::ReadOutcome::kRead) return std::nullopt;
    return std::move(part.bytes);
  };
  // A read of no bytes, made for the file's size, which the search for the entry needs.
  if (tool_os::ReadRegularFileAt(path, 0, 0, &size).outcome != tool_os::ReadOutcome::kRead) return "it cannot be read";
  // Only the start of the index is judged. Unlike in a folder, other entries of the archive are
  // not compared with it.
  const std::optional<std::string> start = StoredEntryStart(size, read, kIndexName, 64);
  if (!start || !BeginsAnIndex(*start)) return std::string("it is no zip archive with a ") + kIndexName + " of its";
  return "";
}

}  // namespace

std::string FolderPlaceProblem(const std::string& dir, const Options& options) {
  if (Within(dir, options.folder)) {
    // Each lying within the other means that they are one folder.
    return Within(options.folder, dir) ? "is the set's folder" : "is inside the set's folder " + options.folder;
  }
  if (Within(options.folder, dir)) return "holds the set's folder " + options.folder;
  // The manifest may lie outside the set's folder, so the tests above do not cover it.
  if (!options.manifest.empty() && Within(options.manifest, dir)) return "holds the manifest " + options.manifest;
  return "";
}

std::string ArchivePlaceProblem(const std::string& file, const Options& options, const std::vector<Test>& tests) {
  if (Within(options.folder, file)) return "is the set's folder";
  if (!options.manifest.empty() && SamePath(file, options.manifest)) return "is the set's manifest";
  if (OfTheSet(file, options, tests)) return "is a file of the set in " + options.folder;
  // An archive in there would be a file that the folder's index does not list, and
  // NotAFolderPackage would then refuse that folder.
  if (!options.out.empty() && Within(file, options.out)) return "is inside --out " + options.out;
  return "";
}

std::string NotAPackageProblem(const std::string& path, bool folder) {
  return folder ? NotAFolderPackage(path) : NotAnArchivePackage(path);
}

}  // namespace pack
