// The built program against a hostile user and a failing machine: a full
// disk, a file-size limit, a kill, names that reach out of their folder or do
// not fit, special files, byte-order marks and CRLF lines, names that need
// CSV quoting, a seasonal statistic of no numbers, an unwritable console.
// Each case runs the program as a child under a deadline and checks how it
// ends and what it leaves on disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChildKit.h"
#include "TestKit.h"

namespace {

namespace fs = std::filesystem;
using testkit::WorkDir;

const std::string CONFIG = "in/\nout/\n1900 2100\nmonthly\n1\n0\n0 0.1\n1\n1.0\n1\n";

const std::string SERIES_A = testkit::monthlySeries({.years = 10, .level = 50, .rate = 0.03, .relativeSwing = 0.2});
const std::string SERIES_B = testkit::monthlySeries({.years = 10, .level = 70, .rate = 0.02, .relativeSwing = 0.2});
const std::string SERIES_C = testkit::monthlySeries({.years = 10, .level = 30, .rate = 0.05, .relativeSwing = 0.2});

using Prepare = std::function<void(const WorkDir&)>;

// config.dat, the list, the series a, b and c and an empty out/.
Prepare standard(const std::string& list) {
  return [list](const WorkDir& w) {
    w.write("config.dat", CONFIG);
    w.write("files.dat", list);
    w.write("in/a.dat", SERIES_A);
    w.write("in/b.dat", SERIES_B);
    w.write("in/c.dat", SERIES_C);
    w.mkdir("out");
  };
}

Prepare also(Prepare first, Prepare then) {
  return [first, then](const WorkDir& w) {
    first(w);
    then(w);
  };
}

// Every regular file and link under a directory, relative to it.
std::set<std::string> filesUnder(const fs::path& dir) {
  std::set<std::string> s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_directory()) s.insert(fs::relative(it->path(), dir).string());
  }
  return s;
}

// What a run left behind.
struct Outputs {
  childkit::Result run;
  std::vector<std::string> protocol;
  std::string statistics;
  std::map<std::string, std::string> results;  // out/Res_... file, bytes
};

Outputs collect(const WorkDir& w, childkit::Result r) {
  Outputs o;
  o.run = std::move(r);
  o.protocol = w.lines("Protocol.txt");
  o.statistics = w.read("out/Statistics.csv");
  for (const auto& f : filesUnder(w.path() / "out"))
    if (f.rfind("Res_", 0) == 0) o.results[f] = w.read("out/" + f);
  return o;
}

// A run in a fresh directory, nothing in the way.
Outputs reference(const Prepare& prepare) {
  WorkDir w;
  prepare(w);
  auto r = childkit::run(REDUVAV_BINARY, w.path(), {});
  EXPECT_TRUE(r.exited && r.status == 0) << "reference run: " << r.err;
  return collect(w, std::move(r));
}

std::vector<std::string> insertedBefore(std::vector<std::string> lines, const std::string& before,
                                        const std::vector<std::string>& inserted) {
  auto at = std::find(lines.begin(), lines.end(), before);
  EXPECT_NE(at, lines.end()) << before;
  lines.insert(at, inserted.begin(), inserted.end());
  return lines;
}

std::vector<std::string> upTo(const std::vector<std::string>& lines, const std::string& last) {
  auto at = std::find(lines.begin(), lines.end(), last);
  EXPECT_NE(at, lines.end()) << last;
  return std::vector<std::string>(lines.begin(), at == lines.end() ? at : at + 1);
}

// The rows of a table text: the first `n` lines, each with its line feed.
std::string firstLines(const std::string& text, std::size_t n) {
  std::string s;
  for (const auto& l : testkit::splitLines(text)) {
    if (n-- == 0) break;
    s += l + "\n";
  }
  return s;
}

// A statistics row without its name field.
std::string rowValues(const std::string& statistics, std::size_t row) {
  const std::string line = testkit::splitLines(statistics).at(row);
  return line.substr(line.find(','));
}

