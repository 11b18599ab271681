#include "Report.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Charts.h"
#include "Escape.h"
#include "ReportInput.h"

namespace REPORT {

namespace fs = std::filesystem;

namespace {

// Everything the page shows about one series.
struct Series {
  int position = 0;  // 1-based: list position, then rows of Statistics.csv not in the list
  std::string name;
  ProtocolEntry protocol;
  const StatsRow* stats = nullptr;
  bool resultFound = false;
  int steps = 0, dataRows = 0, firstYear = 0, lastYear = 0;
  std::vector<std::string> coefficientLines;
  std::string resultHref;
  bool chart = false;
  std::string chartProblem;
  std::vector<std::string> notes;
};

// A series with a statistics row or a success line is shown with the treated
// ones (table row, chart, "#series-" anchor); any other with the skipped ones.
bool shownAsTreated(const Series& s) { return s.stats || s.protocol.fate == Fate::Treated; }

std::string inQuotes(std::string_view s) {
  std::string q(1, '"');
  q.append(s).push_back('"');
  return q;
}

// A path under the working directory, or the path itself when absolute.
fs::path under(const fs::path& work, const std::string& rel) {
  fs::path p(rel);
  return p.is_absolute() ? p : work / p;
}

std::string displayName(const std::string& name) { return name.empty() ? "(empty name)" : name; }

// ---- what the columns mean ------------------------------------------------------

enum class Shown { Percent, Phase, Plain };

struct Column {
  const char* csv;     // header column of Statistics.csv
  const char* title;   // table heading
  const char* meaning;
  Shown shown;
};

constexpr Column COLUMNS[] = {
    {"total reduction", "Total fall of the main component",
     "How much the main component (the exponential part of the model) falls from the first step of the "
     "period to the last, as a share of its first value.",
     Shown::Percent},
    {"average reduction", "Average fall per year",
     "The constant yearly rate at which the main component would fall over the period.", Shown::Percent},
    {"maximum reduction", "Fall over the first year",
     "The fall of the main component over the first year of the period.", Shown::Percent},
    {"minimum reduction", "Fall over the last year",
     "The fall of the main component over the last year of the period.", Shown::Percent},
    {"seasonal variations", "Seasonal swing",
     "Half the yearly range of the seasonal component, relative to the main component, averaged over the years.",
     Shown::Percent},
    {"phase shift", "Time of the seasonal peak",
     "When in the year the seasonal component peaks, on average, in years from 1 January.", Shown::Phase},
    {"resudual component", "Spread of the residues",
     "Root mean square of the residues relative to the main component.", Shown::Percent},
};

const Column* columnOf(const std::string& csv) {
  for (const Column& c : COLUMNS)
    if (csv == c.csv) return &c;
  return nullptr;
}

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string shownValue(double v, Shown how, std::string_view raw) {
  if (!std::isfinite(v)) how = Shown::Plain;
  char buf[96];
  switch (how) {
    case Shown::Plain: {
      const std::size_t b = raw.find_first_not_of(' ');
      return b == std::string_view::npos ? std::string() : std::string(raw.substr(b));
    }
    case Shown::Percent: std::snprintf(buf, sizeof buf, "%#.3g %%", v * 100); break;
    case Shown::Phase: {
      // The day of a common year that the fraction of the year falls on.
      double f = v - std::floor(v);
      int doy = static_cast<int>(f * 365);
      static constexpr int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int m = 0;
      while (m < 11 && doy >= len[m]) doy -= len[m++];
      std::snprintf(buf, sizeof buf, "%.3f y (about %d %s)", v, doy + 1, MONTHS[m]);
      break;
    }
  }
  return buf;
}

// ---- why a series was skipped ---------------------------------------------------

std::string reasonText(const Series& s, const Protocol& p) {
  const std::string& r = s.protocol.reason;
  if (r == "File not found") return "The series file was not found.";
  if (r == "Too few valid points") return "Fewer than 7 points of the series lie in the period.";
  if (r == "Too many valid points") return "More than 3000 points of the series lie in the period.";
  if (r == "Unordered years") return "The years of the series file are not in order.";
  if (r == "Too long period") return "The period has more days, months or years than a result file holds (3000).";
  if (r == "No valid fit") return "The search found no fit with finite numbers.";
  if (!p.found) return "Unknown: Protocol.txt is missing.";
  if (!p.finished) return "Not reached: the run ended before this series.";
  return "Unknown: Protocol.txt says nothing about this series.";
}

// ---- the page -------------------------------------------------------------------

constexpr const char* STYLE = R"(
body { font-family: sans-serif; margin: 1.5em auto; max-width: 1200px; padding: 0 1em; color: #222; }
h1 { margin-bottom: 0.2em; }
h2 { border-bottom: 1px solid #ccc; padding-bottom: 0.2em; margin-top: 1.6em; }
.facts { color: #555; }
table { border-collapse: collapse; margin: 0.8em 0; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.55em; vertical-align: top; }
th { background: #f0f0f0; font-weight: 600; text-align: left; }
td.num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
th .csv { display: block; font-weight: normal; font-size: 0.8em; color: #666; }
tr:nth-child(even) td { background: #fafafa; }
.notes { background: #fff4e5; border: 1px solid #f0b35a; padding: 0.6em 1em 0.6em 2em; }
.series { margin: 1.4em 0 2.2em; }
.series h3 { margin-bottom: 0.2em; }
.series img { max-width: 100%; height: auto; border: 1px solid #ddd; }
.nochart { color: #8a4b00; }
dt { font-weight: 600; margin-top: 0.5em; }
code, pre { font-family: monospace; }
pre { background: #f6f6f6; padding: 0.5em; overflow-x: auto; }
)";

std::string posText(int p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", p);
  return buf;
}

void notesList(std::ostringstream& h, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  h << "<ul class=\"notes\">\n";
  for (const std::string& n : notes) h << "<li>" << html(n) << "</li>\n";
  h << "</ul>\n";
}

std::string page(const fs::path& work, const ConfigRead& config, const Protocol& protocol,
                 const Statistics& stats, const std::vector<Series>& series, const std::vector<std::string>& notes,
                 const std::string& statsHref) {
  const Config& cfg = config.cfg;
  std::ostringstream h;
  int treated = 0, skipped = 0;
  for (const Series& s : series) {
    if (shownAsTreated(s)) ++treated;
    else ++skipped;
  }
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    << "<title>Reduvav report: " << html(work.filename().string()) << "</title>\n<style>" << STYLE
    << "</style>\n</head>\n<body>\n";
  h << "<h1>Reduvav report</h1>\n<p class=\"facts\">Working directory <code>" << html(work.string())
    << "</code><br>Resolution " << html(cfg.resolWord.empty() ? "unknown" : cfg.resolWord);
  if (cfg.yearsRead) h << " &middot; analysis period " << cfg.firstYear << "&ndash;" << cfg.lastYear;
  h << " &middot; " << series.size() << " series: " << treated << " treated, " << skipped << " skipped";
  if (!statsHref.empty()) h << " &middot; <a href=\"" << statsHref << "\">Statistics.csv</a>";
  h << "</p>\n";

  // All notes at the top, those on a series linked to its place on the page.
  bool seriesNotes = false;
  for (const Series& s : series) seriesNotes = seriesNotes || !s.notes.empty();
  if (!notes.empty() || seriesNotes) {
    h << "<h2 id=\"notes\">Notes on the input</h2>\n<ul class=\"notes\">\n";
    for (const std::string& n : notes) h << "<li>" << html(n) << "</li>\n";
    for (const Series& s : series) {
      const char* where = shownAsTreated(s) ? "#series-" : "#skipped-";
      for (const std::string& n : s.notes)
        h << "<li><a href=\"" << where << posText(s.position) << "\">" << html(displayName(s.name)) << "</a>: "
          << html(n) << "</li>\n";
    }
    h << "</ul>\n";
  }

  // The statistics table.
  h << "<h2 id=\"statistics\">Statistics</h2>\n";
  std::vector<const Series*> rows;
  for (const Series& s : series)
    if (shownAsTreated(s)) rows.push_back(&s);
  if (rows.empty()) {
    h << "<p>No series was treated.</p>\n";
  } else {
    h << "<p>One row per treated series, in list order. Falls are shares of the main component: 10 % means "
         "it fell by a tenth. Each name leads to the series' chart.</p>\n";
    h << "<table class=\"stats\">\n<thead><tr><th>No.</th><th>Series</th>";
    for (const std::string& c : stats.columns) {
      const Column* col = columnOf(c);
      h << "<th>" << html(col ? col->title : c) << "<span class=\"csv\">" << html(c) << "</span></th>";
    }
    h << "<th>Measured values</th><th>Period</th></tr></thead>\n<tbody>\n";
    for (const Series* s : rows) {
      const std::string pos = posText(s->position);
      h << "<tr id=\"row-" << pos << "\"><td class=\"num\">" << s->position << "</td><td><a href=\"#series-"
        << pos << "\">" << html(displayName(s->name)) << "</a>" << (s->notes.empty() ? "" : " <span title=\"see the notes on this series\">&#9888;</span>")
        << "</td>";
      for (std::size_t c = 0; c < stats.columns.size(); ++c) {
        if (!s->stats || c >= s->stats->values.size()) {
          h << "<td class=\"num\">&ndash;</td>";
          continue;
        }
        const Column* col = columnOf(stats.columns[c]);
        const std::string& raw = s->stats->fields[c];
        h << "<td class=\"num\" title=\"" << html(raw) << "\">"
          << html(shownValue(s->stats->values[c], col ? col->shown : Shown::Plain, raw)) << "</td>";
      }
      h << "<td class=\"num\">";
      if (s->resultFound) h << s->dataRows;
      else h << "&ndash;";
      h << "</td><td class=\"num\">";
      if (s->steps > 0) h << s->firstYear << "&ndash;" << s->lastYear;
      else h << "&ndash;";
      h << "</td></tr>\n";
    }
    h << "</tbody>\n</table>\n<dl>\n";
    for (const std::string& c : stats.columns)
      if (const Column* col = columnOf(c))
        h << "<dt>" << html(col->title) << "</dt><dd>" << html(col->meaning) << " Column <code>" << html(c)
          << "</code> of Statistics.csv.</dd>\n";
    h << "</dl>\n";
  }

  // Skipped series.
  h << "<h2 id=\"skipped\">Skipped series</h2>\n";
  if (skipped == 0) {
    h << "<p>None: the run treated every listed series.</p>\n";
  } else {
    h << "<table class=\"skipped\">\n<thead><tr><th>No.</th><th>Series</th><th>Reason</th>"
         "<th>Protocol line</th></tr></thead>\n<tbody>\n";
    for (const Series& s : series) {
      if (shownAsTreated(s)) continue;
      h << "<tr id=\"skipped-" << posText(s.position) << "\"><td class=\"num\">" << s.position << "</td><td>"
        << html(displayName(s.name)) << "</td><td>" << html(reasonText(s, protocol)) << "</td><td><code>"
        << html(s.protocol.line) << "</code></td></tr>\n";
    }
    h << "</tbody>\n</table>\n";
  }

  // One section per treated series.
  h << "<h2 id=\"charts\">Charts</h2>\n";
  if (!rows.empty())
    h << "<p>Upper panel: the measured values as points, the main component (the exponential part of the model) "
         "and the trend (main plus seasonal component) as lines, over the calendar of the period. Lower panel: "
         "the residues, measured value minus trend.</p>\n";
  int shownCharts = 0;
  for (const Series* s : rows) {
    const std::string pos = posText(s->position);
    h << "<section class=\"series\" id=\"series-" << pos << "\">\n<h3>" << s->position << ". "
      << html(displayName(s->name)) << "</h3>\n<p class=\"facts\">";
    if (s->resultFound)
      h << s->dataRows << " measured values in " << s->steps << " steps"
        << (s->steps > 0 ? ", " + std::to_string(s->firstYear) + "&ndash;" + std::to_string(s->lastYear) : "");
    else
      h << "no result file";
    if (s->resultFound && !s->resultHref.empty())
      h << " &middot; <a href=\"" << s->resultHref << "\">result file</a>";
    h << " &middot; <a href=\"#row-" << pos << "\">statistics row</a>";
    if (s->protocol.invalidLines > 0)
      h << " &middot; " << s->protocol.invalidLines << " line" << (s->protocol.invalidLines == 1 ? "" : "s")
        << " of the series file could not be read";
    h << "</p>\n";
    notesList(h, s->notes);
    if (s->chart) {
      const std::string file = chartFileName(s->position);
      h << "<figure><a href=\"" << file << "\"><img src=\"" << file << "\" width=\"900\" height=\"560\""
        << (shownCharts >= 10 ? " loading=\"lazy\"" : "") << " alt=\"Chart of " << html(displayName(s->name))
        << ": measured values, main component and trend, with the residues below\"></a></figure>\n";
      ++shownCharts;
    } else {
      h << "<p class=\"nochart\">No chart: " << html(s->chartProblem) << ".</p>\n";
    }
    if (!s->coefficientLines.empty()) {
      h << "<details><summary>Fitted coefficients (one line per exponential component)</summary><pre>";
      for (const std::string& l : s->coefficientLines) h << html(l) << "\n";
      h << "</pre></details>\n";
    }
    h << "</section>\n";
  }
  h << "</body>\n</html>\n";
  return h.str();
}

// A link from the report directory to a file, or "" when there is none.
std::string relativeHref(const fs::path& target, const fs::path& from) {
  fs::path rel = target.lexically_normal().lexically_relative(from.lexically_normal());
  if (rel.empty() || rel.is_absolute()) return "";
  std::string s = rel.generic_string();
  return urlPath(s);
}

void removeStaleCharts(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 10 && n.rfind("chart-", 0) == 0 && n.substr(n.size() - 4) == ".svg" &&
        n.find_first_not_of("0123456789", 6) == n.size() - 4)
      fs::remove(e.path(), ec);
  }
  fs::remove_all(dir / CHART_DATA_DIR, ec);
}

// Reads the result file of a treated series into `s` and its chart's data
// file; true when there is a chart to draw.
bool readSeries(Series& s, const fs::path& work, const Config& cfg, const fs::path& reportDir, ChartJob& job) {
  if (cfg.resol == Resol::Unknown) {
    s.chartProblem = "the resolution of config.dat is unknown";
    return false;
  }
  const fs::path file = under(work, cfg.outdir + "Res_" + s.name);
  ResultFile rf = readResultFile(file, cfg.resol);
  s.resultFound = rf.found;
  s.steps = static_cast<int>(rf.steps.size());
  s.dataRows = rf.dataRows;
  if (!rf.steps.empty()) {
    s.firstYear = rf.steps.front().year;
    s.lastYear = rf.steps.back().year;
  }
  s.coefficientLines = std::move(rf.coefficientLines);
  s.resultHref = relativeHref(file, reportDir);
  for (const std::string& n : rf.notes) s.notes.push_back(n + " (" + cfg.outdir + "Res_" + s.name + ")");
  if (!rf.found) {
    s.chartProblem = "there is no result file";
    return false;
  }
  return prepareChart(reportDir, s.position, s.name, rf, cfg.resol, job, s.chartProblem);
}

}  // namespace

int build(const Options& options, std::ostream& messages) {
  auto say = [&](const std::string& text) { messages << "reduvav-report: " << readableText(text) << '\n'; };
  try {
    fs::path work = fs::absolute(options.workDir).lexically_normal();
    if (!work.has_filename() && work.has_parent_path()) work = work.parent_path();  // "dir/" from "dir/."
    if (!fs::is_directory(work)) {
      say(options.workDir.string() + " is not a directory");
      return STATUS_NO_REPORT;
    }
    const ConfigRead config = readConfig(work / "config.dat");
    if (config.fatal) {
      for (const std::string& n : config.notes) say(n + "; no report written");
      return STATUS_NO_REPORT;
    }
    const Config& cfg = config.cfg;
    std::vector<std::string> notes = config.notes;

    const FileList list = readFileList(work / "files.dat");
    notes.insert(notes.end(), list.notes.begin(), list.notes.end());
    const Protocol protocol = readProtocol(work / "Protocol.txt", list.names);
    if (!protocol.found)
      notes.push_back("Protocol.txt cannot be opened: which series were skipped, and why, is unknown");
    else if (!protocol.finished)
      notes.push_back("the run did not finish: Protocol.txt does not end with \"Done\"; its last line is " +
                      inQuotes(protocol.lastLine));
    const fs::path statsFile = under(work, cfg.outdir + "Statistics.csv");
    const Statistics stats = readStatistics(statsFile, cfg.resol);
    notes.insert(notes.end(), stats.notes.begin(), stats.notes.end());

    // The series of the list, each with its statistics row; rows follow the
    // list order of the treated series.
    std::vector<Series> series;
    std::size_t row = 0;
    for (std::size_t i = 0; i < list.names.size(); ++i) {
      Series s;
      s.position = static_cast<int>(i + 1);
      s.name = list.names[i];
      s.protocol = protocol.entries[i];
      if (s.protocol.fate != Fate::Skipped && row < stats.rows.size() && stats.rows[row].name == s.name)
        s.stats = &stats.rows[row++];
      if (s.protocol.fate == Fate::Treated && !s.stats && stats.found)
        s.notes.push_back("Statistics.csv has no row for this series, although Protocol.txt says it was treated");
      if (s.protocol.fate == Fate::Unknown && protocol.found && protocol.finished && !s.stats)
        s.notes.push_back("Protocol.txt says nothing about this series");
      for (std::size_t k = 0; k < i; ++k)
        if (list.names[k] == s.name) {
          s.notes.push_back("listed more than once: its result file holds the last of them");
          break;
        }
      series.push_back(std::move(s));
    }
    for (; row < stats.rows.size(); ++row) {
      Series s;
      s.position = static_cast<int>(series.size() + 1);
      s.name = stats.rows[row].name;
      s.stats = &stats.rows[row];
      if (list.found)
        s.notes.push_back("Statistics.csv line " + std::to_string(stats.rows[row].lineNo) +
                        " holds this series, but files.dat has no treated entry of that name in its place");
      series.push_back(std::move(s));
    }

    const fs::path reportDir = under(work, cfg.outdir + "report");
    fs::create_directories(reportDir);
    removeStaleCharts(reportDir);
    fs::create_directories(reportDir / CHART_DATA_DIR);

    // Result files, each read into its chart's data file; the series are
    // independent, so several threads share the work.
    std::vector<Series*> todo;
    for (Series& s : series)
      if (shownAsTreated(s)) todo.push_back(&s);
    std::vector<ChartJob> prepared(todo.size());
    std::vector<char> ready(todo.size(), 0);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work_on = [&] {
      try {
        for (std::size_t i; (i = next++) < todo.size();)
          ready[i] = readSeries(*todo[i], work, cfg, reportDir, prepared[i]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
        next = todo.size();
      }
    };
    {
      const std::size_t threads = std::min<std::size_t>(std::max(options.processes, 1), todo.size() / 50 + 1);
      std::vector<std::thread> pool;
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work_on);
      work_on();
      for (std::thread& t : pool) t.join();
    }
    if (failure) std::rethrow_exception(failure);
    std::vector<ChartJob> jobs;
    std::vector<Series*> charted;
    for (std::size_t i = 0; i < todo.size(); ++i)
      if (ready[i]) {
        jobs.push_back(std::move(prepared[i]));
        charted.push_back(todo[i]);
      }

    const ChartRun run = drawCharts(reportDir, jobs, options.gnuplot, options.processes);
    if (!run.problem.empty()) notes.push_back(run.problem);
    for (std::size_t i = 0; i < charted.size(); ++i) {
      charted[i]->chart = run.outcomes[i].drawn;
      if (!run.outcomes[i].drawn) {
        charted[i]->chartProblem = run.outcomes[i].problem;
        if (run.problem.empty()) charted[i]->notes.push_back("the chart could not be drawn: " + run.outcomes[i].problem);
      }
    }
    std::error_code ec;
    fs::remove_all(reportDir / CHART_DATA_DIR, ec);

    const std::string statsHref = stats.found ? relativeHref(statsFile, reportDir) : "";
    const std::string text = page(work, config, protocol, stats, series, notes, statsHref);
    const fs::path index = reportDir / "index.html";
    const fs::path part = reportDir / "index.html.part";
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) {
        say(part.string() + " cannot be written: " + std::strerror(errno) + "; no report written");
        return STATUS_NO_REPORT;
      }
    }
    fs::rename(part, index);

    int noted = 0;
    for (const std::string& n : notes) say(n), ++noted;
    for (const Series& s : series)
      for (const std::string& n : s.notes) say(displayName(s.name) + ": " + n), ++noted;
    int drawn = 0;
    for (const Series* s : charted) drawn += s->chart;
    say("wrote " + index.string() + " (" + std::to_string(series.size()) + " series, " + std::to_string(drawn) +
        " charts)");
    return noted == 0 ? STATUS_CLEAN : STATUS_NOTES;
  } catch (const fs::filesystem_error& e) {
    say(std::string(e.what()) + "; no report written");
  } catch (const std::bad_alloc&) {
    say("out of memory; no report written");
  }
  return STATUS_NO_REPORT;
}

}  // namespace REPORT
