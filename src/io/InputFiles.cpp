#include "io/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace inputfiles {

namespace {

bool readable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

}  // namespace

Opened openSeries(std::string_view path, std::FILE*& f) {
  f = nullptr;
  // A path with a NUL byte names no file (it is not cut short at the NUL).
  if (path.find('\0') != std::string_view::npos) return Opened::Missing;
  const std::string p(path);
  // Looked at before the open, since opening a device may already act on it;
  // and again on the open descriptor, in case the path was replaced between.
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return Opened::Missing;
  if (!readable(st)) return Opened::Special;
  const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Opened::Missing;
  if (fstat(fd, &st) != 0 || !readable(st)) {
    close(fd);
    return Opened::Special;
  }
  f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return Opened::Missing;
  }
  return Opened::File;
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