void expectCleanEnd(const childkit::Result& r) {
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testkit::withoutWarnings(r.err), "");
}

// One line on standard error and exit status 2, never a signal.
void expectIoError(const childkit::Result& r, const std::string& message) {
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "reduvav: " + message + "\n");
}

using Check = std::function<void(const WorkDir&, const childkit::Result&)>;

struct FaultCase {
  const char* name;
  Prepare prepare;
  Check check;
  childkit::Options options = {};
  bool smallDisk = false;  // out/ is a file system of 64 KiB
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// ---- builders of the cases ---------------------------------------------

// The entry `line` of files.dat between a.dat and c.dat is skipped with
// these messages, before anything of it is opened or written; everything
// else is as in a run of a.dat and c.dat alone, and no file is written but
// the run's own.
FaultCase skipped(const char* name, const std::string& line, const Prepare& make, const std::string& shown,
                  const std::string& consoleText, const std::string& protocolText) {
  FaultCase c;
  c.name = name;
  c.prepare = also(standard("a.dat\n" + line + "\nc.dat\n"), make);
  c.options.deadline = std::chrono::seconds(20);
  c.check = [=, prepare = c.prepare](const WorkDir& w, const childkit::Result& r) {
    const Outputs ref = reference(standard("a.dat\nc.dat\n"));
    expectCleanEnd(r);
    EXPECT_EQ(r.out, " Processing a.dat\n Processing " + shown + "\n " + consoleText + "\n Processing c.dat\n");
    EXPECT_EQ(w.lines("Protocol.txt"), insertedBefore(ref.protocol, "Processing file c.dat", {protocolText}));
    const Outputs got = collect(w, r);
    EXPECT_EQ(got.statistics, ref.statistics);
    EXPECT_EQ(got.results, ref.results);
    EXPECT_EQ(w.read("in/a.dat"), SERIES_A);
    EXPECT_EQ(w.read("in/b.dat"), SERIES_B);
    EXPECT_EQ(w.read("in/c.dat"), SERIES_C);
    // Nothing written anywhere else.
    WorkDir fresh;
    prepare(fresh);
    std::set<std::string> files = filesUnder(fresh.path());
    files.insert({"Protocol.txt", "out/Statistics.csv", "out/Res_a.dat", "out/Res_c.dat"});
    EXPECT_EQ(filesUnder(w.path()), files);
  };
  return c;
}

// The run's outputs are those of the standard run of a.dat, b.dat and c.dat,
// byte for byte, whatever `alter` changed in the inputs.
FaultCase same(const char* name, const Prepare& alter) {
  FaultCase c;
  c.name = name;
  c.prepare = also(standard("a.dat\nb.dat\nc.dat\n"), alter);
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    const Outputs ref = reference(standard("a.dat\nb.dat\nc.dat\n"));
    expectCleanEnd(r);
    EXPECT_EQ(r.out, ref.run.out);
    const Outputs got = collect(w, r);
    EXPECT_EQ(got.protocol, ref.protocol);
    EXPECT_EQ(got.statistics, ref.statistics);
    EXPECT_EQ(got.results, ref.results);
  };
  return c;
}

struct Entry {
  std::string line;   // as in files.dat
  std::string shown;  // the name in messages and in the file names
  std::string field;  // the name field of its statistics row
};

