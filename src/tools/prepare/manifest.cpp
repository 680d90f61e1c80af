/*
 * Turns the text of a manifest into checked rows and rows back into text, both through one table
 * of columns, so that what is written can be read again. ReadManifest loads the file and
 * ParseManifest takes its header into a Layout, by which AddRow and ParseRow then read the lines;
 * ReadCheckedManifest goes on to compare the counts of the rows with the files they stand for.
 * ManifestBytes goes the other way: it picks the layout that its rows need and puts kept comments
 * back in their places. Record lines take the same path with a fixed layout.
 */
#include "tools/prepare/manifest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <unordered_map>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"
#include "tools/prepare/options.h"
#include "tools/prepare/source.h"

namespace prepare {
namespace {

bool ReadName(std::string_view text, ManifestRow* row) {
  row->name = std::string(text);
  return true;  // its rules are the names' own, checked with their reason
}

// Takes 0 as well as 100, so the column N adds its own test for more than 0. A field that is
// refused leaves `*count` as it was.
bool ReadCount(std::string_view text, int* count) {
  const std::optional<uint64_t> value = DecimalNumber(text, 100);
  if (!value) return false;
  *count = static_cast<int>(*value);
  return true;
}

bool ReadTick(std::string_view text, ManifestRow* row) {
  // An empty field leaves the tick unset, which is not the same as "0", a known tick of 0.
  // TickText keeps the two apart when it writes them back.
  if (text.empty()) return true;  // not known
  const std::optional<uint64_t> tick = DecimalNumber(text, UINT32_MAX);
  if (!tick) return false;
  row->tick = static_cast<uint32_t>(*tick);
  return true;
}

std::string TickText(const ManifestRow& row) { return row.tick ? std::to_string(*row.tick) : ""; }

// Upper-case digits are refused, so a digest has one spelling only. Empty passes because a column
// may be there for the sake of other rows.
bool IsDigest(std::string_view text) {
  return text.empty() || (text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos);
}

bool IsGroup(std::string_view text) { return text.empty() || IsGroupName(text); }

// The columns a manifest knows, in the order it writes them: the header of
// each, what its field must be, how it is read into a row and how a row
// gives it. The first kRequiredCount are in every manifest; a row needs
// one of the others when it gives a field for it.
struct Column {
  const char* header;
  const char* must_be;
  // Returns false when the text is not what `must_be` says. It may have changed the row by then,
  // so a row with a refused field must be dropped, as ParseRow does.
  bool (*read)(std::string_view text, ManifestRow* row);
  // Must give text that `read` takes back. Empty text in every row makes LayoutFor leave an
  // optional column out.
  std::string (*write)(const ManifestRow& row);
};

// An optional column of text, read into `Field` when `valid` takes it.
template <std::string ManifestRow::*Field, bool (*valid)(std::string_view)>
constexpr Column Optional(const char* header, const char* must_be) {
  // The lambdas are stored as plain function pointers and so can capture nothing: this is why the
  // member and its test are template arguments and not parameters.
  return {header, must_be,
          [](std::string_view text, ManifestRow* row) {
            row->*Field = std::string(text);
            return valid(text);
          },
          [](const ManifestRow& row) { return row.*Field; }};
}

bool AnyText(std::string_view) { return true; }

constexpr const char* kDigestForm = "empty or a SHA-256 digest (64 lower-case hexadecimal digits)";

// Positions count here. The first five columns are the required ones and RecordLayout takes the
// three after them, so a column put in among those eight changes the form of record lines; one
// added at the end does not.
constexpr Column kColumns[] = {
    {"name", "a name", ReadName, [](const ManifestRow& row) { return row.name; }},
    {"N", "a count from 1 to 100",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.n) && row->facts.n > 0; },
     [](const ManifestRow& row) { return std::to_string(row.facts.n); }},
    {"hundreds", "a count from 0 to 100",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.hundreds); },
     [](const ManifestRow& row) { return std::to_string(row.facts.hundreds); }},
    {"two_hundreds", "a count from 0 to 100",
     [](std::string_view text, ManifestRow* row) { return ReadCount(text, &row->facts.two_hundreds); },
     [](const ManifestRow& row) { return std::to_string(row.facts.two_hundreds); }},
    {"tick", "empty or a tick count from 0 to 4294967295", ReadTick, TickText},
    Optional<&ManifestRow::source, AnyText>("source", "text"),
    Optional<&ManifestRow::group, IsGroup>("group", "empty or a group's name (ASCII letters, digits, - and _)"),
    Optional<&ManifestRow::item, AnyText>("item", "text"),
    // Its rules are the names' own, checked with their reason.
    Optional<&ManifestRow::answer, AnyText>("answer", "a name"),
    Optional<&ManifestRow::answer_sha256, IsDigest>("answer_sha256", kDigestForm),
    Optional<&ManifestRow::input_sha256, IsDigest>("input_sha256", kDigestForm),
};
constexpr size_t kRequiredCount = 5;

