#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <iostream>

#include "Reduvav.h"

int main() {
  // A file-size limit is then a write error like any other, reported as one.
  signal(SIGXFSZ, SIG_IGN);
  // A standard stream started closed is held by a descriptor that cannot be
  // written: no file the run opens takes its number, and writing the console
  // fails as it should.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDONLY) != fd) break;
  return REDUVAV::run(std::cout, std::cerr);
}
