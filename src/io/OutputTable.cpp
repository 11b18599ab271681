/*
 * Owns at most one stdio stream: create and adopt close the held one before taking another, and a
 * write without a stream fails with EBADF.
 */
#include "io/OutputTable.h"

#include <cerrno>

#include "io/LineFiles.h"

namespace INPOUTP {

OutputTable::~OutputTable() { close(); }

bool OutputTable::create(std::string path, const std::string& fsPath) {
  close();
  path_ = std::move(path);
  file_ = linefiles::create(fsPath);
  return file_ != nullptr;
}

void OutputTable::adopt(std::string path, std::FILE* f) {
  close();
  path_ = std::move(path);
  file_ = f;
}

bool OutputTable::put(std::string_view record) {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  return linefiles::putLine(file_, record);
}

bool OutputTable::putLines(std::string_view records) {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  return linefiles::putLines(file_, records);
}

int OutputTable::close() {
  if (!file_) return 0;
  std::FILE* f = file_;
  // Cleared before fclose, as the stream is gone even when closing fails; a second close then
  // returns 0.
  file_ = nullptr;
  errno = 0;
  return std::fclose(f) == 0 ? 0 : errno ? errno : EIO;
}

}  // namespace INPOUTP
