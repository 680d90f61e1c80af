/*
 * Names the two files of each test in a package, checks that those names can stand together, and
 * writes and reads the index that lists them. PlaceTests yields one Place per test in the order of
 * the tests; PlacesProblem checks the whole list with the index's own name, and IndexBytes pairs
 * the list with the tests by position. IndexedPaths goes the other way, from the bytes of an index
 * back to the paths, and finds its columns by the header's words.
 */
#include "tools/pack/layout.h"

#include <algorithm>
#include <map>

#include "tools/pack/pattern.h"
#include "tools/prepare/manifest.h"
#include "tools/prepare/names.h"
#include "tools/prepare/options.h"

namespace pack {
namespace {

// The version follows the mark and is not part of it, so BeginsAnIndex and IndexedPaths take an
// index of any version.
constexpr std::string_view kIndexMark = "# tervalo-pack index v";
constexpr int kIndexVersion = 1;
// The order of these words must be the order in which IndexBytes writes its fields.
constexpr const char* kIndexHeader = "input\tanswer\tname\tN\thundreds\ttwo_hundreds\tgroup\tsource";

std::string KattisFolder(const std::string& group) {
  if (group == "sample") return "data/sample/";
  if (group.empty() || group == "secret") return "data/secret/";
  return "data/secret/" + group + "/";
}

// `path` as the systems that ignore case compare it. ASCII letters alone,
// so that every build finds the same names alike.
std::string Folded(const std::string& path) {
  std::string folded = path;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

}  // namespace

std::vector<Place> PlaceTests(const Options& options, const std::vector<Test>& tests) {
  const int count = static_cast<int>(tests.size());
  std::vector<Place> places;
  for (int i = 0; i < count; ++i) {
    const int number = i + 1;
    // Each case adds exactly one place, since IndexBytes reads places[i] for tests[i]; a layout
    // without a case would leave the list short.
    switch (options.layout) {
      case Layout::kOlympiad: {
        const std::string folder = PatternName(options.folder_name, number, count);
        places.push_back({folder + "/TERVALO.INP", folder + "/TERVALO.OUT"});
        break;
      }
      case Layout::kPairs:
        places.push_back(
            {PatternName(options.input_name, number, count), PatternName(options.answer_name, number, count)});
        break;
      case Layout::kKattis: {
        const std::string stem = KattisFolder(tests[i].group) + PatternName("#", number, count);
        places.push_back({stem + ".in", stem + ".ans"});
        break;
      }
      case Layout::kCms:
        places.push_back({"input/input" + std::to_string(i) + ".txt", "output/output" + std::to_string(i) + ".txt"});
        break;
    }
  }
  return places;
}

std::string PlacesProblem(const Options& options, const std::vector<Place>& places) {
  const int count = static_cast<int>(places.size());
  const std::pair<const char*, const std::string*> patterns[] = {{"--folder-name", &options.folder_name},
                                                                 {"--input-name", &options.input_name},
                                                                 {"--answer-name", &options.answer_name}};
  // All three are checked whatever the layout: ReadPatterns refuses a pattern of another layout,
  // so the unused ones still have their defaults.
  for (const auto& [option, pattern] : patterns) {
    if (const std::string problem = WidthProblem(*pattern, count); !problem.empty()) {
      return std::string("the pattern of ") + option + " " + problem + ", the count of tests: " + *pattern;
    }
  }
  // Each name, file or folder, by its folded spelling: its spelling, and
  // whether it is a folder.
  std::map<std::string, std::pair<std::string, bool>> names;
  // A folder may come again in the same spelling, as data does for the tests of the kattis layout.
  // Anything else that folds to a known name is a clash: a.in beside A.in, a file listed twice, or
  // a file and a folder both called a.
  const auto add = [&names](const std::string& path, bool folder) {
    const auto [at, added] = names.emplace(Folded(path), std::pair{path, folder});
    if (added || (folder && at->second == std::pair{path, folder})) return std::string();
    return "the package would hold " + at->second.first + " and " + path + ", one name where case is ignored";
  };
  std::vector<std::string> files = {kIndexName};
  for (const Place& place : places) files.insert(files.end(), {place.input, place.answer});
  for (const std::string& file : files) {
    // Walks the path part by part: data/secret/01.in adds data and data/secret as folders, then
    // the whole path as a file. With <= an empty part after a last slash still reaches
    // NameProblem.
    for (size_t start = 0, slash; start <= file.size(); start = slash + 1) {
      slash = std::min(file.find('/', start), file.size());
      const std::string path = file.substr(0, slash);
      // A group names a folder: a package is unpacked anywhere, Windows too.
      if (const std::string problem = prepare::NameProblem(file.substr(start, slash - start), true); !problem.empty()) {
        return "the package would hold " + path + ", whose name " + problem;
      }
      if (std::string problem = add(path, slash < file.size()); !problem.empty()) return problem;
    }
  }
  return "";
}

std::string IndexBytes(Layout layout, const std::vector<Test>& tests, const std::vector<Place>& places) {
  std::string bytes =
      std::string(kIndexMark) + std::to_string(kIndexVersion) + " " + LayoutName(layout) + "\n" + kIndexHeader + "\n";
  for (size_t i = 0; i < tests.size(); ++i) {
    const Test& test = tests[i];
    // Nothing is escaped, so no field may hold a tab or a line end.
    for (const std::string& field :
         {places[i].input, places[i].answer, test.name, std::to_string(test.facts.n),
          std::to_string(test.facts.hundreds), std::to_string(test.facts.two_hundreds), test.group}) {
      bytes += field + "\t";
    }
    bytes += test.source + "\n";
  }
  return bytes;
}

bool BeginsAnIndex(std::string_view bytes) { return bytes.substr(0, kIndexMark.size()) == kIndexMark; }

std::optional<std::vector<std::string>> IndexedPaths(std::string_view bytes) {
  if (!BeginsAnIndex(bytes)) return std::nullopt;
  std::vector<std::string> paths = {kIndexName};
  std::optional<std::pair<size_t, size_t>> columns;  // of the input and the answer
  // Here start stands on the line end before the line to be read, so the first line, already
  // matched, is skipped. A last line without its end is not read.
  size_t start = bytes.find('\n');
  for (size_t end; start != std::string_view::npos && (end = bytes.find('\n', start + 1)) != std::string_view::npos;
       start = end) {
    const std::vector<std::string_view> fields = prepare::TabFields(bytes.substr(start + 1, end - start - 1));
    if (!columns) {
      const auto input = std::find(fields.begin(), fields.end(), "input");
      const auto answer = std::find(fields.begin(), fields.end(), "answer");
      if (input == fields.end() || answer == fields.end()) return std::nullopt;
      columns = {input - fields.begin(), answer - fields.begin()};
      continue;
    }
    // With input and answer in columns 0 and 1, a line needs at least two fields.
    if (std::max(columns->first, columns->second) >= fields.size()) return std::nullopt;
    for (const size_t column : {columns->first, columns->second}) {
      if (fields[column].empty()) return std::nullopt;
      paths.emplace_back(fields[column]);
    }
  }
  // A header without rows gives the index's own name alone; without a header the bytes are no
  // index.
  if (!columns) return std::nullopt;
  return paths;
}

}  // namespace pack
