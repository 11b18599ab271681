// Whole files of a run as lines, and their shared field forms.
#include "io/RunFileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/Formats.h"
#include "base/Text.h"
#include "io/LineReader.h"

namespace runfiles {

namespace {

// Opens a regular file for reading, or says why not. A pipe is not opened
// at all (opening one can wait for a writer).
std::FILE* openRegular(const std::filesystem::path& file, std::string& error, bool& refused) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    refused = true;
    return nullptr;
  }
  // The path may name another file by now than the one `stat` saw. Should a FIFO have taken its
  // place, O_NONBLOCK keeps this open from waiting for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // Asks again, now of the descriptor itself, so the kind and the size tested below are those of
  // the file really opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    refused = true;
    return nullptr;
  }
  if (st.st_size > MAX_FILE_BYTES) {
    ::close(fd);
    error = TOO_LARGE;
    refused = true;
    return nullptr;
  }
  // On success the stream owns `fd`, and closing the stream closes it. On failure it is still
  // ours, and the message is taken before `close` can change errno.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace

Lines readLines(const std::filesystem::path& file) {
  Lines r;
  std::FILE* f = openRegular(file, r.error, r.refused);
  if (!f) return r;
  INPOUTP::FileCloser closer{f};
  r.opened = true;
  long long left = MAX_FILE_BYTES;  // a file that grows while it is read is cut there
  std::string line;
  for (;;) {
    line.clear();
    int ch = INPOUTP::nextChar(f);
    // End of file at the start of a line adds no line: "a\n" gives one line, "a\n\nb" gives three,
    // and an empty file none.
    if (ch == EOF) break;
    bool tooLong = false;
    while (ch != EOF && ch != '\n') {
      // Tested before the character is stored, so a line of exactly MAX_LINE characters still
      // passes.
      if (line.size() == MAX_LINE || left-- == 0) {
        tooLong = true;
        break;
      }
      line.push_back(static_cast<char>(ch));
      ch = INPOUTP::nextChar(f);
    }
    if (tooLong) {
      // Counted from 1: with two lines kept, the third is at fault. Its partial text is dropped,
      // the lines before it stay.
      r.overLongLine = r.lines.size() + 1;
      r.problem = "line " + std::to_string(r.overLongLine) +
                  " is longer than 4 MiB, or the file outgrows 1 GiB: the rest of the file is left out";
      break;
    }
    // The inner loop ended at a line feed or at the end of the file; only the first completes the
    // line.
    r.lastComplete = ch != EOF;
    // The program passes over a byte-order mark of its input files.
    if (r.lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    r.lines.push_back(line);
  }
  // A failed read leaves the loop as the end of the file does. `opened` stays true and the lines
  // read so far are kept, so only `error` tells the two apart.
  if (std::ferror(f)) r.error = "read error";
  return r;
}

// Removes spaces only, not tabs. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view trimLeadingBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::string inQuotes(std::string_view s) {
  std::string q(1, '"');
  q.append(s).push_back('"');
  return q;
}

std::string inSingleQuotes(std::string_view s) {
  std::string q(1, '\'');
  q.append(s).push_back('\'');
  return q;
}

// The number is tested before the width, so a short field such as "  0.1" is reported for its five
// characters. That message keeps the leading blanks, since they count towards the width.
std::string e14Fault(std::string_view field) {
  double v = 0;
  if (!parseE14(field, v)) return inSingleQuotes(trimLeadingBlanks(field)) + " is not a number";
  if (field.size() != static_cast<std::size_t>(formats::NUMBER_WIDTH))
    return inSingleQuotes(field) + " is not a field of " + std::to_string(formats::NUMBER_WIDTH) + " characters";
  return {};
}

// Always gives at least one field: empty text gives one empty field, "a,,b" three, and "a," ends
// with an empty one. The fields are views into `s`, and quotes have no meaning here.
std::vector<std::string_view> splitCommas(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t c = s.find(',', start);
    if (c == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, c - start));
    start = c + 1;
  }
}

bool parseE14(std::string_view field, double& v) {
  std::string_view t = trimLeadingBlanks(field);
  // The writer's exponent letter is E; the D that input files may use is no such field.
  if (t.find_first_of("Dd") != std::string_view::npos) return false;
  if (t == formats::E14_NAN) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (t == formats::E14_INFINITY || t == formats::E14_MINUS_INFINITY) {
    v = t[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (TEXT::parseDouble(t, v)) return true;
  // A three-digit exponent takes the place of the E: 0.100000+308.
  const std::size_t n = t.size();
  // For 0.100000+308, n is 12: the sign is at index 8 and the digit before it at 7, so
  // 0.100000E+308 is parsed. The test on n keeps both indexes within the text.
  if (n > 5 && (t[n - 4] == '+' || t[n - 4] == '-') && t[n - 5] >= '0' && t[n - 5] <= '9') {
    std::string e(t.substr(0, n - 4));
    e.append("E").append(t.substr(n - 4));
    return TEXT::parseDouble(e, v);
  }
  return false;
}

bool parseShortest(std::string_view t, double& v) {
  if (t == formats::SHORTEST_NAN || t == "-nan" || t == formats::E14_NAN) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (t == formats::SHORTEST_INFINITY || t == formats::SHORTEST_MINUS_INFINITY) {
    v = t[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // Digits, point, sign and exponent only: from_chars also takes words of its own.
  if (t.empty() || t[0] == '+' || t.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return false;
  // The whole text must be consumed: "1.5-2" stops at the minus sign and is refused, as is a value
  // out of range for a double.
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// `next` must be a valid index on entry, since its line is read unchecked. It moves only on
// success; on false, `fields` holds just the fields finished before the open quote.
bool csvRecord(const std::vector<std::string>& lines, std::size_t& next, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t li = next, i = 0;
  std::string field;
  bool inQuotes = false, quoted = false;
  for (;;) {
    const std::string& line = lines[li];
    // The end of a line closes the last field, so an empty line gives one empty field and "a,"
    // gives two.
    if (i == line.size()) {
      if (inQuotes) {
        if (++li >= lines.size()) return false;
        // Puts back the line feed that splitting the file into lines took out.
        field += '\n';
        i = 0;
        continue;
      }
      fields.push_back(std::move(field));
      next = li + 1;
      return true;
    }
    const char c = line[i++];
    if (inQuotes) {
      if (c != '"')
        field += c;
      else if (i < line.size() && line[i] == '"')
        field += '"', ++i;
      else
        inQuotes = false;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      quoted = false;
    } else if (c == '"' && field.empty() && !quoted) {
      // A quote opens a quoted field only at its start; in ab"c it is kept as a plain character.
      inQuotes = quoted = true;
    } else {
      field += c;
    }
  }
}

}  // namespace runfiles
