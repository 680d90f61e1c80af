// Text as a Windows editor saves it, which a manifest and a recipe may be.
#include <cstdint>

#include "tools/prepare/manifest.h"

namespace prepare {
namespace {

// The text of a file saved as UTF-16 with its byte-order mark, as UTF-8;
// nothing when it is not whole UTF-16.
std::optional<std::string> FromUtf16(std::string_view bytes) {
  // The caller has matched a byte-order mark, so two bytes are there to read.
  const bool big_endian = static_cast<unsigned char>(bytes[0]) == 0xFE;
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(big_endian ? a << 8 | b : b << 8 | a);
  };
  std::string text;
  for (size_t i = 2; i < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    // A low surrogate with no high one before it.
    if (c >= 0xDC00 && c < 0xE000) return std::nullopt;
    if (c >= 0xD800 && c < 0xDC00) {
      // A high surrogate needs a low one right after it; the size is checked first, so that `unit`
      // does not read past the end.
      if (i + 2 >= bytes.size() || unit(i + 2) < 0xDC00 || unit(i + 2) >= 0xE000) return std::nullopt;
      i += 2;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which
      // becomes F0 9F 98 80 below.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i) - 0xDC00);
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

}  // namespace

// Goes by the first bytes: a UTF-8 mark is dropped, marked UTF-16 is converted, and text with
// neither is given back as it is, not checked to be UTF-8. Empty input gives empty text, not an
// error.
std::optional<std::string> EditorText(std::string_view bytes, const std::string& shown, std::string* error) {
  // Past the end it gives 0x100, which equals no byte, so short input needs no size checks in the
  // comparisons of marks.
  const auto byte = [&bytes](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100; };
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return std::string(bytes.substr(3));
  if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) {
    std::optional<std::string> text = FromUtf16(bytes);
    if (!text) *error = shown + " is saved as UTF-16 that is cut or broken: save it as UTF-8";
    return text;
  }
  // Without a mark, a zero in the first two bytes is taken as half of a UTF-16 unit, as in 31 00
  // for "1".
  if (bytes.size() >= 2 && (byte(0) == 0 || byte(1) == 0)) {
    *error = shown + " is saved as UTF-16: save it as UTF-8";
    return std::nullopt;
  }
  return std::string(bytes);
}

}  // namespace prepare
