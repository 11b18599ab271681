// Fuzz target: a whole batch on an arbitrary config.dat and one series file,
// under one name or under the names of an arbitrary files.dat. The input is
// the text of config.dat, a line "@@", the series file, and optionally
// another line "@@" and files.dat (at most four lines); without it files.dat
// lists s.dat. The series is written under every listed name that is a plain
// file name. Inputs whose prefixes would reach outside the scratch
// directory, or whose search would take long, are refused, so that every
// input runs in milliseconds. A run that fits s.dat alone is done once more
// with the refined fit.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzKit.h"
#include "model/Model.h"
#include "run/InOut.h"
#include "run/Reduvav.h"

using namespace INPOUTP;
using namespace LIMITS;
using fuzzkit::check;

namespace {

constexpr std::string_view SEPARATOR = "@@\n";
constexpr const char* SERIES = "s.dat";
constexpr std::size_t MAX_LIST_LINES = 4;

// A prefix of at most one plain directory level: "", "name" or "name/".
bool safePrefix(std::string_view p) {
  if (p.size() > 16) return false;
  std::string_view dir = p;
  if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (dir == "..") return false;
  for (char ch : dir)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
          ch == '-' || ch == '.'))
      return false;
  return true;
}

// Makes the directory of a prefix that ends with a separator; one whose name
// starts with "none" stays missing, for the runs that cannot write.
void makeDir(std::string_view p) {
  if (!p.empty() && p.back() == '/' && p.rfind("none", 0) != 0)
    std::filesystem::create_directories(fuzzkit::Scratch::get().path() / std::string(p));
}

// A listed name as the program should take it, worked out here on its own.
struct Listed {
  std::string name;    // as shown in the messages
  bool tooLong;        // more than 80 characters
  bool parent;         // a part ".."
  bool plain;          // a file name in the input folder, without folders
};

std::vector<Listed> listedNames(std::string_view list) {
  if (list.substr(0, 3) == "\xEF\xBB\xBF") list.remove_prefix(3);
  std::vector<Listed> v;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    Listed l;
    l.tooLong = line.size() > std::size_t(NAMELEN);
    if (l.tooLong) line = line.substr(0, NAMELEN);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    l.name = std::string(line);
    l.parent = false;
    for (std::size_t from = 0;;) {
      const std::size_t slash = line.find('/', from);
      if (line.substr(from, slash == std::string_view::npos ? slash : slash - from) == "..") l.parent = true;
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
    l.plain = !l.tooLong && !l.name.empty() && l.name != "." && l.name != ".." &&
              l.name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
    v.push_back(std::move(l));
  }
  return v;
}

// The name field of a statistics row.
std::string csvField(const std::string& name) {
  if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
  std::string f = "\"";
  for (char ch : name) f += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return f + "\"";
}

// The text holds the line, not at its start.
bool holds(const std::string& text, const std::string& line) {
  std::string l(1, '\n');
  l.append(line).push_back('\n');
  return text.find(l) != std::string::npos;
}

