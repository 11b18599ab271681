// Reading the input files line by line, and closing them on every way out.
#pragma once

#include <cstddef>
#include <cstdio>

namespace INPOUTP {

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

enum class LineRead { Line, End };

// Reads one line without its line feed; of a longer line the first `cap`
// characters are kept and the rest is passed over. A read error ends the
// file like its end.
inline LineRead readLine(std::FILE* f, char* buf, std::size_t cap, std::size_t& len) {
  len = 0;
  int ch = std::getc(f);
  if (ch == EOF) return LineRead::End;
  while (ch != EOF && ch != '\n') {
    if (len < cap) buf[len++] = static_cast<char>(ch);
    ch = std::getc(f);
  }
  return LineRead::Line;
}

}  // namespace INPOUTP