// Each entry names a copy of series a and is treated as such under its name.
FaultCase treated(const char* name, const std::vector<Entry>& entries) {
  FaultCase c;
  c.name = name;
  std::string list;
  for (const auto& e : entries) list += e.line + "\n";
  c.prepare = also(standard(list), [entries](const WorkDir& w) {
    for (const auto& e : entries) w.write("in/" + e.shown, SERIES_A);
  });
  c.check = [entries](const WorkDir& w, const childkit::Result& r) {
    const Outputs ref = reference(standard("a.dat\n"));
    expectCleanEnd(r);
    std::string console, statistics = testkit::HEADER_SEASONAL + "\n";
    std::vector<std::string> protocol = {"", testkit::CONFIG_OK, testkit::FILES_OK};
    std::map<std::string, std::string> results;
    for (const auto& e : entries) {
      console += " Processing " + e.shown + "\n";
      protocol.push_back("Processing file " + e.shown);
      protocol.push_back("File " + e.shown + " successfully processed");
      statistics += e.field + rowValues(ref.statistics, 1) + "\n";
      results["Res_" + e.shown] = ref.results.at("Res_a.dat");
    }
    protocol.push_back("Done");
    EXPECT_EQ(r.out, console);
    const Outputs got = collect(w, r);
    EXPECT_EQ(got.protocol, protocol);
    EXPECT_EQ(got.statistics, statistics);
    EXPECT_EQ(got.results, results);
  };
  return c;
}

// The run stops while config.dat is read.
FaultCase configStop(const char* name, const Prepare& alter) {
  FaultCase c;
  c.name = name;
  c.prepare = also(standard("a.dat\n"), alter);
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, " Stop: error in the file config.dat\n");
    EXPECT_EQ(w.lines("Protocol.txt"), (std::vector<std::string>{"", "Stop: error in the file config.dat"}));
    EXPECT_FALSE(w.exists("out/Statistics.csv"));
  };
  return c;
}

// config.dat cannot be read: one line on standard error.
FaultCase configError(const char* name, const Prepare& alter, const std::string& message) {
  FaultCase c;
  c.name = name;
  c.prepare = also(standard("a.dat\n"), alter);
  c.options.deadline = std::chrono::seconds(20);
  c.options.addressSpaceLimit = rlim_t(1) << 30;
  c.check = [message](const WorkDir& w, const childkit::Result& r) {
    expectIoError(r, "config.dat: " + message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(w.lines("Protocol.txt"), std::vector<std::string>{""});
    EXPECT_FALSE(w.exists("out/Statistics.csv"));
  };
  return c;
}

// Standard output cannot be written: the first console line ends the run.
FaultCase consoleFault(const char* name, childkit::Output out, int error) {
  FaultCase c;
  c.name = name;
  c.prepare = standard("a.dat\nb.dat\n");
  c.options.out = out;
  c.check = [error](const WorkDir& w, const childkit::Result& r) {
    const Outputs ref = reference(standard("a.dat\nb.dat\n"));
    expectIoError(r, std::string("standard output: write error: ") + std::strerror(error));
    const auto protocol = w.lines("Protocol.txt");
    ASSERT_LE(protocol.size(), ref.protocol.size() - 1);
    EXPECT_EQ(protocol, std::vector<std::string>(ref.protocol.begin(), ref.protocol.begin() + protocol.size()));
  };
  return c;
}

// ---- the cases ---------------------------------------------------------

void link(const WorkDir& w, const std::string& rel, const char* target) {
  ASSERT_EQ(symlink(target, (w.path() / rel).c_str()), 0) << std::strerror(errno);
}

std::string seriesName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "s%04d.dat", i);
  return buf;
}

// Ten monthly series, about 11 KB of result file each.
Prepare tenSeries() {
  return [](const WorkDir& w) {
    w.write("config.dat", CONFIG);
    std::string list;
    for (int i = 1; i <= 10; ++i) {
      list += seriesName(i) + "\n";
      w.write("in/" + seriesName(i),
              testkit::monthlySeries({.years = 10, .level = 40.0 + i, .rate = 0.01 * i, .relativeSwing = 0.2}));
    }
    w.write("files.dat", list);
    w.mkdir("out");
  };
}

