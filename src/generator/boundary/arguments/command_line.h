// The argument list: the command line split into words.
#ifndef TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_COMMAND_LINE_H_
#define TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_COMMAND_LINE_H_

#include <cstdint>
#include <string_view>

// Entries 0 to count - 1, then a null entry. Entry 0 is the program file's
// path; the others are the words after the first of the command line.
struct ArgumentList {
  int32_t count;
  char** entries;
};

// Splits `command_line` (zero-terminated) into words. Bytes 1 to 32 separate
// words outside double quotes; a double quote toggles quoting and is dropped;
// two in a row are both dropped and change nothing; a quote still open at the
// end is closed by it. No escape character. The first word (the program as
// typed) is dropped, empty words are kept, and the count includes the first
// word. The entries and their bytes lie in one block from AllocateMemory.
ArgumentList SplitCommandLine(const char* program_path, const char* command_line);
void FreeArgumentList(ArgumentList& list);

// Sets the process's argument list from what the system handed over: splits
// the whole command line where the system leaves that to the process, else
// takes the words as they are.
void BuildArgumentList(int argc, char** argv);
void ReleaseArgumentList();

// A text of at most 255 bytes held in place.
struct ShortText {
  uint8_t length;
  char bytes[255];
  std::string_view View() const { return std::string_view(bytes, length); }
};

// The first 255 bytes of `entry`; the rest is dropped without notice.
ShortText CutToShortText(std::string_view entry);

// Entry `index` cut to its first 255 bytes; the empty text for an index below
// 0 or not below the count.
ShortText ArgumentText(int32_t index);

#endif  // TERVALO_GENERATOR_BOUNDARY_ARGUMENTS_COMMAND_LINE_H_
