#include "Charts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Escape.h"

extern char** environ;

namespace REPORT {

namespace fs = std::filesystem;

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; a day
// past the end of its month runs on into the next month.
long long daysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool gregorianLeap(long long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The chart's x of a step: the middle of its day, month or year, in days.
double stepX(const Step& s, Resol r) {
  switch (r) {
    case Resol::Daily: return static_cast<double>(daysFromCivil(s.year, s.month, s.day)) + 0.5;
    case Resol::Monthly: {
      const double start = static_cast<double>(daysFromCivil(s.year, s.month, 1));
      const int m = s.month == 12 ? 1 : s.month + 1;
      const double end = static_cast<double>(daysFromCivil(s.year + (s.month == 12), m, 1));
      return 0.5 * (start + end);
    }
    default: return static_cast<double>(daysFromCivil(s.year, 1, 1)) + (gregorianLeap(s.year) ? 183.0 : 182.5);
  }
}

// Start of the step after `s`: the right end of the chart's calendar.
double stepEnd(const Step& s, Resol r) {
  switch (r) {
    case Resol::Daily: return static_cast<double>(daysFromCivil(s.year, s.month, s.day) + 1);
    case Resol::Monthly:
      return static_cast<double>(daysFromCivil(s.year + (s.month == 12), s.month == 12 ? 1 : s.month + 1, 1));
    default: return static_cast<double>(daysFromCivil(s.year + 1, 1, 1));
  }
}

std::string numberText(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Tick marks on calendar boundaries: years for periods of three years or
// more, months otherwise; at most about a dozen labels.
std::string xtics(long long firstYear, double x0, double x1, bool labels) {
  std::string out = "set xtics (";
  bool first = true;
  auto add = [&](double x, const std::string& label) {
    if (x < x0 || x > x1) return;
    if (!first) out += ", ";
    out += labels ? gnuplotString(label) : std::string("''");
    out += ' ';
    out += numberText(x);
    first = false;
  };
  const double years = (x1 - x0) / 365.2425;
  if (years >= 3) {
    long long step = 1;
    for (long long base = 1;; base *= 10) {
      if (years / base <= 12) { step = base; break; }
      if (years / (2 * base) <= 12) { step = 2 * base; break; }
      if (years / (5 * base) <= 12) { step = 5 * base; break; }
    }
    const long long lastYear = firstYear + static_cast<long long>(years) + 1;
    for (long long y = firstYear; y <= lastYear; ++y)
      if (y % step == 0 || step == 1) add(static_cast<double>(daysFromCivil(y, 1, 1)), std::to_string(y));
  } else {
    const double months = years * 12;
    const int step = months <= 12 ? 1 : months <= 24 ? 2 : 3;
    const long long lastYear = firstYear + 3;
    bool labelled = false;
    for (long long y = firstYear; y <= lastYear; ++y)
      for (int m = 1; m <= 12; m += step) {
        const double x = static_cast<double>(daysFromCivil(y, m, 1));
        if (x < x0 || x > x1) continue;
        add(x, m == 1 || !labelled ? std::string(MONTHS[m - 1]) + " " + std::to_string(y) : MONTHS[m - 1]);
        labelled = true;
      }
  }
  out += ")\n";
  return out;
}

void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += '?';
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A round tick step that gives about four intervals over `range`.
double niceStep(double range) {
  const double raw = range / 4;
  const double base = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * base >= raw) return m * base;
  return 10 * base;
}

constexpr const char* POINT_COLOUR = "#303030";
constexpr const char* MAIN_COLOUR = "#0072b2";
constexpr const char* TREND_COLOUR = "#e69f00";
constexpr const char* RESIDUE_COLOUR = "#c0392b";

}  // namespace

std::string chartFileName(int position) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "chart-%04d.svg", position);
  return buf;
}