// A rough bound of the search's work: passes times candidates times the cost
// of one fit. Every pass shrinks the finest step by 2.5 at least.
bool smallSearch(const Config& R, std::size_t seriesLines, std::size_t seriesCount) {
  double s0 = std::numeric_limits<double>::max();
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) s0 = std::fmin(s0, R.ECSTEP(i, p));
  double passes = 0;
  if (s0 > MODEL::STEPMIN) passes = std::isfinite(s0) ? 2 + std::log(s0 / MODEL::STEPMIN) / std::log(2.5) : 3;
  const double fits = passes * static_cast<double>(MODEL::candidatesPerPass(R)) * static_cast<double>(seriesCount);
  const double points = static_cast<double>(seriesLines < std::size_t(MAXDATA) ? seriesLines : MAXDATA);
  return fits <= 6000 && fits * R.NUNK * R.NUNK * points <= 2e7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view config = input, series;
  const std::size_t sep = input.rfind(SEPARATOR, 0) == 0 ? 0 : input.find("\n@@\n");
  if (sep != std::string_view::npos) {
    const std::size_t cut = sep == 0 ? 0 : sep + 1;
    config = input.substr(0, cut);
    series = input.substr(cut + SEPARATOR.size());
  }
  std::string list = std::string(SERIES) + "\n";
  const bool ownList = series.find("\n@@\n") != std::string_view::npos;
  if (ownList) {
    const std::size_t cut = series.find("\n@@\n") + 1;
    list = std::string(series.substr(cut + SEPARATOR.size()));
    series = series.substr(0, cut);
  }
  const std::vector<Listed> names = listedNames(list);
  if (names.size() > MAX_LIST_LINES) return -1;
  std::size_t written = 0;
  for (const auto& l : names) written += l.plain;

  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("config.dat", config);
  dir.write("files.dat", list);

  // A first read of the configuration tells where the run would write and
  // how long its search would take.
  std::string con0, err0;
  fuzzkit::ReaderState state;
  const bool accepted =
      fuzzkit::callReader([](RunContext& run, fuzzkit::ReaderState& s) { READCONFIG(run, s.config); }, state, con0,
                          err0) == 0;
  const Config& R = state.config;
  if (accepted) {
    const std::string_view indir = R.INDIR.trimmed(), outdir = R.OUTDIR.trimmed();
    if (!safePrefix(indir) || !safePrefix(outdir)) return -1;
    if (!smallSearch(R, fuzzkit::countLines(series), written)) return -1;
    makeDir(indir);
    makeDir(outdir);
    if (!ownList) dir.write(std::string(indir) + SERIES, series);
    for (const auto& l : names) {
      // Not over the run's own files where the input folder is the scratch directory.
      const std::string path = std::string(indir) + l.name;
      if (l.plain && !dir.exists(path)) dir.write(path, series);
    }
  }

  std::ostringstream con, err;
  auto last = std::make_unique<REDUVAV::RunState>();
  const int status = REDUVAV::run(REDUVAV::RunOptions{}, con, err, *last);
  const std::string protocol = dir.read("Protocol.txt");
  // Warnings of coefficients at the edge of the search's reach and of
  // doubtful fits may come with any ending; each is one whole line.
  std::string errors;
  {
    std::istringstream lines(err.str());
    const auto whole = [](const std::string& line) {
      for (std::string_view tail : {"use --refine", "worse than no model", "not determined by the data"})
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
      return false;
    };
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("reduvav: warning: ", 0) == 0) {
        check(whole(line), "a warning line cut short");
        continue;
      }
      errors += line + "\n";
    }
  }
  check(protocol.rfind("\n", 0) == 0, "the protocol does not start with its banner line");
  switch (status) {
    case 0:
      check(errors.empty(), "a completed run wrote to standard error");
      check(protocol.size() >= 6 && protocol.compare(protocol.size() - 6, 6, "\nDone\n") == 0,
            "a completed run without Done");
      break;
    case EXIT_STOP:
      check(errors.empty(), "a stop wrote to standard error");
      check(protocol.find("Done") == std::string::npos, "a stopped run says Done");
      break;
    case EXIT_IOERR:
      check(errors.rfind("reduvav: ", 0) == 0 && fuzzkit::countLines(errors) == 1, "an I/O error without its one line");
      break;
    default:
      check(false, "unknown exit status");
  }
  if (status == 0 && ownList) {
    // Every entry was treated: an over-long name and one with a ".." part
    // were refused before anything of them was opened; what was fitted has
    // its result file and its row, the name quoted where it must be.
    const std::string outdir(R.OUTDIR.trimmed());
    const std::string table = dir.read(outdir + "Statistics.csv");
    std::size_t fitted = 0;
    for (const auto& l : names) {
      if (l.tooLong) {
        check(holds(protocol, "Too long name: " + l.name + ". Skipping"), "an over-long name was not refused");
        continue;
      }
      if (l.parent) {
        check(holds(protocol, "Invalid name: " + l.name + ". Skipping"), "a name with .. was not refused");
        check(!holds(protocol, "Processing file " + l.name), "a name with .. was opened");
        continue;
      }
      if (!holds(protocol, "File " + l.name + " successfully processed")) continue;
      ++fitted;
      check(dir.exists(outdir + "Res_" + l.name), "a fitted series without its result file");
      std::string row(1, '\n');
      row.append(csvField(l.name)).push_back(',');
      check(table.find(row) != std::string::npos, "a fitted series without its row");
    }
    check(fuzzkit::countLines(table) >= 1 + fitted, "statistics rows");
  }
  if (status == 0 && !ownList && protocol.find("File s.dat successfully processed\n") != std::string::npos) {
    const std::string outdir(R.OUTDIR.trimmed());
    const std::string result = dir.read(outdir + "Res_" + SERIES);
    check(fuzzkit::countLines(result) ==
              std::size_t(2 + R.NEXP + walkSteps(R.resolution(), last->series.FIRSTYR, last->series.LASTYR)),
          "result file rows");
    check(fuzzkit::countLines(dir.read(outdir + "Statistics.csv")) == 2, "statistics rows");

    // The same run with the refined fit ends the same way and adds its two
    // tables: a row per coefficient and one fit row.
    std::ostringstream rcon, rerr;
    REDUVAV::RunOptions refine;
    refine.refine = true;
    check(REDUVAV::run(refine, rcon, rerr) == 0 && rerr.str().empty(), "a refined run did not complete");
    const std::string rprotocol = dir.read("Protocol.txt");
    check(rprotocol.find("File s.dat successfully processed\n") != std::string::npos, "a refined series not processed");
    const std::size_t perComponent = std::size_t(R.NPOW + 1) + 1 + std::size_t(2 * R.NHC * R.NHARM) + (R.NPOW == 0);
    check(fuzzkit::countLines(dir.read(outdir + "Coefficients.csv")) == 1 + std::size_t(R.NEXP) * perComponent,
          "coefficient rows");
    check(fuzzkit::countLines(dir.read(outdir + "Fit.csv")) == 2, "fit rows");
  }
  return 0;
}
