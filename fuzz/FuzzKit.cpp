/*
 * Gives each fuzz input an empty directory to work in and runs one reader there with its output
 * captured. An InScratch must be alive before Scratch writes or reads, since its constructor
 * creates the directory and its destructor removes it. callReader turns a RunEnd into a status,
 * which a target can compare with the captured text.
 */
#include "FuzzKit.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "run/InOut.h"

namespace fuzzkit {

namespace fs = std::filesystem;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

Scratch& Scratch::get() {
  static Scratch s;
  return s;
}

// Only forms the path; the process id keeps fuzzers running side by side apart.
Scratch::Scratch() : dir_(fs::temp_directory_path() / ("reduvav-fuzz-" + std::to_string(::getpid()))) {}

void Scratch::write(const std::string& rel, std::string_view content) const {
  std::ofstream out(dir_ / rel, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Scratch::read(const std::string& rel) const {
  std::ifstream in(dir_ / rel, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Scratch::exists(const std::string& rel) const { return fs::exists(dir_ / rel); }

// A crash inside an input leaves the directory for a look.
InScratch::InScratch() : old_(fs::current_path()) {
  const fs::path& dir = Scratch::get().path();
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
}

InScratch::~InScratch() {
  fs::current_path(old_);
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(Scratch::get().path(), ec);
}

std::FILE* nullFile() {
  std::FILE* f = std::fopen("/dev/null", "wb");
  check(f != nullptr, "/dev/null cannot be opened");
  return f;
}

std::size_t countLines(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  // "a\nb" holds one line feed and gives 2; "a\n" gives 1.
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

int callReader(void (*reader)(INPOUTP::RunContext&, ReaderState&), ReaderState& state, std::string& console,
               std::string& errors) {
  using namespace INPOUTP;
  state = ReaderState{};
  std::ostringstream con, err;
  RunContext run({}, con, err);
  run.protocolTable.adopt("Protocol.txt", nullFile());
  int status = 0;
  try {
    reader(run, state);
  } catch (const RunEnd& end) {
    // Only RunEnd becomes a status; another exception leaves this function.
    status = end.status;
  }
  console = con.str();
  errors = err.str();
  return status;
}

}  // namespace fuzzkit
