/* The placement floor: the least a program can do to place a set of files
   with the promises tervalo-prepare keeps. Each file's bytes come from its
   tick (T, T+1, ...: MT19937 seeded and drawn as the generator does), are
   written to a new temporary file (O_CREAT|O_EXCL), its row is appended to
   a journal with one write(2), and then it is renamed to its name with
   RENAME_NOREPLACE, which replaces nothing. No check of the format, no
   distinctness, no manifest, no messages.

   place_floor COUNT FOLDER [FIRST_TICK] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "work.h"

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: place_floor COUNT FOLDER [FIRST_TICK]\n");
    return 2;
  }
  const int count = atoi(argv[1]);
  if (count < 1 || count > 32767) return 2;
  const char* folder = argv[2];
  const uint32_t first = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 0;
  int width = 2;
  for (int rest = count; rest >= 100; rest /= 10) ++width;
  char staging[4096];
  char staged[4096];
  char journal_path[4096];
  if (snprintf(staging, sizeof(staging), "%s/.staging", folder) >= (int)sizeof(staging) ||
      snprintf(staged, sizeof(staged), "%s/placed", staging) >= (int)sizeof(staged) ||
      snprintf(journal_path, sizeof(journal_path), "%s/.journal", folder) >= (int)sizeof(journal_path)) {
    fprintf(stderr, "place_floor: the folder's path is too long\n");
    return 2;
  }
  if (mkdir(folder, 0777) != 0) Fail(folder);
  if (mkdir(staging, 0700) != 0) Fail(staging);
  const int journal = open(journal_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (journal < 0) Fail(journal_path);
  for (int number = 1; number <= count; ++number) {
    const uint32_t tick = first + (uint32_t)(number - 1);
    char bytes[512];
    const int length = MakeFile(tick, bytes);
    int n = 0;
    int at = 0;
    for (; bytes[at] != '\r'; ++at) n = n * 10 + (bytes[at] - '0');
    int hundreds = 0;
    for (at += 2; at < length; at += 4) hundreds += bytes[at] == '1';
    const int fd = open(staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) Fail(staged);
    if (write(fd, bytes, (size_t)length) != length) Fail(staged);
    if (close(fd) != 0) Fail(staged);
    char name[16];
    char row[128];
    char target[4096 + sizeof(name)];
    if (snprintf(name, sizeof(name), "%0*d.in", width, number) >= (int)sizeof(name)) return 2;
    const int row_length = snprintf(row, sizeof(row), "%s\t%d\t%d\t%d\t%u\n", name, n, hundreds, n - hundreds, tick);
    if (write(journal, row, (size_t)row_length) != row_length) Fail(journal_path);
    if (snprintf(target, sizeof(target), "%s/%s", folder, name) >= (int)sizeof(target)) return 2;
    if (renameat2(AT_FDCWD, staged, AT_FDCWD, target, RENAME_NOREPLACE) != 0) Fail(target);
  }
  return 0;
}
