#include "io/LineFiles.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace linefiles {

std::FILE* create(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return nullptr;
  }
  std::FILE* f = std::fopen(std::string(path).c_str(), "wb");
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

bool putLine(std::FILE* f, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  return putLines(f, line);
}

bool putLines(std::FILE* f, std::string_view lines) {
  // Where the lines began is asked only when they failed: the writing thread
  // writes every line of a run, and the question costs a system call.
  const std::size_t written = std::fwrite(lines.data(), 1, lines.size(), f);
  if (written == lines.size()) return true;
  const int error = errno;
  // What got through is taken back; if that fails too, the
  // write error is still the one reported.
  const long end = std::ftell(f);
  const long start = end >= 0 && static_cast<std::size_t>(end) >= written ? end - static_cast<long>(written) : -1;
  if (start >= 0) {
    if (ftruncate(fileno(f), start) == 0) std::fseek(f, start, SEEK_SET);
  }
  std::clearerr(f);
  errno = error;
  return false;
}

}  // namespace linefiles