// The columns of a manifest as its header gives them: for each, its row in
// kColumns, or kOther and its name.
constexpr size_t kOther = std::size(kColumns);
// The two vectors run side by side: columns[i] and names[i] speak of the same field. A known
// column has its name here too, which lets the searches for repeated names look in one place.
struct Layout {
  std::vector<size_t> columns;
  std::vector<std::string> names;
};

Layout TodaysLayout() {
  Layout layout;
  for (size_t i = 0; i < kRequiredCount; ++i) {
    layout.columns.push_back(i);
    layout.names.emplace_back(kColumns[i].header);
  }
  return layout;
}

// Today's five columns and the recipe's three: the journal's rows.
Layout RecordLayout() {
  Layout layout = TodaysLayout();
  // Positions 5 to 7: source, group and item. The answer and the two digests are not among them,
  // nor are unknown columns, so a record line does not carry those.
  for (size_t i = kRequiredCount; i < kRequiredCount + 3; ++i) {
    layout.columns.push_back(i);
    layout.names.emplace_back(kColumns[i].header);
  }
  return layout;
}

// The layout of the header `line`, or nothing with `*error` saying why it
// is none.
std::optional<Layout> ReadHeader(std::string_view line, std::string* error) {
  // Columns may stand in any order, and names not in kColumns are let through, so that a manifest
  // with columns of its own can be read and written without losing them.
  Layout layout;
  for (const std::string_view name : TabFields(line)) {
    const auto known = std::find_if(std::begin(kColumns), std::end(kColumns),
                                    [name](const Column& column) { return name == column.header; });
    const std::string named(name);
    // Unknown names are held to this as well: LineOf finds an unknown field by its name, and of
    // two alike it would only find the first.
    if (name.empty() || std::find(layout.names.begin(), layout.names.end(), named) != layout.names.end()) {
      *error = "not the header of a manifest: " + std::string(line) +
               (name.empty() ? " (a column without a name)" : " (the column " + named + " twice)");
      return std::nullopt;
    }
    // For an unknown name `known` is the end of the table, and its distance from the beginning is
    // std::size(kColumns), which is kOther.
    layout.columns.push_back(static_cast<size_t>(known - std::begin(kColumns)));
    layout.names.push_back(named);
  }
  // Looks for the table positions 0 to 4 anywhere in the header, since its order is free. The
  // first one absent is the one named in the message.
  for (size_t i = 0; i < kRequiredCount; ++i) {
    if (std::find(layout.columns.begin(), layout.columns.end(), i) == layout.columns.end()) {
      *error = "not the header of a manifest: " + std::string(line) + " (no column " + kColumns[i].header + ")";
      return std::nullopt;
    }
  }
  return layout;
}

// Why the fields of `row` do not go together, or empty.
std::string RowProblem(const ManifestRow& row, bool windows) {
  if (const std::string problem = NameProblem(row.name, windows); !problem.empty()) return "the name " + problem;
  // With N 10, the counts 7 and 3 pass, and 7 and 2 are refused.
  if (row.facts.hundreds + row.facts.two_hundreds != row.facts.n) return "hundreds and two_hundreds do not add up to N";
  // Comparing both digests with the answer is enough: if each is empty exactly when the answer is,
  // all three agree.
  if (row.answer.empty() != row.answer_sha256.empty() || row.answer.empty() != row.input_sha256.empty()) {
    return "answer, answer_sha256 and input_sha256 are not all given or all empty";
  }
  if (row.answer.empty()) return "";
  if (const std::string problem = NameProblem(row.answer, windows); !problem.empty()) return "the answer " + problem;
  return "";
}

