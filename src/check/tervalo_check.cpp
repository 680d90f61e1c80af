// tervalo-check FILE: exits 0 when FILE is in the generator's exact format,
// 1 with one line saying where it is not, 2 when FILE cannot be read.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "check/format_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tervalo-check FILE\n";
    return 2;
  }
  const char* path = argv[1];
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    std::cerr << "tervalo-check: cannot read " << path << ": it is a directory\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "tervalo-check: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  const auto error = CheckTestFile(in);
  if (in.bad()) {
    std::cerr << "tervalo-check: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  if (!error) return 0;
  std::cerr << path << ": byte offset " << error->offset << " (line " << error->line
            << ", column " << error->column << "): " << error->message << "\n";
  return 1;
}
