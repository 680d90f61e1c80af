// Programs on Windows: this one's from its module, others found by PATH
// alone (never the current folder first), with ".exe" where the name has
// no extension.
#include <windows.h>

#include <algorithm>
#include <string>

#include "tools/os/path.h"
#include "tools/os/program.h"
#include "tools/os/windows_path.h"
#include "tools/os/windows_text.h"

namespace tool_os {

// Works out paths of programs and judges whether a file can be run. The PATH search passes each
// candidate that is a file through ProgramProblem, so one that cannot be run does not end the
// search and a later folder may still supply the program. Failure comes back as an empty string
// from the folder and PATH lookups, whereas from ProgramProblem an empty string means nothing was
// found wrong.
std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that did not fit is cut and reported as the full buffer size, so it counts as a failure
  // too.
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : Utf8(path.substr(0, slash));
}

std::string FindOnPath(const std::string& name, const std::string& start_folder) {
  // Only the folders PATH names: unlike SearchPath, never the current
  // folder first.
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  // The first size counts the ending NUL, the second result does not, so this resize drops it.
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
  const std::string folders = Utf8(value);
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(';', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // Moved on before the `continue` below, which would otherwise loop forever on an empty entry.
    // For "a;b" the starts are 0 and 2, then 4 ends the loop.
    start = end + 1;
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    if (folder.empty()) continue;
    const bool absolute = folder[0] == '\\' || folder[0] == '/' || (folder.size() > 2 && folder[1] == ':');
    if (!absolute) folder = JoinPath(start_folder, folder);
    const std::string candidate = JoinPath(folder, name);
    if (KindOf(candidate) == FileKind::kFile && ProgramProblem(candidate).empty()) return AbsolutePath(candidate);
  }
  return "";
}

std::string ExecutableName(const std::string& name) { return name + ".exe"; }

std::string ProgramNamed(const std::string& path) {
  // Searched from the start of the name, so that a dot in a folder does not pass for an extension.
  if (path.find('.', NameStart(path)) != std::string::npos) return path;
  const std::string with_suffix = path + ".exe";
  // With both files there, or neither, the name with the suffix is returned.
  if (Attributes(with_suffix) == INVALID_FILE_ATTRIBUTES && Attributes(path) != INVALID_FILE_ATTRIBUTES) return path;
  return with_suffix;
}

std::string ProgramProblem(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Message(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  DWORD type = 0;
  // Only success matters here; the kind of program put in `type` is not looked at.
  if (!GetBinaryTypeW(Native(path).c_str(), &type)) return "it is not a Windows program";
  return "";
}

}  // namespace tool_os
