/*
 * Compares the files of a folder with a manifest. Each row's file is read whole and must equal,
 * byte for byte, what test_file::Render gives for the row's tick; a file that cannot be read or a
 * row without a tick draws a verdict as well. Verdicts go to standard output and the summary to
 * standard error, and the result is 0 only when the manifest was read and no row drew a verdict.
 */
#include "prepare/verify.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "prepare/manifest.h"
#include "test_file/test_file.h"
#include "tool_cli/messages.h"

namespace fs = std::filesystem;

namespace prepare {
namespace {

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

int Verify(const Options& options) {
  std::string reason;
  const auto rows = ReadManifest(options.manifest, &reason);
  if (!rows) {
    tool_cli::Error(reason);
    return 1;
  }
  const fs::path folder(options.folder);
  int bad = 0;
  for (const ManifestRow& row : *rows) {
    const fs::path path = folder / row.name;
    const std::optional<std::string> bytes = ReadBytes(path);
    std::string verdict;
    if (!bytes) {
      verdict = "missing";
    } else if (!row.tick) {
      verdict = "no tick to verify against";
    } else if (*bytes != test_file::Render(*row.tick)) {
      verdict = "differs from the file of tick " + std::to_string(*row.tick);
    }
    if (verdict.empty()) continue;
    ++bad;
    std::cout << path.string() << ": " << verdict << '\n';
  }
  // Flushed here so that the verdicts are out before the summary appears on the other stream.
  std::cout << std::flush;
  if (!options.quiet) {
    std::cerr << "tervalo-prepare: " << rows->size() - static_cast<size_t>(bad) << " of " << rows->size()
              << " files in " << folder.string() << " are the files of their ticks\n";
  }
  return bad == 0 ? 0 : 1;
}

}  // namespace prepare
