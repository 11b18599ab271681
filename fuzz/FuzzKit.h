// Shared pieces of the fuzz targets: a scratch working directory per process,
// quiet console and error streams, and a check that ends the process on a
// broken promise of the program, so that the fuzzer records the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "io/RunContext.h"
#include "model/Config.h"

namespace fuzzkit {

// Ends the process with a message when `ok` is false.
void check(bool ok, const char* what);

// A directory of its own for this process, made for each input and removed
// after it (the fuzzer ends its process without running exit handlers).
class Scratch {
 public:
  static Scratch& get();
  const std::filesystem::path& path() const { return dir_; }
  void write(const std::string& rel, std::string_view content) const;
  std::string read(const std::string& rel) const;  // empty when missing
  bool exists(const std::string& rel) const;

 private:
  Scratch();
  std::filesystem::path dir_;
};

// Makes and enters the scratch directory for one input; afterwards goes back,
// so that the fuzzer's own relative paths keep working, and removes it.
class InScratch {
 public:
  InScratch();
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  std::filesystem::path old_;
};

// A fresh output file, for the caller to close, that swallows what the
// readers write to the protocol.
std::FILE* nullFile();

// What the control-file readers fill.
struct ReaderState {
  INPOUTP::Config config;
  INPOUTP::FileList files;
};

// Runs one reader as a run would in the current directory: a fresh state,
// console and errors captured, the protocol swallowed. Returns the exit
// status of the stop it ended with, or 0 when it returned.
int callReader(void (*reader)(INPOUTP::RunContext&, ReaderState&), ReaderState& state, std::string& console,
               std::string& errors);

// Lines of a text, split at line feeds; a last line without one counts.
std::size_t countLines(std::string_view text);

}  // namespace fuzzkit
