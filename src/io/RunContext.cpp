// The run's streams, open files and messages.
#include "io/RunContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/Formats.h"
#include "io/LineFiles.h"

namespace INPOUTP {

// The exit status is EXIT_STOP only if both messages get through: a RunContext whose console or
// protocol write fails throws EXIT_IOERR first, and a MessageLog at its limit throws Full.
void stop(Messages& out, std::string_view consoleText, std::string_view protocolText) {
  out.console(consoleText);
  out.protocol(protocolText);
  throw RunEnd{EXIT_STOP};
}

std::FILE* openFile(std::string_view path, const char* mode) {
  if (path.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return nullptr;
  }
  // A string_view need not end in a NUL, which fopen requires, hence the copy.
  std::string p(path);
  return std::fopen(p.c_str(), mode);
}

// Every line is handed on at once, so that a console that cannot be written
// ends the run at the line that failed.
void RunContext::console(std::string_view text) {
  // Cleared so that an older error is not reported for this write; a stream that fails without
  // setting errno is reported as EIO.
  errno = 0;
  *console_ << ' ' << text << '\n';
  console_->flush();
  if (!*console_) ioError("standard output", std::string("write error: ") + std::strerror(errno ? errno : EIO));
}

void RunContext::warning(std::string_view text) {
  *errors_ << "reduvav: warning: " << text << '\n';
  errors_->flush();
}

void RunContext::protocol(std::string_view text) { append(protocolTable, text); }

// With the directory "out" or "out/", "a.csv" becomes "out/a.csv"; an absolute path is returned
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

void RunContext::openTable(OutputTable& table, std::string path, std::string_view header) {
  // Resolved before path is moved into the table. create stores the name before it opens the file,
  // so table.path() is valid in the error message.
  const std::string fsPath = resolve(path);
  if (!table.create(std::move(path), fsPath))
    ioError(table.path(), std::string("cannot be created: ") + std::strerror(errno));
  noteWritten(fileno(table.file()));
  append(table, header);
}

void RunContext::append(OutputTable& table, std::string_view record) {
  if (!table.put(record)) ioError(table.path(), std::string("write error: ") + std::strerror(errno));
}

void RunContext::closeTable(OutputTable& table) {
  // A table that is not open closes with 0, so calling this twice does no harm.
  if (const int error = table.close(); error != 0)
    ioError(table.path(), std::string("write error: ") + std::strerror(error));
}

int RunContext::closeTables(int status) {
  OutputTable* const tables[] = {&statistics, &coefficients, &fit, &uncertainty, &protocolTable};
  int error[std::size(tables)] = {};
  for (std::size_t k = 0; k < std::size(tables); ++k) error[k] = tables[k]->close();
  for (std::size_t k = 0; k < std::size(tables); ++k) {
    // The first failure reported sets the status to EXIT_IOERR, which silences the later ones: if
    // Statistics.csv and Fit.csv both fail, only the first gets a line.
    if (error[k] == 0 || status == EXIT_IOERR) continue;
    *errors_ << "reduvav: " << tables[k]->path() << ": write error: " << std::strerror(error[k]) << '\n';
    status = EXIT_IOERR;
  }
  return status;
}

// One write for the whole text where the file system takes it: the writing
// thread does this for every series, and a file created and written through
// a stream buffer cost it twice the system calls.
void RunContext::writeFile(std::string_view path, std::string_view text) {
  const std::string p = resolve(path);
  // A path with a NUL byte takes the same error branch as a failed open, with ENOENT set by hand.
  const int fd = p.find('\0') != std::string::npos ? (errno = ENOENT, -1)
                                                   : ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ioError(path, std::string("cannot be created: ") + std::strerror(errno));
  noteWritten(fd);
  while (!text.empty()) {
    // write may take only part of the text: if 6 of 10 bytes are taken, the next round writes the
    // remaining 4. An interrupted call is repeated.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close, which may change errno; a write that returns 0 sets no errno and is
      // reported as EIO.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ioError(path, std::string("write error: ") + std::strerror(error));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // A file system may report a failed write only at the close.
  if (::close(fd) != 0 && errno != EINTR) ioError(path, std::string("write error: ") + std::strerror(errno));
}

void RunContext::noteWritten(int fd) {
  struct stat st {};
  // Device and inode identify the file, so it is recognised under another path or link too.
  if (noting_ && fd >= 0 && ::fstat(fd, &st) == 0) written_.insert({st.st_dev, st.st_ino});
}

void MessageLog::add(Stream stream, std::string_view text) {
  // Counted before the check, so a refused line is not stored but its size remains in held_;
  // further lines throw Full as well until clear().
  held_ += sizeof(Line) + text.size();
  if (limit_ != 0 && held_ > limit_) throw Full{};
  lines_.push_back({stream, std::string(text)});
}

// The lines stay in the log, so a second replay would write them again.
void MessageLog::replay(Messages& to) const {
  for (const auto& l : lines_) {
    if (l.stream == Stream::Console)
      to.console(l.text);
    else
      to.protocol(l.text);
  }
}

}  // namespace INPOUTP