std::optional<ManifestRow> ParseRow(std::string_view line, const Layout& layout, std::string* error, bool windows) {
  const std::vector<std::string_view> fields = TabFields(line);
  // The count must match exactly, and an empty field still needs its tab: under the five required
  // columns a row without a tick ends in a tab, which gives a fifth, empty field.
  if (fields.size() != layout.columns.size()) {
    *error = "not a row of a manifest (" + std::to_string(layout.columns.size()) +
             " fields, tab-separated): " + std::string(line);
    return std::nullopt;
  }
  ManifestRow row;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t column = layout.columns[i];
    if (column == kOther) {
      // Kept even when empty, so that LayoutFor still sees the column and writes it again.
      row.unknown.emplace_back(layout.names[i], fields[i]);
    } else if (!kColumns[column].read(fields[i], &row)) {
      *error = std::string(kColumns[column].header) + " is not " + kColumns[column].must_be + ": " + std::string(line);
      return std::nullopt;
    }
  }
  // Has to wait until all fields are read: the columns come in the header's order, so N may be
  // read after the counts that must add up to it.
  if (const std::string problem = RowProblem(row, windows); !problem.empty()) {
    *error = problem + ": " + std::string(line);
    return std::nullopt;
  }
  return row;
}

// The layout a manifest of `rows` is written in.
Layout LayoutFor(const std::vector<ManifestRow>& rows) {
  // The required columns always come first, then the optional ones that some row fills, in the
  // table's order, and last the unknown ones in the order they are first met. A manifest read with
  // another order of columns is therefore written in this one.
  Layout layout = TodaysLayout();
  for (size_t i = kRequiredCount; i < std::size(kColumns); ++i) {
    if (std::any_of(rows.begin(), rows.end(),
                    [i](const ManifestRow& row) { return !kColumns[i].write(row).empty(); })) {
      layout.columns.push_back(i);
      layout.names.emplace_back(kColumns[i].header);
    }
  }
  for (const ManifestRow& row : rows) {
    for (const auto& [name, field] : row.unknown) {
      // Rows read under one header all name the same unknown columns; each gets one place, given
      // by the first row that has it.
      if (std::find(layout.names.begin(), layout.names.end(), name) != layout.names.end()) continue;
      layout.columns.push_back(kOther);
      layout.names.push_back(name);
    }
  }
  return layout;
}

std::string HeaderOf(const Layout& layout) {
  std::string header;
  // An empty `header` marks the first column. This holds because no layout has an empty name:
  // ReadHeader refuses one.
  for (const std::string& name : layout.names) header += (header.empty() ? "" : "\t") + name;
  return header;
}

std::string LineOf(const ManifestRow& row, const Layout& layout) {
  std::string line;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    // The tab goes in before every field but the first, whether the field is empty or not, so the
    // line has as many fields as the layout, as ParseRow demands.
    if (i > 0) line += '\t';
    if (layout.columns[i] != kOther) {
      line += kColumns[layout.columns[i]].write(row);
      continue;
    }
    const auto given = std::find_if(row.unknown.begin(), row.unknown.end(),
                                    [&](const auto& field) { return field.first == layout.names[i]; });
    // A row that lacks this unknown column, as one from another manifest may, gets an empty field.
    if (given != row.unknown.end()) line += given->second;
  }
  return line + '\n';
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string Counts(const test_file::Facts& f) {
  return std::to_string(f.n) + ", " + std::to_string(f.hundreds) + ", " + std::to_string(f.two_hundreds);
}

}  // namespace

