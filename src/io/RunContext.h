// What a run holds besides the model: its working directory, its console and
// error streams, the files open for the whole run, the messages of the
// readers (written at once, or kept in order for later), and how a run ends.
#pragma once

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/OutputTable.h"

namespace INPOUTP {

// Ends the run with an exit status; thrown by the program's own stops and by
// errors of the input/output layer, caught by the driver, which closes the
// open files so that nothing written before is lost.
struct RunEnd {
  int status;
};
constexpr int EXIT_STOP = 1;           // a stop of the program's own
constexpr int EXIT_IOERR = 2;          // an error of the input/output layer
constexpr int EXIT_INTERRUPTED = 130;  // the caller asked the run to stop (as a shell reports SIGINT)

// Where the readers' messages go: a console line gets one blank in front; a
// protocol line is the bare text.
class Messages {
 public:
  virtual ~Messages() = default;
  virtual void console(std::string_view text) = 0;
  virtual void protocol(std::string_view text) = 0;
};

// Ends the run with a stop of the program's own: the console line, then the
// protocol line.
[[noreturn]] void stop(Messages& out, std::string_view consoleText, std::string_view protocolText);
[[noreturn]] inline void stop(Messages& out, std::string_view text) { stop(out, text, text); }

// Identity of a file on its device.
using FileId = std::pair<unsigned long long, unsigned long long>;

// Opens a file by path; a path with a NUL byte names no file (it is not cut
// short at the NUL).
std::FILE* openFile(std::string_view path, const char* mode);

class RunContext : public Messages {
 public:
  // directory: where relative paths are taken from; empty for the current one.
  RunContext(std::string directory, std::ostream& console, std::ostream& errors)
      : directory_(std::move(directory)), console_(&console), errors_(&errors) {}

  void console(std::string_view text) override;
  void protocol(std::string_view text) override;

  std::ostream& errorStream() { return *errors_; }
  // A warning line on standard error: the run goes on, its outputs unchanged.
  void warning(std::string_view text);
  // A path of the run as the file system takes it: relative ones under the
  // run's directory. An empty path stays empty (it names no file).
  std::string resolve(std::string_view path) const;
  // Opens a file of the run by its path, relative to the run's directory.
  std::FILE* open(std::string_view path, const char* mode) const { return openFile(resolve(path), mode); }

  // An error of the input/output layer: one line to standard error, then the run ends.
  [[noreturn]] void ioError(std::string_view file, std::string_view what);
  // Creates the table's file at a path of the run, notes it as written and
  // writes its header, or ends the run ("cannot be created", "write error").
  void openTable(OutputTable& table, std::string path, std::string_view header);
  // Writes a record of a table: it reaches the operating system at once,
  // whole or not at all, or the run ends.
  void append(OutputTable& table, std::string_view record);
  // Closes a table, or ends the run if the close fails.
  void closeTable(OutputTable& table);
  // Closes every table still open, all before anything that needs memory
  // (which may have run out). A close that fails is reported unless the run
  // already ends with an error of the input/output layer; returns the status
  // the run ends with.
  int closeTables(int status);

  // Creates or empties the file at a path of the run and writes the text to
  // it, or ends the run: "cannot be created" when it cannot be opened, else
  // "write error". The file is noted as written.
  void writeFile(std::string_view path, std::string_view text);

  // Files this run has written, by identity: a series read from one of them
  // must be read again once the run's writes before it are done.
  void noteWritten(int fd);
  bool wasWritten(const FileId& id) const { return written_.count(id) != 0; }
  // Whether the files written from now on are noted: a run that reads every
  // series at its turn never asks, and the note costs a system call per file.
  void noteWrittenFiles(bool note) { noting_ = note; }

  OutputTable protocolTable;  // Protocol.txt, open for the whole run
  OutputTable statistics;     // Statistics.csv, open from its header to the end of the loop
  OutputTable coefficients;   // Coefficients.csv of the refined fit, open as long as the statistics
  OutputTable fit;            // Fit.csv of the refined fit, open as long as the statistics
  OutputTable uncertainty;    // Uncertainty.csv of the refined fit, open as long as the statistics

 private:
  std::string directory_;
  std::ostream* console_;
  std::ostream* errors_;
  std::set<FileId> written_;
  bool noting_ = true;
};

// Messages kept in their order, to be written later by the run. A log may
// be given a limit of the bytes it holds: a line beyond it throws Full, and
// whoever holds the log has the entry treated again where its lines need not
// be held.
class MessageLog : public Messages {
 public:
  enum class Stream { Console, Protocol };
  struct Line {
    Stream stream;
    std::string text;
  };
  struct Full {};
  explicit MessageLog(std::size_t limit = 0) : limit_(limit) {}  // 0: no limit
  void console(std::string_view text) override { add(Stream::Console, text); }
  void protocol(std::string_view text) override { add(Stream::Protocol, text); }
  const std::vector<Line>& lines() const { return lines_; }
  void clear() {
    lines_.clear();
    lines_.shrink_to_fit();
    held_ = 0;
  }
  // Writes the lines in their order to the run's console and protocol.
  void replay(Messages& to) const;

 private:
  void add(Stream stream, std::string_view text);

  std::vector<Line> lines_;
  std::size_t limit_;
  std::size_t held_ = 0;  // bytes of the lines and their records
};

}  // namespace INPOUTP
