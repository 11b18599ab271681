// An output file of the run that is written record by record from its header
// to its close: Protocol.txt, Statistics.csv, Coefficients.csv, Fit.csv and
// Uncertainty.csv.
// Each record reaches the operating system whole or is cut back (see
// LineFiles.h), and the table closes its file on every way out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace INPOUTP {

class OutputTable {
 public:
  OutputTable() = default;
  ~OutputTable();
  OutputTable(const OutputTable&) = delete;
  OutputTable& operator=(const OutputTable&) = delete;

  // Creates or empties the file at `fsPath`; the table is named `path` in
  // messages. False with errno when it cannot be created.
  bool create(std::string path, const std::string& fsPath);
  // Takes over an open file (a test's or a fuzz target's stream).
  void adopt(std::string path, std::FILE* f);

  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  std::FILE* file() const { return file_; }

  // Writes one record and its line feed; false with errno when it failed
  // (nothing of it stays in the file) or the table is not open.
  bool put(std::string_view record);
  // Writes records that each end in a line feed, all in one write; false
  // with errno when it failed (nothing of them stays in the file).
  bool putLines(std::string_view records);
  // Closes the file: 0, or the errno of a close that failed; 0 when not open.
  int close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace INPOUTP