bool prepareChart(const fs::path& reportDir, int position, std::string_view name, const ResultFile& result,
                  Resol resol, ChartJob& job, std::string& problem) {
  if (resol == Resol::Unknown) {
    problem = "the resolution is unknown";
    return false;
  }
  if (result.steps.empty()) {
    problem = "the result file has no rows to draw";
    return false;
  }
  char dataName[32];
  std::snprintf(dataName, sizeof dataName, "%04d.dat", position);
  const std::string dataRel = std::string(CHART_DATA_DIR) + "/" + dataName;

  // Columns: x, value, main component, trend, residue; '?' where none.
  std::string data;
  data.reserve(result.steps.size() * 64);
  int values = 0, mains = 0, trends = 0, residues = 0;
  double resLo = 0, resHi = 0;
  for (const Step& s : result.steps) {
    appendNumber(data, stepX(s, resol));
    data += ' ';
    appendNumber(data, s.hasValue ? s.value : NAN);
    data += ' ';
    appendNumber(data, s.main);
    data += ' ';
    appendNumber(data, s.trend);
    data += ' ';
    appendNumber(data, s.hasValue ? s.residue : NAN);
    data += '\n';
    values += s.hasValue && std::isfinite(s.value);
    mains += std::isfinite(s.main);
    trends += std::isfinite(s.trend);
    if (s.hasValue && std::isfinite(s.residue)) {
      ++residues;
      resLo = std::min(resLo, s.residue);
      resHi = std::max(resHi, s.residue);
    }
  }
  if (values + mains + trends == 0) {
    problem = "the result file holds no finite number to draw";
    return false;
  }
  {
    std::ofstream out(reportDir / dataRel, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out.flush()) {
      problem = "the chart's data file cannot be written: " + std::string(std::strerror(errno));
      return false;
    }
  }

  const double x0 = static_cast<double>(daysFromCivil(result.steps.front().year, 1, 1));
  const double x1 = stepEnd(result.steps.back(), resol);
  const std::string file = "'" + dataRel + "'";
  std::ostringstream c;
  c << "reset\n"
    << "set datafile missing '?'\n"
    << "set output '" << chartFileName(position) << "'\n"
    << "set multiplot\n"
    << "set label 1 " << gnuplotString(name.empty() ? std::string_view("(empty name)") : name)
    << " at screen 0.5,0.955 center font ',14'\n"
    << "set key at screen 0.5,0.915 center top horizontal samplen 2 spacing 1 width 2\n"
    << "set grid xtics ytics lc rgb '#dddddd' lt 1\n"
    << "set lmargin at screen 0.1\nset rmargin at screen 0.97\n"
    << "set tmargin at screen 0.85\nset bmargin at screen 0.38\n"
    << "set xrange [" << numberText(x0) << ":" << numberText(x1) << "]\n"
    << xtics(result.steps.front().year, x0, x1, false) << "set ylabel 'Value'\n";

  // The measured values come first and alone in their plot, untitled, so
  // that the chart's first plot group holds exactly one marker per value;
  // their key entry is drawn by an empty plot at the end.
  std::string plots;
  auto clause = [&](const std::string& text) {
    if (!plots.empty()) plots += ", ";
    plots += text;
  };
  // Dense series get smaller markers, so that the lines stay visible.
  const double pointSize = std::clamp(0.45 * std::sqrt(400.0 / std::max(values, 1)), 0.15, 0.45);
  if (values > 0)
    clause(file + " using 1:2 with points pt 7 ps " + numberText(std::round(pointSize * 100) / 100) + " lc rgb '" +
           POINT_COLOUR + "' notitle");
  const bool annual = resol == Resol::Annual;
  if (mains > 0 && !annual)
    clause(file + " using 1:3 with lines lw 2 lc rgb '" + MAIN_COLOUR + "' title 'Main component'");
  if (trends > 0)
    clause(file + " using 1:4 with lines lw 1.5 lc rgb '" + (annual ? MAIN_COLOUR : TREND_COLOUR) + "' title '" +
           (annual ? "Trend (the main component)" : "Trend (main + seasonal)") + "'");
  if (values > 0) clause(std::string("NaN with points pt 7 ps 0.8 lc rgb '") + POINT_COLOUR + "' title 'Measured value'");
  c << "plot " << plots << "\n";

  c << "unset label 1\nunset key\n"
    << "set tmargin at screen 0.3\nset bmargin at screen 0.08\n"
    << xtics(result.steps.front().year, x0, x1, true) << "set ylabel 'Residue'\n";
  // The small panel has room for a few tick labels only.
  const double step = niceStep(resHi - resLo);
  if (std::isfinite(step) && step > 0) c << "set ytics " << numberText(step) << "\n";
  if (resHi > resLo) {
    const double pad = 0.08 * (resHi - resLo);
    c << "set yrange [" << numberText(resLo - pad) << ":" << numberText(resHi + pad) << "]\n";
  }
  c
    << "plot 0 with lines lc rgb '#999999' notitle";
  if (residues > 600)  // impulses would merge into a band
    c << ", " << file << " using 1:5 with points pt 7 ps 0.15 lc rgb '" << RESIDUE_COLOUR << "' notitle";
  else if (residues > 0)
    c << ", " << file << " using 1:5 with impulses lw 1 lc rgb '" << RESIDUE_COLOUR << "' notitle";
  c << "\nunset multiplot\nset output\n";

  job.position = position;
  job.commands = c.str();
  return true;
}

// ---- running gnuplot --------------------------------------------------------

namespace {

constexpr int MAX_FAILED_CHARTS = 20;  // then gnuplot is taken to be unusable

struct Lane {
  std::size_t begin = 0, end = 0;  // jobs still to draw
  pid_t pid = -1;
  fs::path script, out, err;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last lines of gnuplot's error output, on one line.
std::string errorTail(const fs::path& err) {
  std::string text = readFile(err);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.find_first_not_of(" \t^") != std::string::npos) lines.push_back(l);
  std::string tail;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    if (!tail.empty()) tail += " / ";
    tail += lines[i];
  }
  return tail.empty() ? "no message" : tail;
}

