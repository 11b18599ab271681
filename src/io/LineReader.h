// Reading the input files line by line, and closing them on every way out.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>

namespace INPOUTP {

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

enum class LineRead { Line, End };

// One character of a file that only the calling thread reads: without the
// lock that stdio takes per character once a process has threads.
inline int nextChar(std::FILE* f) { return getc_unlocked(f); }

// Reads one line without its line feed; of a longer line the first `cap`
// characters are kept and the rest is passed over. A read error ends the
// file like its end.
inline LineRead readLine(std::FILE* f, char* buf, std::size_t cap, std::size_t& len) {
  len = 0;
  int ch = nextChar(f);
  if (ch == EOF) return LineRead::End;
  while (ch != EOF && ch != '\n') {
    if (len < cap) buf[len++] = static_cast<char>(ch);
    ch = nextChar(f);
  }
  return LineRead::Line;
}

// As above, taking no more than `left` bytes, which it counts down: a file
// that grows while it is read (the run's own protocol, named as a series)
// is read as it was when it was opened.
inline LineRead readLine(std::FILE* f, char* buf, std::size_t cap, std::size_t& len, long long& left) {
  len = 0;
  auto next = [&] { return left > 0 ? (--left, nextChar(f)) : EOF; };
  int ch = next();
  if (ch == EOF) return LineRead::End;
  while (ch != EOF && ch != '\n') {
    if (len < cap) buf[len++] = static_cast<char>(ch);
    ch = next();
  }
  return LineRead::Line;
}

constexpr long long UNLIMITED = std::numeric_limits<long long>::max();

}  // namespace INPOUTP
