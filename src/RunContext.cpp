// The run's streams, open files and messages.
#include "RunContext.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace INPOUTP {

// Does not return. If writing to the protocol throws, that exception leaves here in place of
// EXIT_STOP.
void stop(Messages& out, std::string_view consoleText, std::string_view protocolText) {
  out.console(consoleText);
  out.protocol(protocolText);
  throw RunEnd{EXIT_STOP};
}

// A name with a NUL inside would be cut short by fopen and could open another file, so it fails as
// not found. The copy supplies the terminator a string_view may lack.
std::FILE* openFile(std::string_view path, const char* mode) {
  if (path.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return nullptr;
  }
  std::string p(path);
  return std::fopen(p.c_str(), mode);
}

void RunContext::console(std::string_view text) { *console_ << ' ' << text << '\n'; }

void RunContext::protocol(std::string_view text) { writeLine(PROTOCOL, PROTOCOL_FILE, text); }

// With the directory "run", "a.dat" becomes "run/a.dat"; absolute and empty paths are returned
// unchanged.
std::string RunContext::resolve(std::string_view path) const {
  if (directory_.empty() || path.empty() || path.front() == '/') return std::string(path);
  std::string p = directory_;
  if (p.back() != '/') p += '/';
  p.append(path);
  return p;
}

void RunContext::ioError(std::string_view file, std::string_view what) {
  *errors_ << "reduvav: " << file << ": " << what << '\n';
  throw RunEnd{EXIT_IOERR};
}

void RunContext::writeLine(std::FILE* f, std::string_view fileName, std::string_view text) {
  // Output is buffered, so a full disk may show only when the file is closed; a successful return
  // does not prove the line is stored.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fputc('\n', f) == EOF)
    ioError(fileName, std::string("write error: ") + std::strerror(errno));
}

// Device and inode identify the file itself, whatever path it was opened by. A null handle or a
// failed fstat records nothing.
void RunContext::noteWritten(std::FILE* f) {
  struct stat st {};
  if (f && ::fstat(fileno(f), &st) == 0) written_.insert({st.st_dev, st.st_ino});
}

// Sends the lines in the order they were logged, console and protocol interleaved as before, and
// keeps them in the log.
void MessageLog::replay(Messages& to) const {
  for (const auto& l : lines_) {
    if (l.stream == Stream::Console)
      to.console(l.text);
    else
      to.protocol(l.text);
  }
}

}  // namespace INPOUTP