// The disk fills while result files are written: the series whose result
// files are complete have their rows, each whole; the error names the file
// whose write failed.
FaultCase diskFull() {
  FaultCase c;
  c.name = "disk_full";
  c.prepare = tenSeries();
  c.smallDisk = true;
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    const Outputs ref = reference(tenSeries());
    std::size_t complete = 0;
    while (complete < 10 && w.read("out/Res_" + seriesName(complete + 1)) == ref.results.at("Res_" + seriesName(complete + 1)))
      ++complete;
    ASSERT_GE(complete, 1u);
    ASSERT_LT(complete, 10u) << "the disk did not fill";
    const std::string stats = w.read("out/Statistics.csv");
    const auto lines = testkit::splitLines(stats);
    ASSERT_FALSE(lines.empty()) << "Statistics.csv is empty";
    const std::size_t rows = lines.size() - 1;  // without the header
    EXPECT_TRUE(rows == complete || rows + 1 == complete) << rows << " rows, " << complete << " result files";
    EXPECT_EQ(stats, firstLines(ref.statistics, rows + 1));
    const std::string failed = rows == complete ? "out/Res_" + seriesName(complete + 1) : "out/Statistics.csv";
    expectIoError(r, failed + ": write error: " + std::strerror(ENOSPC));
    const auto protocol = w.lines("Protocol.txt");
    if (rows > 0) {
      EXPECT_TRUE(testkit::contains(protocol, "File " + seriesName(rows) + " successfully processed"));
    }
    EXPECT_FALSE(testkit::contains(protocol, "File " + seriesName(rows + 1) + " successfully processed"));
    EXPECT_FALSE(w.exists("out/Res_" + seriesName(complete + 2)));
  };
  return c;
}

Prepare sizeLimitRun() {
  return also(standard("a.dat\nb.dat\nd.dat\nc.dat\n"), [](const WorkDir& w) {
    w.write("in/d.dat", testkit::monthlySeries({.years = 40, .level = 60, .rate = 0.01, .relativeSwing = 0.2}));
  });
}

// A size limit of 20000 bytes: the result file of the 40-year series d.dat
// (about 43 KB) goes beyond it. The program is not killed; the write that
// failed is reported.
FaultCase sizeLimit() {
  FaultCase c;
  c.name = "file_size_limit";
  c.prepare = sizeLimitRun();
  c.options.fileSizeLimit = 20000;
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    const Outputs ref = reference(sizeLimitRun());
    expectIoError(r, std::string("out/Res_d.dat: write error: ") + std::strerror(EFBIG));
    EXPECT_EQ(w.read("out/Statistics.csv"), firstLines(ref.statistics, 3));
    EXPECT_EQ(w.lines("Protocol.txt"), upTo(ref.protocol, "Processing file d.dat"));
    EXPECT_EQ(w.read("out/Res_a.dat"), ref.results.at("Res_a.dat"));
    EXPECT_EQ(w.read("out/Res_b.dat"), ref.results.at("Res_b.dat"));
    EXPECT_FALSE(w.exists("out/Res_c.dat"));
  };
  return c;
}

constexpr int KILL_SERIES = 1000;
constexpr int KILL_AFTER = 300;

Prepare thousandSeries() {
  return [](const WorkDir& w) {
    w.write("config.dat", CONFIG);
    w.write("in/s.dat", SERIES_A);
    std::string list;
    for (int i = 1; i <= KILL_SERIES; ++i) {
      list += seriesName(i) + "\n";
      link(w, "in/" + seriesName(i), "s.dat");
    }
    w.write("files.dat", list);
    w.mkdir("out");
  };
}