bool completeSvg(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 16) return false;
  in.seekg(size - 16);
  char buf[16];
  in.read(buf, 16);
  return std::string_view(buf, 16).find("</svg>") != std::string_view::npos;
}

// Starts gnuplot on a script without a shell, in `dir`, with its output
// going to files. Returns 0 or the errno of the failure.
int spawn(const std::string& program, const fs::path& dir, Lane& lane) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, lane.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, lane.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::string arg0 = program, arg1 = lane.script.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc == 0) lane.pid = pid;
  return rc;
}

}  // namespace

ChartRun drawCharts(const fs::path& reportDir, const std::vector<ChartJob>& jobs, const std::string& gnuplot,
                    int processes) {
  ChartRun run;
  run.outcomes.resize(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) run.outcomes[i].position = jobs[i].position;
  if (jobs.empty()) return run;

  const fs::path dir = fs::absolute(reportDir);
  const fs::path work = dir / CHART_DATA_DIR;
  if (processes < 1) processes = 1;
  const std::size_t perLane = (jobs.size() + processes - 1) / static_cast<std::size_t>(processes);
  std::vector<Lane> lanes;
  for (std::size_t b = 0; b < jobs.size(); b += perLane) {
    Lane l;
    l.begin = b;
    l.end = std::min(jobs.size(), b + perLane);
    const std::string n = std::to_string(lanes.size() + 1);
    l.script = work / ("charts-" + n + ".gp");
    l.out = work / ("charts-" + n + ".out");
    l.err = work / ("charts-" + n + ".err");
    lanes.push_back(l);
  }

  int failedCharts = 0;
  bool unusable = false;
  auto giveUp = [&](Lane& l, const std::string& why) {
    for (std::size_t i = l.begin; i < l.end; ++i) run.outcomes[i].problem = why;
    l.begin = l.end;
  };
  // Writes the script for what the lane has left and starts gnuplot on it.
  auto start = [&](Lane& l) {
    std::ofstream s(l.script, std::ios::binary | std::ios::trunc);
    s << "set terminal svg size 900,560 fixed noenhanced font 'sans,12' background '#ffffff'\n"
      << "set encoding utf8\nset print '-'\nprint 'ready'\n";
    for (std::size_t i = l.begin; i < l.end; ++i) s << jobs[i].commands << "print 'done " << i << "'\n";
    s << "exit\n";
    if (!s.flush()) {
      giveUp(l, "the gnuplot script cannot be written: " + std::string(std::strerror(errno)));
      return;
    }
    s.close();
    int rc = spawn(gnuplot, dir, l);
    if (rc != 0) {
      if (rc == ENOENT) {
        run.problem = "gnuplot was not found (install the Debian package gnuplot-nox): no chart was drawn";
      } else {
        run.problem = "gnuplot cannot be started: " + std::string(std::strerror(rc));
      }
      unusable = true;
      giveUp(l, "gnuplot is not available");
    } else {
      run.started = true;
    }
  };

  for (Lane& l : lanes) {
    if (unusable) giveUp(l, "gnuplot is not available");
    else start(l);
  }

  bool active = true;
  while (active) {
    active = false;
    for (Lane& l : lanes) {
      if (l.pid < 0) continue;
      int status = 0;
      while (waitpid(l.pid, &status, 0) < 0 && errno == EINTR) {
      }
      l.pid = -1;
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;

      // Charts that gnuplot reported as done, and where it stopped.
      std::istringstream out(readFile(l.out));
      bool ready = false;
      std::size_t next = l.begin;
      for (std::string line; std::getline(out, line);) {
        if (line == "ready") ready = true;
        if (line.rfind("done ", 0) == 0) {
          std::size_t i = std::stoul(line.substr(5));
          if (i < l.begin || i >= l.end) continue;
          ChartOutcome& o = run.outcomes[i];
          o.drawn = completeSvg(dir / chartFileName(o.position));
          if (!o.drawn) o.problem = "gnuplot wrote no complete chart file";
          next = i + 1;
        }
      }
      if (ok && next == l.end) {
        l.begin = l.end;
        continue;
      }
      const std::string why = errorTail(l.err);
      if (!ready) {
        run.problem = "gnuplot fails before drawing anything: " + why;
        unusable = true;
        giveUp(l, "gnuplot failed");
        continue;
      }
      if (next < l.end) {
        run.outcomes[next].problem = "gnuplot failed on this chart: " + why;
        std::error_code ec;
        fs::remove(dir / chartFileName(run.outcomes[next].position), ec);
        ++failedCharts;
        l.begin = next + 1;
      } else {
        l.begin = l.end;
      }
      if (failedCharts >= MAX_FAILED_CHARTS) {
        run.problem = "gnuplot failed on " + std::to_string(failedCharts) + " charts; the rest were not drawn";
        unusable = true;
      }
      if (l.begin < l.end) {
        if (unusable) giveUp(l, "not drawn after repeated gnuplot failures");
        else start(l);
      }
      active = active || l.pid >= 0;
    }
  }
  return run;
}

}  // namespace REPORT
