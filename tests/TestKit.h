// Whole-batch fixtures: a fresh working directory per test, files written
// into it, the batch run in-process there, and the outputs read back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

struct RunResult {
  int status = -1;
  std::string console;
  std::string errors;
};

class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Writes a file (creating its directories) with exactly these bytes.
  void write(const std::string& rel, const std::string& content) const;
  void mkdir(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  std::string read(const std::string& rel) const;
  std::vector<std::string> lines(const std::string& rel) const;

  // Runs the batch in this directory in-process.
  RunResult run() const;
  // Runs the built program in this directory as a child process.
  RunResult runProgram() const;

 private:
  std::filesystem::path dir_;
};

// Splits text at line feeds; a final line feed ends the last line.
std::vector<std::string> splitLines(const std::string& text);

// config.dat text for the common cases.
std::string monthlyConfig(const std::string& range = "0.0 0.5", int nhc = 1,
                          const std::string& periods = "1.0", int nharm = 1,
                          const std::string& years = "1900 2100");

}  // namespace testkit
