/*
 * Decides whether a string can name a file of a set and says why not, as the end of a sentence the
 * caller begins. Rules for every system come first, and those of Windows run only on request and
 * only on names that passed the rest.
 */
#include "prepare/names.h"

#include <algorithm>
#include <cctype>

namespace prepare {
namespace {

// Names Windows gives to devices, whatever follows a dot.
constexpr std::string_view kDevices[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
    "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// Compares the part before the first dot, without trailing spaces and in upper case: "aux .txt"
// becomes "aux ", then "AUX", and matches.
bool IsDevice(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  return std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices);
}

std::string WindowsProblem(std::string_view name) {
  if (const size_t at = name.find_first_of(":*?\"<>|"); at != std::string_view::npos) {
    return std::string("has a ") + name[at] + ", which Windows does not take in a name";
  }
  // back() needs a name that is not empty, which NameProblem has made sure of.
  if (name.back() == '.' || name.back() == ' ') return "ends with a dot or a space, which Windows drops";
  if (IsDevice(name)) return "is the name of a device on Windows";
  return "";
}

}  // namespace

std::string NameProblem(std::string_view name, bool windows) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "names a folder";
  // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
  // control bytes where char is signed.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "has a control byte";
  }
  if (name.find_first_of("/\\") != std::string_view::npos) return "has a / or \\: it is not a file name";
  if (name.size() > kLongestName) return "is longer than " + std::to_string(kLongestName) + " bytes";
  if (name.substr(0, kOwnPrefix.size()) == kOwnPrefix) return "begins like the names tervalo-prepare uses for itself";
  return windows ? WindowsProblem(name) : "";
}

}  // namespace prepare
