#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/process.h"

namespace {

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

int TemporaryFile() {
  char name[] = "/tmp/tervalo-output-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  return fd;
}

}  // namespace

Outcome RunProgram(const Launch& run) {
  const int err_fd = TemporaryFile();
  int out_fd = -1;
  int pipe_fds[2] = {-1, -1};
  if (run.output == OutputKind::kPipe) {
    if (pipe(pipe_fds) != 0) std::abort();
  } else {
    out_fd = TemporaryFile();
  }

  std::vector<std::string> words{run.program};
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(run.output == OutputKind::kPipe ? pipe_fds[1] : out_fd, 1);
    dup2(err_fd, 2);
    for (const auto& [name, value] : run.environment) setenv(name.c_str(), value.c_str(), 1);
    execv(run.program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  if (run.output == OutputKind::kPipe) {
    close(pipe_fds[1]);
    outcome.out = ReadAll(pipe_fds[0]);
    close(pipe_fds[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (out_fd >= 0) {
    lseek(out_fd, 0, SEEK_SET);
    outcome.out = ReadAll(out_fd);
    close(out_fd);
  }
  lseek(err_fd, 0, SEEK_SET);
  outcome.err = ReadAll(err_fd);
  close(err_fd);
  return outcome;
}

std::string CommandLineWord(const std::string& text) { return text; }

HeldFile::HeldFile(const std::string& path) : handle_(open(path.c_str(), O_WRONLY)) {
  if (handle_ < 0 || flock(static_cast<int>(handle_), LOCK_EX) != 0) std::abort();
}

HeldFile::~HeldFile() { close(static_cast<int>(handle_)); }