// Gives one field more than there are tabs: "a", "" and "b" for two tabs between a and b, and a
// single empty field for an empty line. The fields are views into `line` and last no longer than
// its bytes.
std::vector<std::string_view> TabFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The letters are spelled out so that the answer does not depend on the locale. Empty text is no
// group's name here; IsGroup lets it pass for a row without a group.
bool IsGroupName(std::string_view text) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  return !text.empty() && text.size() <= kLongestName && text.find_first_not_of(kLetters) == std::string_view::npos;
}

std::string ManifestHeader() { return HeaderOf(TodaysLayout()); }

// Writes the required columns only: a source, group, item, answer or unknown field of the row is
// left out. RecordLine keeps the first three of these.
std::string ManifestLine(const ManifestRow& row) { return LineOf(row, TodaysLayout()); }

std::string RecordLine(const ManifestRow& row) { return LineOf(row, RecordLayout()); }

std::optional<ManifestRow> ParseRecordLine(std::string_view line, std::string* error, bool windows) {
  return ParseRow(line, RecordLayout(), error, windows);
}

std::string ManifestBytes(const std::vector<ManifestRow>& rows, const ManifestComments& comments,
                          const NameKeys& keys) {
  // The comments before each row of `rows`, the last entry those at the end:
  // each goes before the first row that followed it and is still there.
  std::vector<std::string> before(rows.size() + 1);
  if (!comments.lines.empty()) {
    std::unordered_map<std::string, size_t> index;
    // Goes by key and not by name, so that on a folder that ignores case a row whose name changed
    // only in case keeps its comments.
    for (size_t i = 0; i < rows.size(); ++i) index.emplace(keys.Key(rows[i].name), i);
    std::string pending;
    auto comment = comments.lines.begin();
    // Walks the old rows, with one step past the last for the comments at the end. Say the old
    // rows were A, B, C with a comment before B, and `rows` holds A and C: at B the comment is
    // pending and B is not found; at C, now at index 1, it goes into before[1].
    for (size_t old = 0; old <= comments.row_names.size(); ++old) {
      // Takes each comment once, which needs comments.lines in the order of their rows, as
      // ParseManifest fills it.
      for (; comment != comments.lines.end() && comment->row <= old; ++comment) pending += comment->line + '\n';
      if (pending.empty()) continue;
      const auto found = old < comments.row_names.size() ? index.find(keys.Key(comments.row_names[old])) : index.end();
      // The old row is gone: what is pending stays so and moves on to the next old row, ahead of
      // that row's own comments.
      if (found == index.end() && old < comments.row_names.size()) continue;
      before[found == index.end() ? rows.size() : found->second] += pending;
      pending.clear();
    }
  }
  std::string bytes;
  for (const std::string& line : comments.top) bytes += line + '\n';
  const Layout layout = LayoutFor(rows);
  bytes += HeaderOf(layout) + '\n';
  for (size_t i = 0; i < rows.size(); ++i) bytes += before[i] + LineOf(rows[i], layout);
  return bytes + before.back();
}

ManifestRules RulesFor(const std::string& folder) {
  ManifestRules rules;
  // Only the rule on case comes from the folder; the others keep their defaults.
  rules.ignore_case = NameKeys::Of(folder).IgnoresCase();
  return rules;
}

std::optional<ManifestRow> ParseManifestRow(std::string_view line, std::string* error, bool windows) {
  return ParseRow(line, TodaysLayout(), error, windows);
}

