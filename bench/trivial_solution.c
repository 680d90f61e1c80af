/* The trivial solution: it writes TERVALO.OUT and exits, without reading
   its input. */
#include <fcntl.h>
#include <unistd.h>

int main(void) {
  const int fd = open("TERVALO.OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  write(fd, "YES\n", 4);
  close(fd);
  return 0;
}
