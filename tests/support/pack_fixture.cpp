/*
 * Builds test sets with answers and reads packages back. MakeAnsweredSet runs the prepare tool,
 * then reopens the manifest it wrote to add answers and digests; SetField can afterwards change
 * one field of that manifest as plain text. Archives are unpacked or listed by python3 and unzip
 * through the shell, each only where installed, and Tree turns an unpacked folder into a map that
 * can be compared.
 */
#include "support/pack_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tools/digest/digest.h"
#include "tools/prepare/manifest.h"
#include "tools/test_file/test_file.h"

void PackTest::MakeAnsweredSet(int count, uint32_t tick, const std::string& folder, const std::string& manifest,
                               const std::vector<std::string>& groups) {
  const Outcome made =
      Prepare({"-q", "--from-tick", std::to_string(tick), "-m", manifest, "--", std::to_string(count), folder});
  // An ASSERT here ends this helper only; the failure is recorded, but the calling test goes on.
  ASSERT_EQ(made.status, 0) << made.err;
  std::string error;
  auto rows = prepare::ParseManifest(Read(manifest), manifest, &error);
  ASSERT_TRUE(rows) << error;
  for (size_t i = 0; i < rows->size(); ++i) {
    prepare::ManifestRow& row = (*rows)[i];
    const std::string input = Read(folder + "/" + row.name);
    // `01.txt` would give `01.ans`; a name without a dot is kept whole before the suffix.
    row.answer = row.name.substr(0, row.name.find('.')) + ".ans";
    WriteFile(folder + "/" + row.answer, AnswerOf(input));
    row.answer_sha256 = digest::Sha256Hex(AnswerOf(input));
    row.input_sha256 = digest::Sha256Hex(input);
    row.source = "tick:" + std::to_string(*row.tick);
    // With two groups, rows 0, 1 and 2 get the first, the second and the first again.
    if (!groups.empty()) row.group = groups[i % groups.size()];
  }
  WriteFile(manifest, prepare::ManifestBytes(*rows));
}

std::string PackTest::AnswerOf(const std::string& input) {
  const test_file::Facts facts = test_file::FactsOf(input);
  // Three hundreds and two two-hundreds give 700. The CR and LF are part of the answer, and so of
  // its digest.
  return std::to_string(100 * facts.hundreds + 200 * facts.two_hundreds) + "\r\n";
}

void PackTest::SetField(const std::string& manifest, size_t row, const std::string& column, const std::string& value) {
  const auto fields = [](const std::string& line) {
    // Starting with one empty field keeps empty columns: `a`, two tabs and `b` give three fields,
    // so positions match the header's.
    std::vector<std::string> split(1);
    for (const char c : line) {
      if (c == '\t') {
        split.emplace_back();
      } else {
        split.back().push_back(c);
      }
    }
    return split;
  };
  std::vector<std::string> lines = Lines(Read(manifest));
  const std::vector<std::string> header = fields(lines.at(0));
  std::vector<std::string> changed = fields(lines.at(row + 1));
  const auto at = std::find(header.begin(), header.end(), column);
  ASSERT_NE(at, header.end()) << column;
  changed.at(at - header.begin()) = value;
  lines[row + 1].clear();
  // The first field is known by its address, not its value, so a later field with equal text still
  // gets its tab.
  for (const std::string& field : changed) lines[row + 1] += (&field == &changed.front() ? "" : "\t") + field;
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  WriteFile(manifest, bytes);
}

Files PackTest::Tree(const std::string& folder) const {
  Files files;
  // With an error code, a missing folder gives an empty map instead of an exception.
  std::error_code ignored;
  const std::filesystem::path top = directory_ / folder;
  for (auto entry = std::filesystem::recursive_directory_iterator(top, ignored);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
    if (!entry->is_regular_file()) continue;
    files[entry->path().lexically_relative(top).generic_string()] = Read(entry->path().string());
  }
  return files;
}

std::vector<Files> PackTest::ReadArchive(const std::string& path) {
  std::vector<Files> read;
  const std::string archive = Path(path);
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    // Files of an archive read earlier would otherwise show up in this one's tree.
    std::filesystem::remove_all(Path("python-read"));
    WriteFile("read.py",
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "assert z.testzip() is None\n"
              "z.extractall(sys.argv[2])\n");
    const std::string command = "python3 '" + Path("read.py") + "' '" + archive + "' '" + Path("python-read") + "'";
    // A bad CRC trips the assert in the script, and python3 then ends with a non-zero status.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    read.push_back(Tree("python-read"));
  }
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    std::filesystem::remove_all(Path("unzip-read"));
    EXPECT_EQ(std::system(("unzip -tqq '" + archive + "'").c_str()), 0);
    EXPECT_EQ(std::system(("unzip -qq '" + archive + "' -d '" + Path("unzip-read") + "'").c_str()), 0);
    read.push_back(Tree("unzip-read"));
  }
  return read;
}

std::vector<std::vector<std::string>> PackTest::ArchiveNames(const std::string& path) {
  std::vector<std::vector<std::string>> read;
  const std::string archive = Path(path);
  const std::string names = Path("names");
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    WriteFile("list.py",
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "assert z.testzip() is None\n"
              "print('\\n'.join(z.namelist()))\n");
    const std::string command = "python3 '" + Path("list.py") + "' '" + archive + "' > '" + names + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    read.push_back(Lines(Read(names)));
  }
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tqq '" + archive + "'").c_str()), 0);
    // -Z1 lists one name a line, in the archive's order, which is kept unsorted here.
    EXPECT_EQ(std::system(("unzip -Z1 '" + archive + "' > '" + names + "'").c_str()), 0);
    read.push_back(Lines(Read(names)));
  }
  return read;
}

std::vector<std::string> PackTest::PackDebris(const std::string& folder) const {
  std::vector<std::string> debris;
  for (const std::string& name : Names(folder)) {
    if (name.rfind(".tervalo-pack.", 0) == 0) debris.push_back(name);
  }
  return debris;
}