namespace {

// Adds the row that `line`, line `number` of the manifest `shown`, holds to
// `*rows`; false with `*error` when it is no row, one row too many, or names
// a file that a row before it names (`*lines_of_names`: the line of each
// name's row, by its key).
bool AddRow(std::string_view line, size_t number, const Layout& layout, const std::string& shown,
            const ManifestRules& rules, const NameKeys& keys, std::map<std::string, size_t>* lines_of_names,
            std::vector<ManifestRow>* rows, std::string* error) {
  const std::string where = shown + ", line " + std::to_string(number) + ": ";
  // Tested before the line is parsed, so the row after the last one allowed is refused for the
  // number of rows, whatever it holds.
  if (rows->size() == kLargestManifestRows) {
    *error = where + "more rows than the " + std::to_string(kLargestManifestRows) + " files a set has at most";
    return false;
  }
  std::string problem;
  std::optional<ManifestRow> row = ParseRow(line, layout, &problem, rules.windows);
  if (!row) {
    *error = where + problem;
    return false;
  }
  // emplace leaves an entry that is there already alone, so on a repeat `named` still has the line
  // of the earlier row, and the message can give both.
  const auto [named, added] = lines_of_names->emplace(keys.Key(row->name), number);
  if (!added) {
    *error = shown + ", lines " + std::to_string(named->second) + " and " + std::to_string(number) + ": both name " +
             row->name + (rules.ignore_case ? " (names that differ in case only are one here)" : "");
    return false;
  }
  rows->push_back(std::move(*row));
  return true;
}

}  // namespace

std::optional<std::vector<ManifestRow>> ParseManifest(std::string_view given, const std::string& shown,
                                                      std::string* error, const ManifestRules& rules,
                                                      std::vector<size_t>* lines, ManifestComments* comments) {
  std::string text;
  // `text` owns the converted bytes, and `given` is turned to view them. It must stay alive
  // through the loop, whose lines are views into it.
  if (rules.windows) {
    std::optional<std::string> edited = EditorText(given, shown, error);
    if (!edited) return std::nullopt;
    text = std::move(*edited);
    given = text;
  }
  const std::string_view bytes = given;
  const NameKeys keys(rules.ignore_case);
  std::vector<ManifestRow> rows;
  std::map<std::string, size_t> lines_of_names;
  Layout layout;
  size_t number = 0;
  bool header = false;
  // A last line without a line end is read like the others, and a line end at the very end starts
  // no further line. Comments and blank lines are counted in `number` too, so messages give the
  // line an editor shows.
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '#') {
      if (comments != nullptr && !header) comments->top.emplace_back(line);
      // rows.size() is the number of rows before the comment, and so the index of the row it
      // stands above: a comment after two rows gets 2. ManifestBytes matches this against its old
      // rows.
      if (comments != nullptr && header) comments->lines.push_back({rows.size(), std::string(line)});
      continue;
    }
    // An editor's blank lines hold nothing.
    if (rules.windows && header && IsBlank(line)) continue;
    // The first line that is no comment must be the header; a blank one in its place is refused.
    if (!header) {
      std::string problem;
      std::optional<Layout> read = ReadHeader(line, &problem);
      if (!read) {
        *error = shown + ", line " + std::to_string(number) + ": " + problem;
        return std::nullopt;
      }
      layout = std::move(*read);
      header = true;
      continue;
    }
    if (!AddRow(line, number, layout, shown, rules, keys, &lines_of_names, &rows, error)) return std::nullopt;
    // These two lists grow with `rows`, one entry for each row. After a failure they still hold
    // what came before it, so they mean something only when rows are returned.
    if (comments != nullptr) comments->row_names.push_back(rows.back().name);
    if (lines != nullptr) lines->push_back(number);
  }
  if (number == 0) {
    *error = shown + " is empty: not a manifest";
    return std::nullopt;
  }
  if (!header) {
    *error = shown + " has comments and no header: not a manifest";
    return std::nullopt;
  }
  return rows;
}

