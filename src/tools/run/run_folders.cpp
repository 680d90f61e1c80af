#include "tools/run/run_folders.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "tools/os/file.h"
#include "tools/os/path.h"
#include "tools/os/remove.h"

namespace run {

RunFolders::~RunFolders() {
  std::string ignored;
  if (!scratch_.empty()) tool_os::RemoveTree(scratch_, &ignored);
}

bool RunFolders::Make(std::string* error) {
  std::error_code failed;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
  if (failed) {
    *error = "cannot find the system's temporary folder: " + failed.message();
    return false;
  }
  scratch_ = tool_os::MakeScratchFolder(tool_os::PathText(temporary), "tervalo-run-", error);
  if (scratch_.empty()) return false;
  if (const std::string problem = tool_os::ChildFolderProblem(tool_os::JoinPath(scratch_, "run-XXXXXX"), kOutputName);
      !problem.empty()) {
    *error = problem;
    return false;
  }
  return true;
}

std::string RunFolders::MakeRunFolder(const std::string& input, std::string* error) {
  const std::string folder = tool_os::MakeScratchFolder(scratch_, "run-", error);
  if (folder.empty()) return "";
  const std::unique_ptr<tool_os::NewFile> file = tool_os::CreateNewFile(tool_os::JoinPath(folder, kInputName), error);
  if (!file || !file->Write(input, error)) {
    std::string ignored;
    tool_os::RemoveTree(folder, &ignored);
    return "";
  }
  return folder;
}

std::string RunFolders::Remove(const std::string& folder, const std::string& extra) {
  std::string error;
  if (!extra.empty() && tool_os::KindOf(extra) != tool_os::FileKind::kMissing) tool_os::RemoveTree(extra, &error);
  if (!tool_os::RemoveTree(folder, &error)) return error;
  return "";
}

}  // namespace run
