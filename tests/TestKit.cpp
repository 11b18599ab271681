/*
 * Gives each test a throwaway directory, runs the batch there in-process or as a child process,
 * and reads its files back as text. The constructor makes the directory and the destructor deletes
 * it, so results must be read while the WorkDir lives. Console and error text are captured per
 * run, while the state is kept in one object that the plain run() and call() overwrite. The free
 * functions build deterministic input series and split or filter output for comparison.
 */
#include "TestKit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

#include "run/Reduvav.h"

namespace testkit {

namespace fs = std::filesystem;

WorkDir::WorkDir() {
  std::random_device rd;
  // create_directory returns false for a name already taken, so another random name is tried and
  // two live fixtures never share a directory.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("reduvav-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) {
      dir_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

WorkDir::~WorkDir() {
  // The error code overloads keep a failed cleanup from throwing out of the destructor. Owner
  // rights are added back first, since a directory without them could not be emptied.
  std::error_code ec;
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
}

void WorkDir::write(const std::string& rel, const std::string& content) const {
  fs::path p = dir_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

void WorkDir::mkdir(const std::string& rel) const { fs::create_directories(dir_ / rel); }

bool WorkDir::exists(const std::string& rel) const { return fs::exists(dir_ / rel); }

std::string WorkDir::read(const std::string& rel) const {
  std::ifstream in(dir_ / rel, std::ios::binary);
  // A missing file yields a marker text instead of an empty string, so a comparison tells it apart
  // from an empty file.
  if (!in) return "<missing " + rel + ">";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> WorkDir::lines(const std::string& rel) const { return splitLines(read(rel)); }

RunResult WorkDir::run() const {
  std::ostringstream con, err;
  RunResult r;
  REDUVAV::RunOptions options;
  options.directory = dir_.string();
  auto kept = std::make_unique<REDUVAV::RunState>();
  r.status = REDUVAV::run(options, con, err, *kept);
  *state_ = State{};
  // The parts are copied into the existing State object, so references obtained earlier from
  // state() stay valid but see the new run.
  state_->config = kept->config;
  state_->files = kept->files;
  state_->series = kept->series;
  state_->search = kept->search;
  r.console = con.str();
  r.errors = err.str();
  return r;
}

// Leaves state_ untouched: after this overload, state() still shows the last plain run() or
// call().
RunResult WorkDir::run(REDUVAV::RunOptions options) const {
  std::ostringstream con, err;
  RunResult r;
  options.directory = dir_.string();
  r.status = REDUVAV::run(options, con, err);
  r.console = con.str();
  r.errors = err.str();
  return r;
}

CallResult WorkDir::call(const std::function<void(INPOUTP::RunContext&, State&)>& body) const {
  std::ostringstream con, err;
  *state_ = State{};
  INPOUTP::RunContext run(dir_.string(), con, err);
  CallResult r;
  run.protocolTable.adopt("Protocol.txt", std::fopen((dir_ / "Protocol.txt").c_str(), "wb"));
  // Only RunEnd is turned into a status; any other exception leaves call() and reaches the test.
  try {
    body(run, *state_);
    r.returned = true;
  } catch (const INPOUTP::RunEnd& end) {
    r.status = end.status;
  }
  run.protocolTable.close();
  r.console = con.str();
  r.errors = err.str();
  return r;
}

void WorkDir::setUp(const Config& config, const std::vector<std::string>& entries) const {
  write("config.dat", config.text());
  std::string list;
  for (const auto& e : entries) list += e + "\n";
  write("files.dat", list);
  mkdir("in");
  mkdir("out");
}

std::string monthlySeries(const MonthlySeries& form) {
  std::uint32_t state = form.seed;
  auto draw = [&] {
    // Unsigned arithmetic wraps at 32 bits, which makes the sequence the same everywhere. The top
    // 24 bits are scaled to [0, 1) and centred: seed 1 gives state 1015568748, then 3967065 /
    // 16777216 - 0.5, about -0.2635.
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5;
  };
  std::string text;
  char line[96];
  for (int y = 0; y < form.years; ++y)
    for (int m = 1; m <= 12; ++m) {
      // Months count from 1, so the first January is at 1/12 and the first December at 1.0.
      const double t = y + m / 12.0;
      const double yearly = std::cos(2 * std::numbers::pi * t);
      const double v = form.level * std::exp(-form.rate * t) * (1 + form.relativeSwing * yearly) + form.swing * yearly +
                       form.noise * draw();
      std::snprintf(line, sizeof line, "%d %2d %.6f\n", form.first + y, m, v);
      text += line;
    }
  return text;
}

std::string shellQuoted(const std::string& text) {
  std::string q(1, '\'');
  for (char c : text) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

RunResult WorkDir::runProgram(const std::vector<std::string>& args, const std::string& env) const {
  const std::string out = (dir_ / ".stdout").string(), err = (dir_ / ".stderr").string();
  // env stays unquoted, because the shell would not take a quoted word as a variable assignment.
  std::string cmd = "cd " + shellQuoted(dir_.string()) + " && " + env + (env.empty() ? "" : " ") + shellQuoted(REDUVAV_BINARY);
  for (const auto& a : args) {
    cmd += ' ';
    cmd += shellQuoted(a);
  }
  cmd += " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
  int rc = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.console = read(".stdout");
  r.errors = read(".stderr");
  // The capture files lie in the working directory and are removed so that a later listing of it
  // shows only the program's own files.
  fs::remove(out);
  fs::remove(err);
  return r;
}

std::vector<std::string> csvFields(const std::string& row) {
  std::vector<std::string> f;
  std::stringstream in(row);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  return f;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Text after the last line feed still counts as a line, while empty lines inside are kept:
  // "a\n\nb" gives "a", "" and "b".
  if (!cur.empty()) v.push_back(cur);
  return v;
}

std::string Config::text() const {
  std::string s = indir + "\n" + outdir + "\n" + years + "\n" + resol + "\n" + nexp + "\n" + npow + "\n";
  for (const auto& r : ranges) s += r + "\n";
  if (harmonics) s += nhc + "\n" + periods + "\n" + nharm + "\n";
  return s;
}

std::string withoutWarnings(const std::string& errors) {
  std::string kept;
  // rfind with position 0 matches only at the start of the line. Each kept line is given a line
  // feed, even if the last one had none.
  for (const auto& line : splitLines(errors))
    if (line.rfind("reduvav: warning: ", 0) != 0) kept += line + "\n";
  return kept;
}

std::string decayingStation(double rate) {
  std::string s;
  char line[64];
  for (int y = 1991; y <= 2010; ++y)
    for (int m = 1; m <= 12; ++m) {
      // Runs from 1/12 to 20 over the 240 months; at rate 0, December 1991 has t = 1 and the value
      // 55.0000.
      const double t = (y - 1991) + m / 12.0;
      std::snprintf(line, sizeof line, "%d %d %.4f\n", y, m,
                    50 * std::exp(-rate * t) * (1 + 0.1 * std::cos(6.283185307 * t)));
      s += line;
    }
  return s;
}

}  // namespace testkit
