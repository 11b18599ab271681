#include "io/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace inputfiles {

namespace {

bool readable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

}  // namespace

Opened openSeries(const std::string& path, int& fd, struct stat& st) {
  fd = -1;
  // A path with a NUL byte names no file (it is not cut short at the NUL).
  if (path.find('\0') != std::string::npos) return Opened::Missing;
  // Looked at before the open, since opening a device may already act on it;
  // and again on the open descriptor, in case the path was replaced between.
  if (stat(path.c_str(), &st) != 0) return Opened::Missing;
  if (!readable(st)) return Opened::Special;
  const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return Opened::Missing;
  if (fstat(opened, &st) != 0 || !readable(st)) {
    close(opened);
    return Opened::Special;
  }
  fd = opened;
  return Opened::File;
}

FdCloser::~FdCloser() {
  if (fd >= 0) close(fd);
}

void skipByteOrderMark(std::FILE* f) {
  const int first = std::getc(f);
  if (first != 0xEF) {
    if (first != EOF) std::ungetc(first, f);
    return;
  }
  if (std::getc(f) == 0xBB && std::getc(f) == 0xBF) return;
  // Only one character can be pushed back: start again from the top.
  std::rewind(f);
}

}  // namespace inputfiles
