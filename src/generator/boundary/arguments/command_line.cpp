/*
 * Builds the process's argument list and hands out its entries as short texts. A whole command
 * line is scanned twice by ScanWord, first to size one block and then to fill it; words already
 * split by the system are used in place. arguments_owned remembers which case holds, so that
 * ReleaseArgumentList frees only a block made here.
 */
#include "generator/boundary/arguments/command_line.h"

#include <cstring>

#include "generator/boundary/failure/failure.h"
#include "generator/platform/platform.h"

namespace {

ArgumentList arguments = {0, nullptr};
bool arguments_owned = false;

bool IsBlank(char c) {
  // Compared as unsigned, since bytes above 127 can be negative as char. Zero is not blank, so the
  // scans stop at the terminator.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

// Reads the word at `*line`, after its blanks; copies its bytes to `out`
// unless null. Gives false at the end of the line.
bool ScanWord(const char** line, char* out, size_t* length) {
  const char* p = *line;
  while (IsBlank(*p)) ++p;
  if (*p == '\0') {
    *line = p;
    return false;
  }
  bool quoted = false;
  size_t n = 0;
  while (*p != '\0' && (quoted || !IsBlank(*p))) {
    if (*p == '"') {
      // Looking one byte ahead stays inside the text: after a quote there is at least the
      // terminator.
      if (p[1] == '"') {
        p += 2;
        continue;
      }
      quoted = !quoted;
      ++p;
      continue;
    }
    if (out != nullptr) out[n] = *p;
    ++n;
    ++p;
  }
  *line = p;
  *length = n;
  return true;
}

}  // namespace

ArgumentList SplitCommandLine(const char* program_path, const char* command_line) {
  // First pass: how many words and bytes; second pass: copy them.
  int32_t words = 0;
  size_t bytes = std::strlen(program_path) + 1;
  size_t length = 0;
  for (const char* p = command_line; ScanWord(&p, nullptr, &length);) {
    // The first word adds no bytes because the program path replaces it. With a 4-byte path, gen 5
    // "a b" needs 5 + 2 + 4 = 11 bytes.
    if (words++ > 0) bytes += length + 1;
  }
  // A blank line still yields entry 0, the path.
  const int32_t count = words > 0 ? words : 1;
  // One extra slot for the closing null entry. The pointers come first in the block, which keeps
  // them aligned.
  const size_t table = (static_cast<size_t>(count) + 1) * sizeof(char*);
  auto* block = static_cast<char*>(AllocateMemory(table + bytes));
  auto** entries = reinterpret_cast<char**>(block);
  char* next = block + table;

  entries[0] = next;
  std::strcpy(next, program_path);
  next += std::strlen(program_path) + 1;
  const char* p = command_line;
  ScanWord(&p, nullptr, &length);  // the program as typed
  for (int32_t i = 1; i < count; ++i) {
    ScanWord(&p, next, &length);
    next[length] = '\0';
    entries[i] = next;
    next += length + 1;
  }
  entries[count] = nullptr;
  return ArgumentList{count, entries};
}

void FreeArgumentList(ArgumentList& list) {
  ReleaseMemory(list.entries);
  list = ArgumentList{0, nullptr};
}

void BuildArgumentList(int argc, char** argv) {
  const platform::CommandLine line = platform::ReadCommandLine(argc, argv);
  if (line.whole == nullptr) {
    arguments = ArgumentList{line.count, line.words};
    // These words belong to the system and must not be freed.
    arguments_owned = false;
    return;
  }
  char path[260];
  platform::ProgramFilePath(path, sizeof(path));
  arguments = SplitCommandLine(path, line.whole);
  arguments_owned = true;
}

void ReleaseArgumentList() {
  if (arguments_owned) FreeArgumentList(arguments);
  arguments = ArgumentList{0, nullptr};
  arguments_owned = false;
}

ShortText CutToShortText(std::string_view entry) {
  ShortText text;
  const size_t length = entry.size() < sizeof(text.bytes) ? entry.size() : sizeof(text.bytes);
  if (length > 0) std::memcpy(text.bytes, entry.data(), length);
  text.length = static_cast<uint8_t>(length);
  return text;
}

ShortText ArgumentText(int32_t index) {
  if (index < 0 || index >= arguments.count) return CutToShortText({});
  const char* entry = arguments.entries[index];
  // Looks at no more than 256 bytes, enough for a cut to 255.
  return CutToShortText(std::string_view(entry, strnlen(entry, 256)));
}