// On disk, the complete lines of a file are the first lines of `expected`,
// and a last line without its line feed is the start of the next one.
// Returns the count of complete lines.
std::size_t expectWholeLines(const std::string& text, const std::vector<std::string>& expected, const char* file) {
  const auto lines = testkit::splitLines(text);
  const bool cut = !text.empty() && text.back() != '\n';
  const std::size_t complete = lines.size() - (cut ? 1 : 0);
  EXPECT_LE(complete, expected.size()) << file;
  for (std::size_t i = 0; i < complete && i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << file;
  if (cut && complete < expected.size()) {
    EXPECT_EQ(expected[complete].rfind(lines.back(), 0), 0u) << file;
  }
  return complete;
}

// SIGKILL once 300 result files exist: the protocol and the table keep every
// line written before, each whole, and lag the result files by at most the
// series being written.
FaultCase killed() {
  FaultCase c;
  c.name = "sigkill_in_1000_series";
  c.prepare = thousandSeries();
  c.options.killWhen = [](const fs::path& dir) { return fs::exists(dir / "out" / ("Res_" + seriesName(KILL_AFTER))); };
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    ASSERT_TRUE(r.killed) << "the run ended before the kill: " << r.status;
    const Outputs one = reference([](const WorkDir& v) {
      v.write("config.dat", CONFIG);
      v.write("in/s0001.dat", SERIES_A);
      v.write("files.dat", "s0001.dat\n");
      v.mkdir("out");
    });
    std::vector<std::string> protocol = {"", testkit::CONFIG_OK, testkit::FILES_OK};
    std::vector<std::string> rows = {testkit::HEADER_SEASONAL};
    for (int i = 1; i <= KILL_SERIES; ++i) {
      protocol.push_back("Processing file " + seriesName(i));
      protocol.push_back("File " + seriesName(i) + " successfully processed");
      rows.push_back(seriesName(i) + rowValues(one.statistics, 1));
    }
    int results = 0;
    while (results < KILL_SERIES && w.exists("out/Res_" + seriesName(results + 1))) ++results;
    ASSERT_GE(results, KILL_AFTER);
    for (int i = 1; i < results; ++i)
      ASSERT_EQ(w.read("out/Res_" + seriesName(i)), one.results.at("Res_s0001.dat")) << seriesName(i);
    const std::size_t protocolLines = expectWholeLines(w.read("Protocol.txt"), protocol, "Protocol.txt");
    const std::size_t tableLines = expectWholeLines(w.read("out/Statistics.csv"), rows, "Statistics.csv");
    // Whole series in the protocol: its success line is its last.
    const int treated = protocolLines < 3 ? 0 : static_cast<int>(protocolLines - 3) / 2;
    EXPECT_GE(treated + 1, results) << "protocol behind the result files";
    const int tableRows = static_cast<int>(tableLines) - 1;  // without the header
    EXPECT_GE(tableRows + 1, results) << "statistics behind the result files";
  };
  return c;
}

// A Unix socket bound at a path, then left without its listener.
void makeSocket(const WorkDir& w, const std::string& rel) {
  const std::string p = (w.path() / rel).string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(p.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  close(fd);
}

FaultCase cannotRead(const char* name, const std::string& entry, const Prepare& make) {
  return skipped(name, entry, make, entry, "Cannot read file " + entry + ". Skipping",
                 "Cannot read file: " + entry + ". Skipping");
}

FaultCase invalidName(const char* name, const std::string& entry, const Prepare& make = [](const WorkDir&) {}) {
  return skipped(name, entry, make, entry, "Invalid name " + entry + ". Skipping",
                 "Invalid name: " + entry + ". Skipping");
}

// Devices named through an absolute input prefix.
FaultCase devicesByPrefix() {
  FaultCase c;
  c.name = "devices_by_absolute_prefix";
  c.prepare = [](const WorkDir& w) {
    w.write("config.dat", "/dev/\nout/\n1900 2100\nmonthly\n1\n0\n0 0.1\n1\n1.0\n1\n");
    w.write("files.dat", "zero\nurandom\n");
    w.mkdir("out");
  };
  c.options.deadline = std::chrono::seconds(20);
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    expectCleanEnd(r);
    EXPECT_EQ(r.out,
              " Processing zero\n Cannot read file zero. Skipping\n Processing urandom\n Cannot read file urandom. Skipping\n");
    EXPECT_EQ(w.lines("Protocol.txt"), (std::vector<std::string>{"", testkit::CONFIG_OK, testkit::FILES_OK,
                                                                 "Cannot read file: zero. Skipping",
                                                                 "Cannot read file: urandom. Skipping", "Done"}));
    EXPECT_EQ(w.read("out/Statistics.csv"), testkit::HEADER_SEASONAL + "\n");
  };
  return c;
}

