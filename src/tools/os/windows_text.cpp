// The text of the tools' own layer on Windows: UTF-8 inside, UTF-16 at the
// system; and the system's texts for its errors.
#include "tools/os/windows_text.h"

#include <windows.h>

#include <iterator>

namespace tool_os {

// Text of this layer is UTF-8; the system's is UTF-16.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return "";
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

namespace {

// What the system's text for these errors says badly: a placeholder left in
// it, or a word that names the wrong thing.
constexpr struct {
  DWORD error;
  const char* text;
} kErrorTexts[] = {
    {ERROR_BAD_EXE_FORMAT, "it is not a Windows program"},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, "it is a program for another kind of processor"},
    {ERROR_SHARING_VIOLATION, "it is in use by another program"},
    {ERROR_LOCK_VIOLATION, "it is in use by another program"},
    {ERROR_FILENAME_EXCED_RANGE, "the path is too long"},
};

}  // namespace

std::string Message(unsigned long error) {
  for (const auto& row : kErrorTexts) {
    if (row.error == error) return row.text;
  }
  wchar_t text[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 static_cast<DWORD>(std::size(text)), nullptr);
  std::string message = Utf8(std::wstring_view(text, n));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  // A text with a placeholder in it is no sentence.
  return message.empty() || message.find('%') != std::string::npos ? "system error " + std::to_string(error) : message;
}

std::string Reason(const std::string& what, unsigned long error) { return what + ": " + Message(error); }

}  // namespace tool_os
