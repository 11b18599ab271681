// Reading the input files line by line, and closing them on every way out.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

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

// The lines readLine gives with a count of bytes, read from a descriptor in
// blocks: a series file is taken in one read or a few. No more than `left`
// bytes from the start of the file are read; with `skipMark`, a UTF-8
// byte-order mark at its start is passed over. The file is read through
// this alone from here on.
class BlockLines {
 public:
  static constexpr std::size_t BLOCK = std::size_t(1) << 16;

  BlockLines(int fd, long long left, bool skipMark = false, std::size_t block = BLOCK)
      : fd_(fd),
        left_(left),
        skipMark_(skipMark),
        size_(bufferSize(left, skipMark, block)),
        block_(std::make_unique_for_overwrite<char[]>(size_)) {}

  // The next line as a view: of the block itself where the line and its
  // line feed lie in it and the line fits `cap`, else of `buf`, filled as
  // above. It holds until the next call.
  LineRead next(char* buf, std::size_t cap, std::string_view& line) {
    if (pos_ < end_) {
      const char* from = block_.get() + pos_;
      const char* feed = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
      const std::size_t n = feed ? static_cast<std::size_t>(feed - from) : 0;
      if (feed && n <= cap) {
        line = std::string_view(from, n);
        pos_ += n + 1;
        return LineRead::Line;
      }
    }
    std::size_t len = 0;
    const LineRead read = next(buf, cap, len);
    line = std::string_view(buf, len);
    return read;
  }

  LineRead next(char* buf, std::size_t cap, std::size_t& len) {
    len = 0;
    bool started = false;
    for (;;) {
      if (pos_ == end_ && !refill()) return started ? LineRead::Line : LineRead::End;
      started = true;
      const char* from = block_.get() + pos_;
      const std::size_t avail = end_ - pos_;
      const char* feed = static_cast<const char*>(std::memchr(from, '\n', avail));
      const std::size_t n = feed ? static_cast<std::size_t>(feed - from) : avail;
      const std::size_t kept = std::min(n, cap - len);
      std::memcpy(buf + len, from, kept);
      len += kept;
      pos_ += n;
      if (feed) {
        ++pos_;
        return LineRead::Line;
      }
    }
  }

 private:
  static constexpr std::size_t MARK = 3;

  // A small file needs no more room than its bytes, the mark at least its own.
  static std::size_t bufferSize(long long left, bool skipMark, std::size_t block) {
    std::size_t size = std::max<std::size_t>(block, 1);
    if (left >= 0 && static_cast<unsigned long long>(left) < size) size = std::max<std::size_t>(left, 1);
    return skipMark ? std::max(size, MARK) : size;
  }

  bool refill() {
    pos_ = end_ = 0;
    if (!readMore()) return false;
    if (skipMark_) {
      skipMark_ = false;
      while (end_ < MARK && readMore()) {
      }
      if (end_ >= MARK && std::memcmp(block_.get(), "\xEF\xBB\xBF", MARK) == 0) {
        pos_ = MARK;
        if (pos_ == end_) return refill();
      }
    }
    return true;
  }

  // Appends what the next read gives; false at the end, or on a read error,
  // which ends the file as the end does.
  bool readMore() {
    if (left_ <= 0 || end_ == size_) return false;
    const std::size_t room = size_ - end_;
    const std::size_t want = left_ < static_cast<long long>(room) ? static_cast<std::size_t>(left_) : room;
    ssize_t got;
    do {
      got = ::read(fd_, block_.get() + end_, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    left_ -= got;
    end_ += static_cast<std::size_t>(got);
    return true;
  }

  int fd_;
  long long left_;
  bool skipMark_;
  std::size_t size_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0, end_ = 0;
};

}  // namespace INPOUTP