const std::string BOM = "\xEF\xBB\xBF";
const std::string NAME80 = std::string(76, 'n') + ".dat";

std::string configWithLine(int line, const std::string& text) {
  auto lines = testkit::splitLines(CONFIG);
  lines.at(line - 1) = text;
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Monthly values below zero: the fitted amplitude is dropped, the main
// component is 0 and seasonal / main is nowhere a number.
FaultCase negativeSeries() {
  FaultCase c;
  c.name = "negative_series_seasonal_nan";
  c.prepare = [](const WorkDir& w) {
    w.write("config.dat", CONFIG);
    w.write("files.dat", "neg.dat\n");
    std::string s;
    for (int m = 1; m <= 120; ++m) s += std::to_string(1990 + (m - 1) / 12) + " " + std::to_string((m - 1) % 12 + 1) + " " + std::to_string(-50 + 0.5 * std::sin(m)) + "\n";
    w.write("in/neg.dat", s);
    w.mkdir("out");
  };
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    expectCleanEnd(r);
    EXPECT_EQ(w.lines("out/Statistics.csv"),
              (std::vector<std::string>{testkit::HEADER_SEASONAL,
                                        "neg.dat,  0.000000E+00,  0.000000E+00,  0.000000E+00,  0.000000E+00,"
                                        "           NaN,           NaN,      Infinity"}));
  };
  return c;
}

