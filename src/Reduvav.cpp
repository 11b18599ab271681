/*
 * Carries out one batch: run enters the directory, resets the shared RUN, points the messages at
 * the caller's streams, calls batch and then undoes the directory and stream changes. Within
 * batch, READDATA, OPTIMIZE and WRITEFILES work on the current series through RUN and depend on
 * that order. A stop or an input/output error travels as a thrown RunEnd to run, which takes its
 * status; closeAll then closes what is still open and may change that status.
 */
#include "Reduvav.h"

#include <omp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "InOut.h"
#include "Procs.h"

namespace REDUVAV {

using namespace INPOUTP;

namespace {

constexpr const char* HEADER_ANNUAL =
    "File,total reduction,average reduction,maximum reduction,minimum reduction,resudual component";
constexpr const char* HEADER_SEASONAL =
    "File,total reduction,average reduction,maximum reduction,minimum reduction,seasonal "
    "variations,phase shift,resudual component";

void batch(const RunOptions& options) {
  auto& R = RUN;
  // Opened first because protocol() writes to it; "wb" empties the file of an earlier run.
  R.PROTOCOL = std::fopen(PROTOCOL_FILE, "wb");
  if (!R.PROTOCOL) ioError(PROTOCOL_FILE, std::string("cannot be created: ") + std::strerror(errno));
  protocol("");

  READCONFIG();
  READFILELIST();

  // Taken after READCONFIG, since the output prefix and the resolution come from config.dat.
  const std::string stats = statisticsPath();
  R.STATS = openFile(stats, "wb");
  if (!R.STATS) ioError(stats, std::string("cannot be created: ") + std::strerror(errno));
  writeLine(R.STATS, stats, resolution() == Resolution::Annual ? HEADER_ANNUAL : HEADER_SEASONAL);

  const int nfiles = R.NFILES;
  for (int i = 1; i <= nfiles; ++i) {
    const std::string name(R.FNAMES(i).trimmed());
    // The lambda lets a skipped series return early and still reach the progress call below, so
    // skipped entries count as done. A thrown RunEnd passes through and ends the whole batch.
    [&] {
      console("Processing " + name);
      R.CURFILE = R.FNAMES(i);
      std::int32_t ISKIP = 0;
      READDATA(ISKIP);
      if (ISKIP != 0) return;
      PROCS::OPTIMIZE();
      if (!R.IFOUND) {
        console("No valid fit for " + name + ". Skipping");
        protocol("No valid fit for: " + name + ". Skipping");
        return;
      }
      WRITEFILES();
      protocol("File " + name + " successfully processed");
    }();
    if (options.progress) options.progress(i, nfiles, name);
  }

  // The handle is cleared before closing, so that closeAll does not close it a second time when
  // ioError throws.
  std::FILE* s = R.STATS;
  R.STATS = nullptr;
  if (std::fclose(s) != 0) ioError(stats, std::string("write error: ") + std::strerror(errno));
  protocol("Done");
}

// Closes whatever is still open; a close that fails is reported unless the
// run already ends with an error.
int closeAll(int status, std::ostream& errors) {
  auto& R = RUN;
  const std::string stats = statisticsPath();
  struct {
    std::FILE** f;
    std::string name;
  } files[] = {{&R.STATS, stats}, {&R.PROTOCOL, PROTOCOL_FILE}};
  for (auto& file : files) {
    if (!*file.f) continue;
    const bool failed = std::fclose(*file.f) != 0;
    *file.f = nullptr;
    // A failed close turns status 0 or that of a stop into EXIT_IOERR; once it is EXIT_IOERR,
    // further failures are not reported.
    if (failed && status != EXIT_IOERR) {
      errors << "reduvav: " << file.name << ": write error: " << std::strerror(errno) << '\n';
      status = EXIT_IOERR;
    }
  }
  return status;
}

}  // namespace

int run(const RunOptions& options, std::ostream& console, std::ostream& errors) {
  std::error_code ec;
  const std::filesystem::path home = std::filesystem::current_path(ec);
  // Done before any file is opened, so relative names resolve in the run's directory. On failure
  // nothing has been changed yet.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
    errors << "reduvav: " << options.directory << ": " << std::strerror(errno) << '\n';
    return EXIT_IOERR;
  }
  if (options.threads > 0) omp_set_num_threads(options.threads);
  resetRunState();
  setStreams(console, errors);
  int status = 0;
  try {
    batch(options);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  status = closeAll(status, errors);
  console.flush();
  errors.flush();
  // The caller's streams may not outlive the call.
  setStreams(std::cout, std::cerr);
  // The error_code forms do not throw: if the starting directory could not be found out, home is
  // empty and the process stays where it is.
  if (!options.directory.empty() && !home.empty()) std::filesystem::current_path(home, ec);
  return status;
}

int run(std::ostream& console, std::ostream& errors) { return run(RunOptions{}, console, errors); }

}  // namespace REDUVAV