ManifestRead ReadManifest(const std::string& path, const ManifestRules& rules) {
  ManifestRead manifest;
  // What a manifest of the largest size takes as UTF-16.
  const size_t limit = rules.windows ? 2 * kLargestManifestBytes + 2 : kLargestManifestBytes;
  tool_os::FileRead file = tool_os::ReadRegularFile(path, limit);
  // The doubled limit is meant for UTF-16 alone, whose byte order mark begins with 0xFF or 0xFE. A
  // file that begins otherwise is held to the plain limit here. Without the Windows rules the read
  // had that limit already.
  if (file.outcome == tool_os::ReadOutcome::kRead && file.bytes.size() > kLargestManifestBytes &&
      static_cast<unsigned char>(file.bytes[0]) != 0xFF && static_cast<unsigned char>(file.bytes[0]) != 0xFE) {
    file.outcome = tool_os::ReadOutcome::kTooBig;
  }
  // The status is 1 when the file could not be read (missing, in use or failed), and 2 when
  // something is there that is no manifest. The cases below set it only where it is not 1.
  manifest.status = 1;
  manifest.outcome = file.outcome;
  switch (file.outcome) {
    case tool_os::ReadOutcome::kRead:
      manifest.rows = ParseManifest(file.bytes, path, &manifest.error, rules, &manifest.lines, &manifest.comments);
      manifest.status = manifest.rows ? 0 : 2;
      return manifest;
    case tool_os::ReadOutcome::kMissing:
      manifest.error = "cannot read the manifest " + path + ": there is no such file";
      return manifest;
    case tool_os::ReadOutcome::kNotRegular:
      // A folder, a FIFO or a device: no manifest, whatever it holds.
      manifest.error = "cannot read the manifest " + path + ": it is not a regular file";
      manifest.status = 2;
      return manifest;
    case tool_os::ReadOutcome::kTooBig:
      manifest.error = path + " is too big for a manifest: more than " + std::to_string(kLargestManifestBytes) +
                       " bytes, the most " + std::to_string(kLargestManifestRows) + " rows take";
      manifest.status = 2;
      return manifest;
    case tool_os::ReadOutcome::kInUse:
      manifest.error = "cannot read the manifest " + path + ": it is in use by another program";
      return manifest;
    case tool_os::ReadOutcome::kFailed:
      break;
  }
  manifest.error = "cannot read the manifest " + path + ": " + file.reason;
  return manifest;
}

std::string TickDisagreement(const ManifestRow& row) {
  std::string problem;
  // When there is no file to compare with, the answer is whatever FileOfRow gives as the problem;
  // if that is empty, the row passes.
  const std::optional<std::string> file = FileOfRow(row, &problem);
  if (!file) return problem;
  // A source that is itself a tick must name the row's own tick. This is tested before the counts,
  // since two ticks could give files with equal counts.
  if (row.tick && row.source.rfind("tick:", 0) == 0 && row.source != TickSource(*row.tick)) {
    return "the tick is " + std::to_string(*row.tick) + ", but the source is " + row.source;
  }
  const test_file::Facts facts = test_file::FactsOf(*file);
  if (facts == row.facts) return "";
  // Reading *row.tick rests on FileOfRow giving a file only for a row with a tick or a source.
  const std::string of = row.source.empty() ? "tick " + std::to_string(*row.tick) : "its source " + row.source;
  return "N, hundreds and two_hundreds are " + Counts(row.facts) + ", but the file of " + of + " has " + Counts(facts);
}

std::string ManifestDigest(const std::string& manifest) {
  const tool_os::FileRead file = tool_os::ReadRegularFile(manifest, 2 * kLargestManifestBytes + 2);
  // The outcome goes in before the bytes so that a missing file and an empty one, neither with any
  // bytes, differ. The enumerators' numbers are thus part of digests kept in journals: renumbering
  // them would make unchanged manifests look changed.
  const std::string state = std::to_string(static_cast<int>(file.outcome)) + '\n' + file.bytes;
  std::uint64_t hash = 14695981039346656037u;  // 64-bit FNV-1a
  // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and change
  // the upper bits, giving another digest there.
  for (const char c : state) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  // Sixteen digits, padded with zeros, and the ending NUL.
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

ManifestRead ReadCheckedManifest(const std::string& path, const ManifestRules& rules) {
  ManifestRead manifest = ReadManifest(path, rules);
  // The reset below empties manifest.rows, which ends the loop: only the first row that disagrees
  // is reported, and no rows are handed out.
  for (size_t i = 0; manifest.rows && i < manifest.rows->size(); ++i) {
    if (const std::string disagreement = TickDisagreement((*manifest.rows)[i]); !disagreement.empty()) {
      manifest.error = path + ", line " + std::to_string(manifest.lines[i]) + ": " + disagreement;
      manifest.status = 2;
      manifest.rows.reset();
    }
  }
  return manifest;
}

}  // namespace prepare
