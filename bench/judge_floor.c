/* The judging floor: the least one run of a solution on a test needs, done
   for each test file named on the command line, one after another. It
   makes a fresh folder, writes the test in it as TERVALO.INP, forks and
   executes the solution there, waits for it, reads TERVALO.OUT and removes
   both files and the folder. No checks but those the next step needs, no
   comparison, no report.

     judge_floor SOLUTION TEMPORARY-FOLDER TEST... */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  char* const words[] = {argv[1], NULL};
  static char bytes[1 << 16];
  for (int i = 3; i < argc; ++i) {
    const int test = open(argv[i], O_RDONLY);
    const ssize_t size = read(test, bytes, sizeof(bytes));
    close(test);
    char folder[4096];
    snprintf(folder, sizeof(folder), "%s/run-XXXXXX", argv[2]);
    if (mkdtemp(folder) == NULL) return 1;
    char input[4200];
    char output[4200];
    snprintf(input, sizeof(input), "%s/TERVALO.INP", folder);
    snprintf(output, sizeof(output), "%s/TERVALO.OUT", folder);
    const int in = open(input, O_WRONLY | O_CREAT | O_EXCL, 0600);
    write(in, bytes, (size_t)size);
    close(in);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder) != 0) _exit(127);
      execv(words[0], words);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int out = open(output, O_RDONLY);
    while (read(out, bytes, sizeof(bytes)) > 0) {
    }
    close(out);
    unlink(output);
    unlink(input);
    rmdir(folder);
  }
  return 0;
}