// January values only: the yearly harmonic has one phase at every point, so
// the data do not determine its coefficients. The run goes on with its
// results and says so on standard error, in one line.
FaultCase undeterminedFit() {
  FaultCase c;
  c.name = "one_value_a_year_warns";
  c.prepare = [](const WorkDir& w) {
    w.write("config.dat", CONFIG);
    w.write("files.dat", "jan.dat\n");
    std::string s;
    for (int y = 1990; y < 2010; ++y)
      s += std::to_string(y) + " 1 " + std::to_string(50 * std::exp(-0.03 * (y - 1990))) + "\n";
    w.write("in/jan.dat", s);
    w.mkdir("out");
  };
  c.check = [](const WorkDir& w, const childkit::Result& r) {
    expectCleanEnd(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("reduvav: warning: jan.dat: the fit's linear system is ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("its coefficients are not determined by the data\n"), std::string::npos) << r.err;
    EXPECT_EQ(w.lines("out/Statistics.csv").size(), 2u);
  };
  return c;
}

// A second run on the outputs of a running one, from its directory or from
// another one through the same output folder, stops at once with status 2,
// naming the first and touching nothing; once the first is killed, its lock
// is gone and a new run goes through.
FaultCase secondRun() {
  struct Seen {
    childkit::Result sameDirectory, sameOutput;
    std::string protocolBefore, protocolAfter, otherProtocol;
  };
  auto seen = std::make_shared<Seen>();
  auto other = std::make_shared<WorkDir>();
  FaultCase c;
  c.name = "second_run_on_the_same_outputs";
  c.prepare = thousandSeries();
  c.options.killWhen = [seen, other](const fs::path& dir) {
    if (!fs::exists(dir / "out" / ("Res_" + seriesName(KILL_AFTER)))) return false;
    other->write("config.dat", configWithLine(2, (dir / "out").string() + "/"));
    other->write("files.dat", "a.dat\n");
    other->write("Protocol.txt", "earlier\n");
    seen->protocolBefore = childkit::slurp(dir / "Protocol.txt");
    // Through a link, so that its console files are not the first run's.
    fs::create_directory_symlink(dir, other->path() / "first");
    seen->sameDirectory = childkit::run(REDUVAV_BINARY, other->path() / "first", {});
    seen->sameOutput = childkit::run(REDUVAV_BINARY, other->path(), {});
    seen->protocolAfter = childkit::slurp(dir / "Protocol.txt");
    seen->otherProtocol = other->read("Protocol.txt");
    return true;
  };
  c.check = [seen, other](const WorkDir& w, const childkit::Result& r) {
    ASSERT_TRUE(r.killed) << "the run ended before the kill: " << r.status;
    const auto expectRefused = [](const childkit::Result& second, const std::string& file) {
      EXPECT_TRUE(second.exited && second.status == 2) << second.status << " " << second.err;
      const std::string start = "reduvav: " + file + ": in use by another run (process ";
      EXPECT_EQ(second.err.substr(0, start.size()), start) << second.err;
      EXPECT_EQ(second.err.back(), '\n');
      EXPECT_EQ(second.err.find('\n'), second.err.size() - 1) << second.err;
    };
    expectRefused(seen->sameDirectory, "Protocol.txt");
    EXPECT_TRUE(seen->sameDirectory.out.empty());
    // The first run's protocol only grew: nothing of the second went into it.
    EXPECT_EQ(seen->protocolAfter.substr(0, seen->protocolBefore.size()), seen->protocolBefore);
    EXPECT_EQ(seen->protocolAfter.find("earlier"), std::string::npos);
    expectRefused(seen->sameOutput, (w.path() / "out/Statistics.csv").string());
    EXPECT_EQ(seen->otherProtocol, "\n" + testkit::CONFIG_OK + "\n" + testkit::FILES_OK + "\n");
    const childkit::Result after = childkit::run(REDUVAV_BINARY, w.path(), {});
    EXPECT_TRUE(after.exited && after.status == 0) << after.err;
    EXPECT_EQ(w.lines("Protocol.txt").back(), "Done");
  };
  c.options.deadline = std::chrono::seconds(60);
  return c;
}

std::string dirs(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += "./";
  return s;
}

std::vector<FaultCase> faultCases() {
  auto dirsIn = [](std::vector<std::string> d) {
    return [d](const WorkDir& w) {
      for (const auto& x : d) w.mkdir(x);
    };
  };
  const std::string mib(1 << 20, ' ');
  return {
      diskFull(),
      sizeLimit(),
      killed(),
      secondRun(),
      // Names that step out of their folder.
      invalidName("dotdot_back_into_the_input", "sub/../../in/b.dat", dirsIn({"in/sub", "out/Res_sub"})),
      invalidName(
          "dotdot_onto_the_table", "sub/../Statistics.csv",
          also(dirsIn({"in/sub", "out/Res_sub"}), [](const WorkDir& w) { w.write("in/Statistics.csv", SERIES_B); })),
      invalidName("dotdot_first", "../in/b.dat", dirsIn({"out/Res_.."})),
      invalidName("dotdot_alone", ".."),
      invalidName("dotdot_last", "sub/..", dirsIn({"in/sub"})),
      treated("dots_within_a_name_stay", {{"..b.dat", "..b.dat", "..b.dat"}, {"b..dat", "b..dat", "b..dat"}}),
      // Files that are no regular file or folder.
      cannotRead("fifo", "f.dat",
                 [](const WorkDir& w) { ASSERT_EQ(mkfifo((w.path() / "in/f.dat").c_str(), 0644), 0); }),
      cannotRead("dev_zero_by_link", "z.dat", [](const WorkDir& w) { link(w, "in/z.dat", "/dev/zero"); }),
      cannotRead("dev_urandom_by_link", "u.dat", [](const WorkDir& w) { link(w, "in/u.dat", "/dev/urandom"); }),
      cannotRead("dev_null_by_link", "n.dat", [](const WorkDir& w) { link(w, "in/n.dat", "/dev/null"); }),
      cannotRead("socket", "k.dat", [](const WorkDir& w) { makeSocket(w, "in/k.dat"); }),
      devicesByPrefix(),
      // config.dat without an end to its line.
      configError(
          "config_is_dev_zero",
          [](const WorkDir& w) {
            std::filesystem::remove(w.path() / "config.dat");
            link(w, "config.dat", "/dev/zero");
          },
          "line 1: cannot read the input directory prefix (line longer than 4 MiB)"),
      configError(
          "config_line_of_5_mib",
          [mib](const WorkDir& w) {
            std::string big;
            for (int k = 0; k < 5; ++k) big += mib;
            w.write("config.dat", configWithLine(5, "1" + big + "x"));
          },
          "line 5: cannot read the number of exponential components (line longer than 4 MiB)"),
      same("config_line_of_3_mib",
           [mib](const WorkDir& w) { w.write("config.dat", configWithLine(5, "1" + mib + mib + mib + "x")); }),
      // Byte-order marks and CRLF line ends.
      same("bom_in_config", [](const WorkDir& w) { w.write("config.dat", BOM + CONFIG); }),
      same("bom_in_file_list", [](const WorkDir& w) { w.write("files.dat", BOM + "a.dat\nb.dat\nc.dat\n"); }),
      same("bom_in_series", [](const WorkDir& w) { w.write("in/a.dat", BOM + SERIES_A); }),
      same("crlf_file_list", [](const WorkDir& w) { w.write("files.dat", "a.dat\r\nb.dat\r\nc.dat\r\n"); }),
      same("crlf_after_blanks", [](const WorkDir& w) { w.write("files.dat", "a.dat  \r\nb.dat\r\nc.dat \r\n"); }),
      // Names and prefixes that do not fit.
      skipped(
          "name_of_81_characters", NAME80 + "x", [](const WorkDir& w) { w.write("in/" + NAME80, SERIES_B); }, NAME80,
          "Too long name " + NAME80 + ". Skipping", "Too long name: " + NAME80 + ". Skipping"),
      treated("name_of_80_characters",
              {{NAME80 + "   \r", NAME80, NAME80}, {"a.dat" + std::string(100, ' '), "a.dat", "a.dat"}}),
      configStop("input_prefix_of_257",
                 [](const WorkDir& w) { w.write("config.dat", configWithLine(1, dirs(127) + "in/")); }),
      configStop("output_prefix_of_257",
                 [](const WorkDir& w) { w.write("config.dat", configWithLine(2, dirs(126) + "/out/")); }),
      same("prefixes_of_256",
           [](const WorkDir& w) {
             w.write("config.dat", configWithLine(2, dirs(126) + "out/").replace(0, 3, dirs(126) + "/in/"));
           }),
      // Names that need CSV quoting; the others stay as they are.
      treated("csv_quoting", {{"x,y.dat", "x,y.dat", "\"x,y.dat\""},
                              {"q\"t.dat", "q\"t.dat", "\"q\"\"t.dat\""},
                              {"l\rm.dat", "l\rm.dat", "\"l\rm.dat\""},
                              {" p;q'.dat", " p;q'.dat", " p;q'.dat"}}),
      negativeSeries(),
      undeterminedFit(),
      consoleFault("stdout_on_dev_full", childkit::Output::DevFull, ENOSPC),
      consoleFault("stdout_closed", childkit::Output::Closed, EBADF),
  };
}

// A file system of 64 KiB mounted over a folder for the life of the object.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& dir) : dir_(dir) {
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, EndsAsItMustAndKeepsWhatWasWritten) {
  const FaultCase& c = GetParam();
  WorkDir w;
  c.prepare(w);
  if (HasFatalFailure()) return;
  std::optional<SmallDisk> disk;
  if (c.smallDisk) {
    disk.emplace(w.path() / "out");
    if (!disk->mounted()) GTEST_SKIP() << "cannot mount a small file system: " << disk->error();
  }
  const childkit::Result r = childkit::run(REDUVAV_BINARY, w.path(), c.options);
  ASSERT_FALSE(r.timedOut) << "the program did not end in time";
  c.check(w, r);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
