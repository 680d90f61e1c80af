// UTF-8, the text of the tools' own layer, and UTF-16, the system's, on
// Windows, and the system's texts for its errors: for the layer's Windows
// files alone.
#ifndef TERVALO_TOOLS_OS_WINDOWS_TEXT_H_
#define TERVALO_TOOLS_OS_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace tool_os {

// `text` as UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Wide(std::string_view text);
// `text` as UTF-8.
std::string Utf8(std::wstring_view text);

// The system's text for the error `error` (a DWORD), without its final
// period and line end; and `what`, ": " and that text.
std::string Message(unsigned long error);
std::string Reason(const std::string& what, unsigned long error);

}  // namespace tool_os

#endif  // TERVALO_TOOLS_OS_WINDOWS_TEXT_H_
