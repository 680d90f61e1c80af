// The tools' process at its edges on Windows: the wide command line split
// as the C run-time splits it, and standard streams that give a console
// UTF-16 and a file or pipe UTF-8.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/os/console.h"
#include "tools/os/windows_text.h"

namespace tool_os {
namespace {

// The words of a command line as the C run-time splits them: blanks
// between words, "..." around blanks, 2n backslashes before a quote as n
// and a quote that opens or closes, 2n + 1 as n and a quote, "" within
// quotes as a quote. The program's name, first, ends at a blank outside
// quotes and takes no escapes.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> words;
  size_t at = 0;
  std::wstring word;
  bool quoted = false;
  for (; at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')); ++at) {
    if (line[at] == L'"') {
      quoted = !quoted;
    } else {
      word += line[at];
    }
  }
  words.push_back(word);
  for (;;) {
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    if (at >= line.size()) return words;
    word.clear();
    quoted = false;
    while (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t'))) {
      size_t backslashes = 0;
      while (at < line.size() && line[at] == L'\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == L'"') {
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word += L'"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          word += L'"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        word.append(backslashes, L'\\');
        if (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t'))) word += line[at++];
      }
    }
    words.push_back(word);
  }
}

// The first half of a surrogate pair in `word` that is without its other
// half, or npos.
size_t UnpairedSurrogate(std::wstring_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    const wchar_t unit = word[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit <= 0xDBFF && i + 1 < word.size() && word[i + 1] >= 0xDC00 && word[i + 1] <= 0xDFFF) {
      ++i;
    } else {
      return i;
    }
  }
  return std::wstring_view::npos;
}

// Why the tool cannot take `word`, which holds an unpaired surrogate at
// `at`: the word shown with each such half as the three bytes UTF-8 would
// give it if it took one, which the messages show escaped as bytes that
// are not UTF-8.
std::string SurrogateProblem(std::wstring_view word, size_t at) {
  std::string shown;
  for (size_t from = 0; from < word.size();) {
    const size_t half = UnpairedSurrogate(word.substr(from));
    const size_t end = half == std::wstring_view::npos ? word.size() : from + half;
    shown += Utf8(word.substr(from, end - from));
    if (end == word.size()) break;
    const unsigned unit = word[end];
    shown += {static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
              static_cast<char>(0x80 | (unit & 0x3F))};
    from = end + 1;
  }
  char code[8];
  std::snprintf(code, sizeof(code), "%04X", static_cast<unsigned>(word[at]));
  return "the argument \"" + shown + "\" holds U+" + code +
         ", half of a UTF-16 surrogate pair without its other half, which this tool cannot carry in a name";
}

}  // namespace

std::vector<std::string> CommandLineWords(int, char**, std::string* error) {
  std::vector<std::string> words;
  const std::vector<std::wstring> wide = SplitCommandLine(GetCommandLineW());
  for (size_t i = 1; i < wide.size(); ++i) {
    // The system's conversion would put U+FFFD in the half's place: a
    // name of another file.
    if (const size_t half = UnpairedSurrogate(wide[i]); half != std::wstring_view::npos) {
      *error = SurrogateProblem(wide[i], half);
      return {};
    }
    words.push_back(Utf8(wide[i]));
  }
  return words;
}

namespace {

// Writes UTF-8 text to a standard handle: to a console as UTF-16, so that
// every letter arrives whatever its code page; to a file or pipe as UTF-8.
// Line ends are CR LF, as the C run-time's text mode wrote them. What comes
// from outside was escaped before it came here (tool_cli::Escaped), so the
// text is whole UTF-8; a sequence cut by the end of a write waits for the
// rest.
class StandardBuffer : public std::streambuf {
 public:
  explicit StandardBuffer(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = GetConsoleMode(handle_, &mode) != 0;
  }

 protected:
  // A write that failed fails the stream, as a C stream's error flag does:
  // the caller may ask whether all arrived.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    if (pending_.size() >= 4096 && !Flush()) return traits_type::eof();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* bytes, std::streamsize n) override {
    pending_.append(bytes, static_cast<size_t>(n));
    if (pending_.size() >= 4096 && !Flush()) return 0;
    return n;
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  // The length of the UTF-8 sequence at `at`, or 0 when none starts there;
  // -1 when the text ends in the middle of one.
  int SequenceAt(size_t at) const {
    const auto lead = static_cast<unsigned char>(pending_[at]);
    const int length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
    for (int i = 1; i < length; ++i) {
      if (at + i >= pending_.size()) return -1;
      if ((static_cast<unsigned char>(pending_[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
  }

  // Writes what is pending; false once a write has failed, with errno
  // saying why, as the C library's streams say it.
  bool Flush() {
    if (failed_) return false;
    std::string text;
    size_t at = 0;
    while (at < pending_.size()) {
      const int length = SequenceAt(at);
      if (length < 0) break;  // the rest comes with the next write
      if (pending_[at] == '\n') text += '\r';
      // A byte that starts no sequence goes as it is (a console shows it as
      // U+FFFD).
      const size_t taken = length == 0 ? 1 : static_cast<size_t>(length);
      text.append(pending_, at, taken);
      at += taken;
    }
    pending_.erase(0, at);
    if (console_) {
      const std::wstring wide = Wide(text);
      for (size_t done = 0; done < wide.size();) {
        DWORD n = 0;
        if (!WriteConsoleW(handle_, wide.data() + done, static_cast<DWORD>(wide.size() - done), &n, nullptr) ||
            n == 0) {
          return Failed();
        }
        done += n;
      }
      return true;
    }
    for (size_t done = 0; done < text.size();) {
      DWORD n = 0;
      if (!WriteFile(handle_, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) {
        return Failed();
      }
      done += n;
    }
    return true;
  }

  bool Failed() {
    const DWORD reason = GetLastError();
    errno = reason == ERROR_DISK_FULL || reason == ERROR_HANDLE_DISK_FULL ? ENOSPC
            : reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE      ? EPIPE
                                                                          : EIO;
    failed_ = true;
    pending_.clear();
    return false;
  }

  HANDLE handle_;
  bool console_ = false;
  bool failed_ = false;
  std::string pending_;
};

}  // namespace

void SetUpStandardStreams() {
  // Never destroyed: the streams flush into them at the very end.
  static StandardBuffer* const out = new StandardBuffer(STD_OUTPUT_HANDLE);
  static StandardBuffer* const err = new StandardBuffer(STD_ERROR_HANDLE);
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
}

// Windows has no signal for a closed pipe or a file-size limit: such a
// write fails as a write already.
void IgnoreBrokenWrites() {}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace tool_os
