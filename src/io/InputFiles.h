// Opening of input files: a path that is no regular file or folder (a FIFO,
// a device, a socket) is refused without being read, so that nothing waits
// on it; a leading UTF-8 byte-order mark is passed over.
#pragma once

#include <cstdio>
#include <string_view>

namespace inputfiles {

enum class Opened { File, Missing, Special };

// Opens a series file for reading. On File `f` is the open stream; on Missing
// (no such path, or it cannot be opened) and Special it is null.
Opened openSeries(std::string_view path, std::FILE*& f);

// Passes over a UTF-8 byte-order mark at the start of a freshly opened file.
void skipByteOrderMark(std::FILE* f);

}  // namespace inputfiles
