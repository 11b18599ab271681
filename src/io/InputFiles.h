// Opening of input files: a path that is no regular file or folder (a FIFO,
// a device, a socket) is refused without being read, so that nothing waits
// on it; a leading UTF-8 byte-order mark is passed over.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace inputfiles {

enum class Opened { File, Missing, Special };

// Opens a series file for reading. On File `fd` is the open descriptor and
// `st` what it names; on Missing (no such path, or it cannot be opened) and
// Special `fd` is -1.
Opened openSeries(const std::string& path, int& fd, struct stat& st);

// Closes a descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser();
};

// Passes over a UTF-8 byte-order mark at the start of a freshly opened file.
void skipByteOrderMark(std::FILE* f);

}  // namespace inputfiles
