#include "tools/prepare/names.h"

#include <algorithm>
#include <cctype>

#include "tools/os/path.h"

namespace prepare {
namespace {

// Names Windows gives to devices, whatever follows a dot or a colon: the
// consoles' own too, and COM and LPT with a superscript digit, which
// Windows counts among the digits.
constexpr std::string_view kDevices[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$",                                                  //
    "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",    "COM7", "COM8", "COM9", "COM¹", "COM²", "COM³",  //
    "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",   "LPT6",    "LPT7", "LPT8", "LPT9", "LPT¹", "LPT²", "LPT³",  //
};

// Whether Windows takes `name` for a device: what comes before its first
// dot or colon, its last spaces dropped, is a device's name in any case.
bool IsDevice(std::string_view name) {
  std::string base(name.substr(0, name.find_first_of(".:")));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  return std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices);
}

// What Windows does to the last letters of a name, and to a device's name;
// `name` may begin with a drive ("Z:NUL"), which is no part of it.
std::string WindowsEndingProblem(std::string_view name) {
  if (name.back() == '.' || name.back() == ' ') return "ends with a dot or a space, which Windows drops";
  const bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (IsDevice(drive ? name.substr(2) : name)) return "is the name of a device on Windows";
  return "";
}

std::string WindowsProblem(std::string_view name) {
  if (const size_t at = name.find_first_of(":*?\"<>|"); at != std::string_view::npos) {
    return std::string("has a ") + name[at] + ", which Windows does not take in a name";
  }
  return WindowsEndingProblem(name);
}

// A C1 control in UTF-8: C2 and a byte from 80 to 9F.
bool HasC1Control(std::string_view name) {
  for (size_t at = name.find('\xC2'); at != std::string_view::npos && at + 1 < name.size();
       at = name.find('\xC2', at + 1)) {
    const auto next = static_cast<unsigned char>(name[at + 1]);
    if (next >= 0x80 && next < 0xA0) return true;
  }
  return false;
}

bool BeginsLikeOwnName(std::string_view name, bool windows) {
  const std::string_view start = name.substr(0, kOwnPrefix.size());
  if (!windows) return start == kOwnPrefix;
  return std::equal(start.begin(), start.end(), kOwnPrefix.begin(), kOwnPrefix.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::string NameProblem(std::string_view name, bool windows) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "names a folder";
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "has a control byte";
  }
  if (HasC1Control(name)) return "has a control character (U+0080 to U+009F)";
  if (name.find_first_of("/\\") != std::string_view::npos) return "has a / or \\: it is not a file name";
  if (name.size() > kLongestName) return "is longer than " + std::to_string(kLongestName) + " bytes";
  if (BeginsLikeOwnName(name, windows)) return "begins like the names tervalo-prepare uses for itself";
  return windows ? WindowsProblem(name) : "";
}

std::string PathProblem(std::string_view path, bool windows) {
  if (!windows) return "";
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == "." || name == ".." || name == "?") continue;
    if (const std::string problem = WindowsEndingProblem(name); !problem.empty()) {
      return "has a name that " + problem + ": \"" + std::string(name) + "\"";
    }
  }
  return "";
}

NameKeys NameKeys::Of(const std::string& folder) { return NameKeys(tool_os::IgnoresCase(folder)); }

std::string NameKeys::Key(const std::string& name) const { return ignore_case_ ? tool_os::CaseFolded(name) : name; }

}  // namespace prepare
