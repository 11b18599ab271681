/*
 * Turns the files a run left in its working directory into one HTML page, index.html, with a
 * script file per chart. build reads the configuration, then the list, protocol and tables into
 * RunFiles; seriesOf joins them into Series records; readAllSeries completes the treated ones from
 * their result files on several threads and writes the charts; page composes the whole text in
 * memory and writePage puts it in place. The Series hold pointers into the rows of RunFiles, which
 * must therefore outlive them unchanged. Refined tables count as the run's own only where
 * refinedHere finds them in agreement with the result file.
 */
#include "Report.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "Charts.h"
#include "Escape.h"
#include "FitQuality.h"
#include "Format.h"
#include "PageAssets.h"
#include "ReportInput.h"
#include "base/Formats.h"
#include "io/ConfigReader.h"
#include "io/RunContext.h"
#include "io/SeriesReader.h"
#include "search/FitDoubts.h"
#include "search/SearchReach.h"

namespace REPORT {

namespace fs = std::filesystem;

namespace {

// Everything the page shows about one series.
struct Series {
  // The position, not the name, makes the page anchors and the chart's file name, so two list
  // entries of the same name do not overwrite each other's chart.
  int position = 0;  // 1-based: list position, then rows of Statistics.csv not in the list
  std::string name;
  ProtocolEntry protocol;
  // Borrowed from RunFiles::stats, as refined, fit and uncertainty are from the other tables. Null
  // when no row was matched, which can also happen to a series that the protocol calls treated.
  const StatsRow* stats = nullptr;
  // Stays false as well when the resolution is unknown, because readSeries then returns before it
  // opens the result file.
  bool resultFound = false;
  int steps = 0, dataRows = 0;
  std::string walkFrom, walkTo;  // dates of the first and last step of the walk
  std::string dataFrom, dataTo;  // dates of the first and last measured value
  bool beforeData = false, afterData = false;  // steps of the walk outside the measured span
  bool denseValues = false;                      // drawn as a line, not as dots
  // Runs parallel to coefficients: entry i holds the raw text of the line whose numbers are in
  // coefficients[i]. An empty list of numbers means that the line could not be read, and the page
  // then shows the raw text.
  std::vector<std::string> coefficientLines;
  std::vector<std::vector<double>> coefficients;
  // Relative to the report directory and already passed through urlPath, so it goes into the page
  // without html(). Empty when no relative path exists.
  std::string resultHref;
  std::string spark;
  // Set as the last step of readSeries, once the chart file is written. While it is false the page
  // prints chartProblem in place of a chart box.
  bool chart = false;
  int chartHeight = 0;
  std::string chartProblem;
  std::vector<const std::vector<std::string>*> refined;  // its rows of Coefficients.csv
  const std::vector<std::string>* fit = nullptr;         // its row of Fit.csv
  std::vector<const std::vector<std::string>*> uncertainty;  // its rows of Uncertainty.csv
  // These notes are also printed as messages and change the exit status; the three lists of
  // warnings below appear on the page alone.
  std::vector<std::string> notes;
  std::vector<std::string> reachWarnings;   // coefficients kept at the edge of the search's reach
  std::vector<std::string> fitWarnings;     // a fit worse than no model, judged from the result file
  std::vector<std::string> systemWarnings;  // a linear system that does not determine the coefficients
  FitQuality quality;                       // from the result file, or from Fit.csv when that is the run's
  // True when readAllSeries replaced the quality computed from the result file by the row of
  // Fit.csv; the page names the source accordingly.
  bool qualityFromFit = false;
};

// Up to this many series, the page loads every chart with itself, so that a
// print or a full-page capture shows them; a larger batch loads each chart as
// it comes into view, which keeps the page quick.
constexpr std::size_t EAGER_CHARTS = 500;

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
  // With work "/w", the path "out/a" gives "/w/out/a", while "/data/a" stays as it is.
  fs::path p(rel);
  return p.is_absolute() ? p : work / p;
}

// For text that people read. Paths and table lookups use the raw name, which may be empty.
std::string displayName(const std::string& name) { return name.empty() ? "(empty name)" : name; }

// ---- what the columns mean ------------------------------------------------------

// How a column's values are shown: a share that the main component falls, worded by
// its sign; a share in percent; a time of the year.
enum class Shown { Change, Percent1, Percent2, Phase, Plain };

struct Column {
  std::string_view csv;  // header column of Statistics.csv
  const char* title;   // table heading
  const char* meaning;
  Shown shown;
};

// The page takes its columns and their order from Statistics.csv, not from this table. A column
// missing here still appears, with its CSV header as heading and its raw text as value. Entries of
// kind Change hold reductions, positive for a fall, which is why statisticsRow negates them for
// sorting.
constexpr Column COLUMNS[] = {
    {formats::TOTAL_REDUCTION, "Change of the main component over the period",
     "How much the main component (the exponential part of the model) rises or falls from the first "
     "step of the period to the last, as a share of its first value.",
     Shown::Change},
    {formats::AVERAGE_REDUCTION, "Average change per year",
     "The constant yearly rate at which the main component would rise or fall over the period.", Shown::Change},
    {formats::MAXIMUM_REDUCTION, "Change over the first year",
     "How much the main component rises or falls over the first year of the period.", Shown::Change},
    {formats::MINIMUM_REDUCTION, "Change over the last year",
     "How much the main component rises or falls over the last year of the period.", Shown::Change},
    {formats::SEASONAL_VARIATIONS, "Seasonal swing",
     "Half the yearly range of the seasonal component, relative to the main component, averaged over the years.",
     Shown::Percent1},
    {formats::PHASE_SHIFT, "Time of the seasonal peak",
     "When in the year the seasonal component peaks, on average, in years from 1 January.", Shown::Phase},
    {formats::RESIDUAL_COMPONENT, "Spread of the residues",
     "Root mean square of the residues relative to the main component.", Shown::Percent2},
};

// Null for an unknown header; the callers then fall back to the header itself and to Shown::Plain.
const Column* columnOf(const std::string& csv) {
  for (const Column& c : COLUMNS)
    if (csv == c.csv) return &c;
  return nullptr;
}

// Takes the parsed number and the field's own text, because a value that is not finite cannot be
// worded and is shown as the file has it. Shares are stored as fractions: 0.1234 as Percent1
// becomes 12.34 percent, handed over for one decimal.
std::string shownValue(double v, Shown how, std::string_view raw) {
  if (!std::isfinite(v)) how = Shown::Plain;
  switch (how) {
    case Shown::Plain: {
      // Leading blanks of a padded field are dropped; a field of blanks alone gives an empty
      // string.
      const std::size_t b = raw.find_first_not_of(' ');
      return b == std::string_view::npos ? std::string() : std::string(raw.substr(b));
    }
    case Shown::Change: return changeText(v);
    case Shown::Percent1: return percentText(v * 100, 1);
    case Shown::Percent2: return percentText(v * 100, 2);
    case Shown::Phase: return phaseText(v);
  }
  return "";
}

// ---- why a series was skipped ---------------------------------------------------

const char* skipExplanation(formats::Skip why) {
  using formats::Skip;
  // There is no default branch: a reason added to the enumeration falls through to the empty text
  // below until it gets a case here. The limits are written out in the sentences, so a changed
  // limit has to be changed here too.
  switch (why) {
    case Skip::NotFound: return "The series file was not found.";
    case Skip::TooFew: return "Fewer than 7 points of the series lie in the period.";
    case Skip::TooMany: return "More than 3000 points of the series lie in the period.";
    case Skip::Unordered: return "The years of the series file are not in order.";
    case Skip::TooLongPeriod: return "The period has more days, months or years than a result file holds (3000).";
    case Skip::NoFit: return "The search found no fit with finite numbers.";
    case Skip::InvalidName: return "The name has a \"..\" part: its result file would lie outside the output folder.";
    case Skip::Special: return "The series path is neither a file nor a folder (a pipe or a device, say).";
    case Skip::TooLongName: return "The name is longer than 80 characters.";
  }
  return "";
}

// The order of the tests matters. A reason given by the protocol wins; without one, a missing
// protocol is told apart from a run that ended early, and only a complete protocol that is silent
// on the series reaches the last line.
std::string reasonText(const Series& s, const Protocol& p) {
  if (s.protocol.skip) return skipExplanation(*s.protocol.skip);
  if (!p.found) return "Unknown: Protocol.txt is missing.";
  if (!p.finished) return "Not reached: the run ended before this series.";
  return "Unknown: Protocol.txt says nothing about this series.";
}

// ---- the page -------------------------------------------------------------------

std::string posText(int p) {
  // Four digits with leading zeros, as the script's pad4 writes them: position 7 gives "0007" in
  // both, so "chart-0007" is found when the chart file calls back. The script also cuts this text
  // out of the row's id to find the section to hide.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", p);
  return buf;
}

// Writes nothing for an empty list, which would otherwise leave an empty coloured box on the page.
void notesList(std::ostringstream& h, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  h << "<ul class=\"notes\">\n";
  for (const std::string& n : notes) h << "<li>" << html(n) << "</li>\n";
  h << "</ul>\n";
}

// Text for a data-v attribute. A number that is not finite gives an empty key, which the script
// reads as "no number" and sorts last whether the column rises or falls.
std::string sortKey(double v) {
  if (!std::isfinite(v)) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The names of one component's coefficients in a result file's line.
std::vector<std::string> coefficientNames(const Config& cfg) {
  // The order must be that of the numbers in a result file's line, since names and values are
  // paired by index; systemWarnings reads the line in the same order. With power 1, one seasonal
  // component and two harmonics there are 2 exponent names, the amplitude and 2 cosine-sine pairs,
  // 7 names in all.
  std::vector<std::string> names;
  for (int p = 0; p <= cfg.power; ++p) names.push_back(std::string(formats::EXPONENT_COEFFICIENT) + std::to_string(p));
  names.emplace_back(formats::AMPLITUDE);
  for (int j = 1; j <= cfg.harmonicComponents; ++j)
    for (int k = 1; k <= cfg.harmonics; ++k) {
      const std::string jk = std::to_string(j) + "_" + std::to_string(k);
      names.push_back(std::string(formats::COSINE) + jk);
      names.push_back(std::string(formats::SINE) + jk);
    }
  return names;
}

// Gives an empty text for a name it does not know, so an unfamiliar row still appears, without a
// meaning.
std::string coefficientMeaning(const std::string& name) {
  if (name == "a0") return "exponent, constant term (per year)";
  if (name == "a1") return "exponent, term in t";
  if (name == "a2") return "exponent, term in t\xC2\xB2";
  if (name == formats::AMPLITUDE) return "amplitude of the main component";
  if (name == formats::HALF_LIFE) return "half-life ln 2 / a0, years";
  if (name.rfind(formats::COSINE, 0) == 0 || name.rfind(formats::SINE, 0) == 0) {
    // The length of the cosine prefix is used for sine names as well, so the two prefixes must be
    // equally long. The rest is split at the underscore: "2_1" reads as harmonic 1 of seasonal
    // component 2.
    const std::size_t word = formats::COSINE.size(), u = name.find('_', word);
    if (u != std::string::npos)
      return std::string(name.rfind(formats::COSINE, 0) == 0 ? "cosine" : "sine") + " of harmonic " +
             name.substr(u + 1) + " of seasonal component " + name.substr(word, u - word);
  }
  return "";
}

// Shows a shortened number and keeps the full text of the file as the tooltip. Text that does not
// parse as a number is shown unchanged.
std::string numberCell(std::string_view text) {
  double v = 0;
  if (!parseShortest(text, v)) return "<td class=\"num\">" + html(text) + "</td>";
  return "<td class=\"num\" title=\"" + html(text) + "\">" + html(coefficientText(v)) + "</td>";
}

// Whether the series' rows of Coefficients.csv are the refined fit of its
// result file: their exponent coefficients are the ones it shows.
bool refinedHere(const Series& s) {
  // Without rows there is nothing to tie to the result file, so Fit.csv or Uncertainty.csv alone
  // do not make a refined fit.
  if (s.refined.empty()) return false;
  for (const auto* row : s.refined) {
    const std::string& coef = (*row)[2];
    // Only names of the form "a" and one more character are compared; amplitude and seasonal rows
    // are passed over and do not affect the verdict.
    if (coef.size() != 2 || coef[0] != 'a') continue;
    // Components count from 1 in the table and from 0 in the vector. atoi gives 0 for text that is
    // no number, which the test on i rejects. A component or power that the result file lacks also
    // means that the rows belong to another fit.
    const int i = std::atoi((*row)[1].c_str()), p = coef[1] - '0';
    double v = 0;
    if (i < 1 || static_cast<std::size_t>(i) > s.coefficients.size() || p < 0 ||
        static_cast<std::size_t>(p) >= s.coefficients[std::size_t(i - 1)].size() || !parseShortest((*row)[3], v))
      return false;
    const double shown = s.coefficients[std::size_t(i - 1)][std::size_t(p)];
    // The result file rounds its numbers, so they are compared with a relative tolerance. For v =
    // 0.12345678 the limit is about 1.23e-6: 0.123457 differs by 2.2e-7 and agrees, 0.12346
    // differs by 3.2e-6 and does not. The negated form also rejects NaN, and two zeros agree.
    if (!(std::fabs(v - shown) <= 1e-5 * std::fabs(v))) return false;
  }
  return true;
}

// The refined tables a run left, by name.
std::string refinedTableNames(bool withUncertainty) {
  return withUncertainty ? "Coefficients.csv, Fit.csv and Uncertainty.csv" : "Coefficients.csv and Fit.csv";
}

// Why the refined tables' rows of a series were left out: they are not the
// refined fit of its result file, so they come from another run.
std::string staleRefinedNote(const Series& s) {
  std::string why;
  // Two cases: without rows in Coefficients.csv there is nothing to compare with; with rows, the
  // reader gets both a0 values of the first component, where they can be read, to see the
  // difference.
  if (s.refined.empty()) {
    why = std::string(s.fit ? "Fit.csv" : "Uncertainty.csv") +
          " has rows for this series but Coefficients.csv has none, so they cannot be tied to the result file";
  } else {
    why = "the exponent coefficients of this series in Coefficients.csv";
    for (const auto* row : s.refined)
      if (double v = 0; (*row)[1] == "1" && (*row)[2] == "a0" && parseShortest((*row)[3], v)) {
        why += " (a0 = " + coefficientText(v) + ")";
        break;
      }
    why += " are not those of its result file";
    if (!s.coefficients.empty() && !s.coefficients[0].empty())
      why += " (a0 = " + coefficientText(s.coefficients[0][0]) + ")";
    why += ", so " + refinedTableNames(!s.uncertainty.empty()) +
           " come from another run, for instance an earlier run with --refine (a plain run leaves them in place)";
  }
  return "A refined fit from another run was left out: " + why + ". The coefficients shown are the result file's.";
}

// The series' rows of Uncertainty.csv when they are the run's: the refined
// tables are the fit of its result file, and each row's value is the one of
// its statistics row (to the six digits Statistics.csv has).
bool uncertaintyHere(const Series& s, const Statistics& stats) {
  // The cheap tests come first, and refinedHere must hold as well: agreement in the statistics
  // alone does not tie the table to this result file.
  if (s.uncertainty.empty() || !s.stats || !refinedHere(s)) return false;
  for (const auto* row : s.uncertainty) {
    double v = 0;
    // A row whose statistic is not a column of Statistics.csv, or whose column the series' row
    // does not reach, rejects the whole set, as does a value that does not parse.
    const auto c = std::find(stats.columns.begin(), stats.columns.end(), (*row)[1]);
    const std::size_t at = static_cast<std::size_t>(c - stats.columns.begin());
    if (c == stats.columns.end() || at >= s.stats->values.size() || !parseShortest((*row)[2], v)) return false;
    const double shown = s.stats->values[at];
    // Same tolerance as in refinedHere. Since a comparison with NaN fails, a statistic that is NaN
    // in both files has to be accepted by a test of its own.
    if (!(std::fabs(v - shown) <= 1e-5 * std::fabs(v)) && !(std::isnan(v) && std::isnan(shown))) return false;
  }
  return true;
}

// The row of Uncertainty.csv of one statistic, or none.
const std::vector<std::string>* uncertaintyOf(const Series& s, const std::string& column) {
  // The first row with this column wins; null tells the caller to leave the statistic without an
  // interval.
  for (const auto* row : s.uncertainty)
    if ((*row)[1] == column) return row;
  return nullptr;
}

// The numbers of one row of Uncertainty.csv; a NaN stands for a field that could not be read.
struct Interval {
  double value = 0, error = 0, lower = 0, upper = 0;
  std::string method;
};
// The row must have at least 7 fields: 2 to 5 are value, error, lower and upper bound, 6 is the
// method. The array of pointers lets one loop fill the four members in that order.
Interval intervalOf(const std::vector<std::string>& row) {
  Interval i;
  double* into[] = {&i.value, &i.error, &i.lower, &i.upper};
  for (std::size_t c = 0; c < 4; ++c)
    if (!parseShortest(row[c + 2], *into[c])) *into[c] = std::numeric_limits<double>::quiet_NaN();
  i.method = row[6];
  return i;
}

// The error and the interval of a statistic in the words of its column.
std::string errorText(const Interval& i, Shown how) {
  if (how == Shown::Change || how == Shown::Percent1 || how == Shown::Percent2) return shareErrorText(i.error);
  return how == Shown::Phase ? yearsErrorText(i.error) : coefficientText(i.error);
}
// The error goes along with the bounds of shares and times, so the helpers have it at hand for the
// wording. Coefficient-like values are written as two plain numbers.
std::string intervalText(const Interval& i, Shown how) {
  if (how == Shown::Change || how == Shown::Percent1 || how == Shown::Percent2)
    return shareIntervalText(i.lower, i.upper, i.error, how == Shown::Change);
  if (how == Shown::Phase) return yearsIntervalText(i.lower, i.upper, i.error);
  return coefficientText(i.lower) + " to " + coefficientText(i.upper);
}

// Each statistic of the series with its standard error and 95 % interval.
void uncertaintyTable(std::ostringstream& h, const Series& s, const Statistics& stats) {
  h << "<div class=\"wrap\"><table class=\"coef cards\">\n<caption>Statistics with their standard errors and 95 % "
       "intervals (Uncertainty.csv)</caption>\n<thead><tr><th>Statistic</th><th>Value</th><th>Standard error</th>"
       "<th>95 % interval</th><th>Method</th></tr></thead>\n<tbody>\n";
  // Walks the columns of Statistics.csv, so that the table has the same order as the overview; a
  // column without an uncertainty row is left out.
  for (const std::string& c : stats.columns) {
    const std::vector<std::string>* row = uncertaintyOf(s, c);
    if (!row) continue;
    const Column* col = columnOf(c);
    const Shown how = col ? col->shown : Shown::Plain;
    const Interval i = intervalOf(*row);
    // Without a finite error the interval says nothing either, so both cells get a dash while the
    // value and the method stay.
    const bool none = !std::isfinite(i.error);
    h << "<tr><td>" << html(col ? col->title : c) << "</td><td class=\"num\" title=\"" << html((*row)[2]) << "\">"
      << html(shownValue(i.value, how, (*row)[2])) << "</td><td class=\"num\">"
      << (none ? "&ndash;" : "&plusmn; " + html(errorText(i, how))) << "</td><td class=\"num\">"
      << (none ? "&ndash;" : html(intervalText(i, how))) << "</td><td>" << html(i.method) << "</td></tr>\n";
  }
  h << "</tbody>\n</table></div>\n";
}

// Shows one of two tables: the rows of Coefficients.csv when they are the refined fit of this
// result file, else the numbers of the result file itself. A note follows when refined rows exist
// but were not used, and a line of fit figures when Fit.csv belongs to the fit shown.
void coefficientTable(std::ostringstream& h, const Series& s, const Config& cfg) {
  const bool refined = refinedHere(s);
  if (refined) {
    h << "<div class=\"wrap\"><table class=\"coef cards\">\n<caption>Fitted coefficients with their standard errors "
         "(Coefficients.csv)</caption>\n<thead><tr><th>Component</th><th>Coefficient</th><th "
         "class=\"meaning\">Meaning</th>"
         "<th>Value</th><th>Standard error</th><th>Lower 95 %</th><th>Upper 95 %</th></tr></thead>\n<tbody>\n";
    for (const std::vector<std::string>* r : s.refined) {
      const std::vector<std::string>& f = *r;
      h << "<tr><td class=\"num\">" << html(f[1]) << "</td><td><code>" << html(f[2]) << "</code></td><td "
        << "class=\"meaning\">" << html(coefficientMeaning(f[2])) << "</td>";
      // Fields 3 to 6 are value, standard error and the two bounds, in the order of the headings
      // above.
      for (int c = 3; c < 7; ++c) h << numberCell(f[c]);
      h << "</tr>\n";
    }
    h << "</tbody>\n</table></div>\n";
  } else if (!s.coefficients.empty()) {
    const std::vector<std::string> names = coefficientNames(cfg);
    h << "<div class=\"wrap\"><table class=\"coef\">\n<caption>Fitted coefficients (the result file's first "
         "lines)</caption>\n<thead><tr><th>Component</th><th>Coefficient</th><th class=\"meaning\">Meaning</th>"
         "<th>Value</th></tr>"
         "</thead>\n<tbody>\n";
    for (std::size_t i = 0; i < s.coefficients.size(); ++i) {
      const std::vector<double>& v = s.coefficients[i];
      // Names are paired by index, so they are used only when the model's shape is known and the
      // line has exactly as many numbers as names. Any other line gets "value 1", "value 2" and so
      // on, instead of names that could be shifted.
      const bool named = cfg.modelRead && v.size() == names.size();
      // Must come before the half-life below, which reads v[0].
      if (v.empty()) {
        h << "<tr><td class=\"num\">" << i + 1 << "</td><td colspan=\"3\">cannot be read: <code>"
          << html(s.coefficientLines[i]) << "</code></td></tr>\n";
        continue;
      }
      for (std::size_t k = 0; k < v.size(); ++k) {
        const std::string name = named ? names[k] : "value " + std::to_string(k + 1);
        h << "<tr><td class=\"num\">" << i + 1 << "</td><td><code>" << html(name) << "</code></td><td "
          << "class=\"meaning\">" << html(named ? coefficientMeaning(name) : "") << "</td><td class=\"num\" title=\""
          << sortKey(v[k])
          << "\">" << html(coefficientText(v[k])) << "</td></tr>\n";
      }
      // A half-life exists only for a constant exponent, hence power 0. With a0 = 0.05 it is ln 2
      // / 0.05, about 13.86 years; with a0 at or below 0 the component does not decay, and the row
      // says so instead of dividing.
      if (named && cfg.power == 0) {
        const double a0 = v[0];
        h << "<tr><td class=\"num\">" << i + 1 << "</td><td><code>" << formats::HALF_LIFE
          << "</code></td><td class=\"meaning\">" << html(coefficientMeaning(std::string(formats::HALF_LIFE)))
          << "</td><td class=\"num\">"
          << (a0 > 0 ? html(coefficientText(std::log(2.0) / a0)) : std::string("none: a0 is not above 0"))
          << "</td></tr>\n";
      }
    }
    h << "</tbody>\n</table></div>\n";
    if (!cfg.modelRead)
      h << "<p class=\"facts\">The coefficients are not named: config.dat does not tell the model's shape.</p>\n";
  }
  // Tells the reader why existing refined rows are absent, so that the result file's numbers are
  // not taken for a refined fit.
  if (!refined && (!s.refined.empty() || s.fit || !s.uncertainty.empty()))
    h << "<p class=\"reach stale\">" << html(staleRefinedNote(s)) << "</p>\n";
  if (s.fit && refined) {
    const std::vector<std::string>& f = *s.fit;
    // Indexed by the column of Fit.csv. Column 0 holds the series name, so its entry is empty and
    // the loop starts at 1.
    static constexpr const char* words[] = {"", "points", "parameters", "grid ssq", "ssq", "sigma", "r\xC2\xB2",
                                            "AIC", "BIC"};
    h << "<p class=\"facts\">Fit (Fit.csv): ";
    // Stops at the shorter of the row and the list of words. The counts in columns 1 and 2 are
    // shown as written; the others are shortened when they parse.
    for (std::size_t c = 1; c < f.size() && c < std::size(words); ++c) {
      double v = 0;
      h << (c > 1 ? " &middot; " : "") << words[c] << " "
        << html(c <= 2 || !parseShortest(f[c], v) ? f[c] : coefficientText(v));
    }
    h << "</p>\n";
  }
}

// Lists only what the chart contains: an annual run has no seasonal part, and the dashed key
// appears only when the walk goes beyond the measured values. The colours are those of the
// svg.chart rules in PAGE_STYLE.
void legend(std::ostringstream& h, Resol resol, bool outside, bool dense) {
  const bool annual = resol == Resol::Annual;
  h << "<p class=\"legend\"><span>"
    << (dense ? "<i class=\"key thin\"></i>measured values" : "<i class=\"key dot\"></i>measured value") << "</span>"
    << "<span><i class=\"key\" style=\"border-color:#0072b2\"></i>main component</span>";
  if (!annual)
    h << "<span><i class=\"key\" style=\"border-color:#e69f00\"></i>trend (main + seasonal, column Trend)</span>"
      << "<span><i class=\"key\" style=\"border-color:#009e73\"></i>seasonal component</span>";
  h << "<span><i class=\"key\" style=\"border-color:#c0392b\"></i>residue</span>";
  if (outside) h << "<span><i class=\"key dash\"></i>beyond the measured values</span>";
  h << "</p>\n";
}

// What the charts of the series show, by the panels of the run's resolution.
std::string seriesIntro(bool annual) {
  std::string t = "<p>Per series: the measured values with the main component (the exponential part of the model)";
  if (annual)
    t += ", which is the whole trend (the column <code>Trend</code> of the result files: an annual run has no "
         "seasonal component); and the residues (measured value minus trend).";
  else
    t += " and the trend (main plus seasonal component, the column <code>Trend</code> of the result files); the "
         "seasonal component; the residues (measured value minus trend); and the seasonal profile, the seasonal "
         "component as a share of the main component over the time of year (the line is the mean over the years, "
         "the band runs from the lowest to the highest year).";
  // This closing part is the same for both resolutions and ends the paragraph opened at the start.
  return t +
         " Where the calendar of the result file runs past the measured values, the background is shaded and "
         "the lines are dashed. Point at a chart for its values, drag across it to zoom into that span, "
         "double-click to see the whole period again.</p>\n";
}

// The working directory by its last component: the page is shared, the
// machine's paths are not its business.
std::string workName(const fs::path& work) {
  // A trailing separator leaves an empty last component, so the loop climbs past it: "/data/run/"
  // becomes "/data/run" and gives "run". A root directory has no relative part, so the loop stops
  // there and the root itself is returned.
  fs::path p = work;
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  const std::string name = p.filename().string();
  return name.empty() ? p.string() : name;
}

// The page's head and the facts of the run.
void pageHead(std::ostringstream& h, const fs::path& work, const Config& cfg, std::size_t series, int treated,
              int skipped, const std::string& statsHref) {
  // Names and words from the input go through html(). PAGE_STYLE is written as it is, since
  // escaping would break its quotes and selectors.
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    << "<title>Reduvav report: " << html(workName(work)) << "</title>\n<style>" << PAGE_STYLE
    << "</style>\n</head>\n<body>\n";
  h << "<h1>Reduvav report</h1>\n<p class=\"facts\">Working directory <code>" << html(workName(work))
    << "</code><br>Resolution " << html(cfg.resolWord.empty() ? "unknown" : cfg.resolWord);
  // The period is left out when config.dat gave no years, since the numbers would mean nothing
  // then.
  if (cfg.yearsRead) h << " &middot; analysis period " << cfg.firstYear << "&ndash;" << cfg.lastYear;
  h << " &middot; " << series << " series: " << treated << " treated, " << skipped << " skipped";
  if (!statsHref.empty()) h << " &middot; <a href=\"" << statsHref << "\">Statistics.csv</a>";
  h << "</p>\n";
}

// All notes at the top, those on a series linked to its place on the page.
void notesSection(std::ostringstream& h, const std::vector<Series>& series, const std::vector<std::string>& notes) {
  // The section is written only when there is something to say. Notes on the run come first, then
  // those of each series in page order, linked to the anchor that seriesSection or skippedSection
  // writes for it.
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
}

// A mark of the notes column: a short word, the whole text as its tooltip and,
// for a screen reader, as hidden text.
void noteMark(std::ostringstream& h, const char* word, const std::vector<std::string>& texts) {
  // The texts are joined with line breaks, one per line of the tooltip. The word itself is written
  // without escaping because one caller passes a character entity, so it must be ready-made
  // markup.
  std::string all;
  for (const std::string& t : texts) all += (all.empty() ? "" : "\n") + t;
  h << "<span class=\"reach\" title=\"" << html(all) << "\">" << word << "<span class=\"sr\">: " << html(all)
    << "</span></span> ";
}

// The prefix sets these lines apart from the warnings they share a list with in seriesSection.
std::vector<std::string> refinementLines(const Series& s) {
  std::vector<std::string> lines;
  for (const std::string& n : s.protocol.refinementNotes) lines.push_back("Refined fit: " + n);
  return lines;
}

// The marks of a series: what the report found in its files, and what the run
// warned of or noted on its fit; their number.
int noteMarks(std::ostringstream& h, const Series& s) {
  // Counts marks, not texts: three input notes and one edge warning give 2. The number is the sort
  // key of the Notes column, and above 0 it sets data-noted, on which the "With notes only" switch
  // filters.
  int marks = 0;
  auto mark = [&](const char* word, const std::vector<std::string>& texts) {
    if (texts.empty()) return;
    noteMark(h, word, texts);
    ++marks;
  };
  mark("&#9888; input", s.notes);
  mark("edge", s.reachWarnings);
  mark("worse than no model", s.fitWarnings);
  mark("undetermined", s.systemWarnings);
  bool gridKept = false;
  // One kept grid result among the notes is enough to change the word; the texts behind the mark
  // are the same either way.
  for (const std::string& n : s.protocol.refinementNotes) gridKept = gridKept || n.find("grid result kept") != n.npos;
  mark(gridKept ? "grid kept" : "refinement", refinementLines(s));
  return marks;
}

// Returns finished markup, so the caller must not escape it again. r2 has three fixed decimals so
// that the column can be compared by eye; other numbers are shortened like coefficients.
std::string fitNumber(double v, bool r2) {
  if (!std::isfinite(v)) return "&ndash;";
  if (!r2) return html(coefficientText(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// A time of the year breaks only before its date: "0.053 y" / "(about 20 Jan)".
std::string phaseCellText(const std::string& text, Shown how) {
  // Works on text that is already escaped and adds the markup around it. The style sheet forbids
  // breaks inside each span, which leaves the blank between the two as the only place to break.
  const std::size_t open = text.find(" (");
  if (how != Shown::Phase || open == std::string::npos) return text;
  return "<span>" + text.substr(0, open) + "</span> <span>" + text.substr(open + 1) + "</span>";
}

// The overview's row of one treated series.
void statisticsRow(std::ostringstream& h, const Series* s, const Statistics& stats) {
  const std::string pos = posText(s->position);
  // Checked once per row, since the check compares all uncertainty rows of the series and holds
  // for all its columns.
  const bool withIntervals = uncertaintyHere(*s, stats);
  std::ostringstream marks;
  const int marked = noteMarks(marks, *s);
  // The script depends on this row: it cuts the position out of the id to find the series'
  // section, takes the name from the second cell, and sorts by data-v where a cell has one.
  h << "<tr id=\"row-" << pos << "\"" << (marked ? " data-noted=\"\"" : "") << "><td class=\"num\" data-v=\""
    << s->position << "\">" << s->position << "</td><td class=\"name\"><a href=\"#series-" << pos << "\">"
    << html(displayName(s->name)) << "</a></td><td class=\"marks\" data-v=\"" << marked << "\">";
  // noteMark ends each mark with a blank; the last one is dropped. With no marks the cell is quite
  // empty, which the style rule td.marks:empty needs to hide it on a narrow screen.
  std::string markText = marks.str();
  if (!markText.empty()) markText.pop_back();
  h << markText << "</td><td data-v=\"\">" << s->spark << "</td>";
  const FitQuality& q = s->quality;
  const std::string from = s->qualityFromFit ? "Fit.csv" : "the result file's values and residues";
  // A negative number of parameters means that it is not known; the tooltip then gives the points
  // alone.
  const std::string counts = q.parameters >= 0
                                 ? ", " + counted(q.points, "point") + ", " + counted(q.parameters, "parameter")
                                 : ", " + counted(q.points, "point");
  h << "<td class=\"num\" data-v=\"" << sortKey(q.r2) << "\" title=\"" << html("from " + from + counts) << "\">"
    << fitNumber(q.r2, true) << "</td><td class=\"num\" data-v=\"" << sortKey(q.sigma) << "\" title=\""
    << html("from " + from + counts) << "\">" << fitNumber(q.sigma, false) << "</td>";
  for (std::size_t c = 0; c < stats.columns.size(); ++c) {
    // A series with a success line but no statistics row, or with a short row, still gets one cell
    // per column, so that the later cells stay under their headings and the sort finds a cell at
    // each index.
    if (!s->stats || c >= s->stats->values.size()) {
      h << "<td class=\"num\" data-v=\"\">&ndash;</td>";
      continue;
    }
    const Column* col = columnOf(stats.columns[c]);
    const Shown how = col ? col->shown : Shown::Plain;
    const double v = s->stats->values[c];
    const std::string& raw = s->stats->fields[c];
    // Changes sort as changes: a rise above a fall. A time of the year may
    // take two lines, as the dates do.
    h << "<td class=\"num" << (how == Shown::Phase ? " phase" : "") << "\" data-v=\""
      << sortKey(how == Shown::Change ? -v : v) << "\" title=\"" << html(raw) << "\">"
      << phaseCellText(html(shownValue(v, how, raw)), how);
    // The whole period's change with its uncertainty, where the run gave one.
    if (const auto* row = withIntervals && stats.columns[c] == formats::TOTAL_REDUCTION
                              ? uncertaintyOf(*s, stats.columns[c])
                              : nullptr;
        row && std::isfinite(intervalOf(*row).error)) {
      // Reached only for the total change with a finite error. The interval stands in small type
      // under the value, and the sort key remains that of the value.
      const Interval i = intervalOf(*row);
      h << "<span class=\"ci\">&plusmn; " << html(errorText(i, how)) << "</span><span class=\"ci\">"
        << html(intervalText(i, how)) << "</span>";
    }
    h << "</td>";
  }
  // Without a result file the count is unknown rather than 0, so the key stays empty and the row
  // sorts last.
  h << "<td class=\"num\" data-v=\"" << (s->resultFound ? std::to_string(s->dataRows) : "") << "\">";
  if (s->resultFound)
    h << s->dataRows;
  else
    h << "&ndash;";
  // The two dates may go on two lines: daily dates would otherwise widen the table past a desktop's page.
  h << "</td><td class=\"num dates\">";
  if (!s->dataFrom.empty())
    h << "<span>" << html(s->dataFrom) << " &ndash;</span> <span>" << html(s->dataTo) << "</span>";
  else
    h << "&ndash;";
  h << "</td></tr>\n";
}

// The overview: one row per treated series, sortable and filterable.
void statisticsSection(std::ostringstream& h, const std::vector<const Series*>& rows, const Statistics& stats) {
  // The heading is written even without rows, and the table's ids are then absent, which the
  // script allows for by testing for the table first.
  h << "<h2 id=\"statistics\">Statistics</h2>\n";
  if (rows.empty()) {
    h << "<p>No series was treated.</p>\n";
  } else {
    h << "<p>One row per treated series, in list order. Click a heading to sort by it (again to reverse), type "
         "in the box to show only the series whose name holds the text. \"Worst fit first\" sorts by r\xC2\xB2, "
         "the lowest first; \"With notes only\" shows the series with a mark in the column Notes (point at a "
         "mark for its text). Changes are shares of the main component's value; each name leads to the series' "
         "charts.</p>\n";
    h << "<p class=\"filter\"><label>Filter by name <input type=\"search\" id=\"filter\" autocomplete=\"off\">"
         "</label> <button type=\"button\" id=\"worst\">Worst fit first</button> <label><input type=\"checkbox\" "
         "id=\"noted\"> With notes only</label> <span id=\"shown\" class=\"facts\" aria-live=\"polite\"></span>"
         "</p>\n";
    // The order of these headings must be that of the cells in statisticsRow, because the script
    // pairs headings and cells by index. The id r2 is how the "Worst fit first" button finds its
    // column.
    h << "<div class=\"wrap\"><table class=\"stats\" id=\"stats\">\n<thead><tr><th>No.</th><th>Series</th>"
         "<th>Notes</th><th>Values and model</th><th id=\"r2\">r\xC2\xB2</th><th>Residual SD</th>";
    for (const std::string& c : stats.columns) {
      const Column* col = columnOf(c);
      h << "<th>" << html(col ? col->title : c) << "<span class=\"csv\">" << html(c) << "</span></th>";
    }
    h << "<th>Measured values</th><th>Measured from&ndash;to</th></tr></thead>\n<tbody>\n";
    // The rows are written in list order, the order a reader sees before any sort.
    for (const Series* s : rows) statisticsRow(h, s, stats);
    h << "</tbody>\n</table></div>\n<dl>\n";
    h << "<dt>Values and model</dt><dd>The measured values (grey) with the model (orange, the column "
         "<code>Trend</code> of the result file) over the period.</dd>\n"
         "<dt>r\xC2\xB2</dt><dd>The share of the measured values' variance that the model explains: 1 minus the "
         "sum of squared residues over the sum of squared deviations of the values from their mean. 1 is a "
         "perfect fit, 0 no better than the mean; it compares series of any units.</dd>\n"
         "<dt>Residual SD</dt><dd>The residual standard deviation in the values' units: the square root of the "
         "sum of squared residues over the points less the model's free parameters. Both as in Fit.csv, taken "
         "from Fit.csv where the run refined its fits, else from the result file's values and residues (six "
         "digits).</dd>\n";
    // Columns without an entry in COLUMNS have no description and are left out of this list.
    for (const std::string& c : stats.columns)
      if (const Column* col = columnOf(c))
        h << "<dt>" << html(col->title) << "</dt><dd>" << html(col->meaning) << " Column <code>" << html(c)
          << "</code> of Statistics.csv.</dd>\n";
    h << "</dl>\n";
  }
}

// The count must come from the same shownAsTreated test as the loop below; page counts both groups
// in one pass.
void skippedSection(std::ostringstream& h, const std::vector<Series>& series, const Protocol& protocol, int skipped) {
  h << "<h2 id=\"skipped\">Skipped series</h2>\n";
  if (skipped == 0) {
    h << "<p>None: the run treated every listed series.</p>\n";
  } else {
    h << "<div class=\"wrap\"><table class=\"skipped\">\n<thead><tr><th>No.</th><th>Series</th><th>Reason</th>"
         "<th>Protocol line</th></tr></thead>\n<tbody>\n";
    for (const Series& s : series) {
      if (shownAsTreated(s)) continue;
      h << "<tr id=\"skipped-" << posText(s.position) << "\"><td class=\"num\">" << s.position
        << "</td><td class=\"name\">" << html(displayName(s.name)) << "</td><td class=\"text\">"
        << html(reasonText(s, protocol)) << "</td><td class=\"text\"><code>" << html(s.protocol.line)
        << "</code></td></tr>\n";
    }
    h << "</tbody>\n</table></div>\n";
  }
}

// The section of one treated series; its chart loads with the page, or, when
// `lazy`, as it comes into view.
void seriesSection(std::ostringstream& h, const Series* s, const Config& cfg, const Statistics& stats, bool lazy) {
  // Used for the section's anchor, the chart box's id and the link back to the row, so that all
  // three agree with the overview and the chart file.
  const std::string pos = posText(s->position);
  h << "<section class=\"series\" id=\"series-" << pos << "\">\n<h3>" << s->position << ". "
    << html(displayName(s->name)) << "</h3>\n<p class=\"facts\">";
  // Three cases are kept apart: a result file with rows, one that was read but has none, and no
  // result file at all.
  if (s->resultFound && s->steps > 0) {
    if (!s->dataFrom.empty())
      h << s->dataRows << " measured values from " << html(s->dataFrom) << " to " << html(s->dataTo);
    else
      h << "no measured values";
    h << "; the result file runs from " << html(s->walkFrom) << " to " << html(s->walkTo) << " (" << s->steps
      << " steps)";
  } else if (s->resultFound) {
    h << "the result file has no rows";
  } else {
    h << "no result file";
  }
  if (s->resultFound && !s->resultHref.empty()) h << " &middot; <a href=\"" << s->resultHref << "\">result file</a>";
  h << " &middot; <a href=\"#row-" << pos << "\">statistics row</a>";
  if (s->protocol.invalidLines > 0)
    h << " &middot; " << s->protocol.invalidLines << " line" << (s->protocol.invalidLines == 1 ? "" : "s")
      << " of the series file could not be read";
  // Shown only when r2 could be computed; a series whose result file had notes and no matching row
  // of Fit.csv has no figures here.
  if (std::isfinite(s->quality.r2))
    h << " &middot; r\xC2\xB2 " << fitNumber(s->quality.r2, true) << ", residual SD "
      << fitNumber(s->quality.sigma, false) << (s->qualityFromFit ? " (Fit.csv)" : "");
  h << "</p>\n";
  notesList(h, s->notes);
  const std::vector<std::string> refinement = refinementLines(*s);
  if (!s->reachWarnings.empty() || !s->fitWarnings.empty() || !s->systemWarnings.empty() || !refinement.empty()) {
    h << "<ul class=\"reach\">\n";
    // The warnings come before the refinement notes, and the word "Warning" is put before the
    // former only. The style class is the one used for the marks of the overview.
    for (const auto* list : {&s->reachWarnings, &s->fitWarnings, &s->systemWarnings})
      for (const std::string& w : *list) h << "<li>Warning: " << html(w) << "</li>\n";
    for (const std::string& n : refinement) h << "<li>" << html(n) << "</li>\n";
    h << "</ul>\n";
  }
  // The box is filled by the script: data-src names the file to load, data-lazy delays it, and
  // min-height keeps room so that the page does not jump when the chart arrives. The text inside
  // stays visible when scripts are off.
  if (s->chart) {
    legend(h, cfg.resol, s->beforeData || s->afterData, s->denseValues);
    const std::string file = chartFileName(s->position);
    h << "<div class=\"chartbox\" id=\"chart-" << pos << "\" data-src=\"" << file << "\""
      << (lazy ? " data-lazy=\"\"" : "") << " style=\"min-height:" << s->chartHeight << "px\"><p class=\"wait\">"
      << (lazy ? "The chart of this series loads when it comes into view" : "The chart of this series is loading")
      << " (it needs JavaScript).</p></div>\n";
  } else {
    h << "<p class=\"facts\">No chart: " << html(s->chartProblem) << ".</p>\n";
  }
  coefficientTable(h, *s, cfg);
  // The table needs both the refined fit and the statistics to agree. When only the statistics
  // differ, the note here explains it; when the fit itself differs, coefficientTable has already
  // said so, and nothing is added.
  if (uncertaintyHere(*s, stats))
    uncertaintyTable(h, *s, stats);
  else if (!s->uncertainty.empty() && refinedHere(*s))
    h << "<p class=\"reach stale\">Uncertainty.csv was left out for this series: its values are not those of "
         "its row of Statistics.csv, so it comes from another run.</p>\n";
  h << "</section>\n";
}

// Builds the complete page in memory, so that a failure on the way leaves no half-written file.
// The order of the calls is the order on the page.
std::string page(const fs::path& work, const ConfigRead& config, const Protocol& protocol, const Statistics& stats,
                 const std::vector<Series>& series, const std::vector<std::string>& notes,
                 const std::string& statsHref) {
  const Config& cfg = config.cfg;
  std::ostringstream h;
  int treated = 0, skipped = 0;
  std::vector<const Series*> rows;
  // Counted before anything is written, because the head already shows the numbers. rows points
  // into series, which must not change while the page is built.
  for (const Series& s : series) {
    if (shownAsTreated(s)) {
      ++treated;
      rows.push_back(&s);
    } else {
      ++skipped;
    }
  }
  pageHead(h, work, cfg, series.size(), treated, skipped, statsHref);
  std::size_t stale = 0;
  bool uncertainty = false;
  for (const Series* s : rows) {
    // Adds 1 for a treated series that has refined rows which do not match its result file, so
    // that one sentence at the top can sum up what each such section says in detail.
    stale += (!s->refined.empty() || s->fit || !s->uncertainty.empty()) && !refinedHere(*s);
    uncertainty = uncertainty || !s->uncertainty.empty();
  }
  if (stale > 0)
    h << "<p class=\"reach stale\">The refined tables " << refinedTableNames(uncertainty) << " were left out for "
      << stale << " of " << rows.size()
      << " treated series: they are not the refined fits of those series' result files, "
      << "so they come from another run (for instance an earlier run with --refine; a plain run leaves them in "
         "place). Each of those series says so.</p>\n";
  notesSection(h, series, notes);
  statisticsSection(h, rows, stats);
  skippedSection(h, series, protocol, skipped);
  h << "<h2 id=\"charts\">Series</h2>\n";
  if (!rows.empty()) h << seriesIntro(cfg.resol == Resol::Annual);
  // The limit itself still loads at once: 500 series are all loaded with the page, 501 make every
  // chart wait for its turn.
  const bool lazy = rows.size() > EAGER_CHARTS;
  for (const Series* s : rows) seriesSection(h, s, cfg, stats, lazy);
  // The script looks up its elements as soon as it runs, so it has to come after all sections. It
  // is written unescaped, and must therefore not contain a closing script tag.
  h << "<script>" << PAGE_SCRIPT << "</script>\n</body>\n</html>\n";
  return h.str();
}

// A link from the report directory to a file, or "" when there is none.
std::string relativeHref(const fs::path& target, const fs::path& from) {
  // Works on the path text alone and does not look at the disk, so the file need not exist. From
  // "/w/out/report" the file "/w/out/Statistics.csv" becomes "../Statistics.csv". Paths with
  // different roots have no relative form and give no link.
  fs::path rel = target.lexically_normal().lexically_relative(from.lexically_normal());
  if (rel.empty() || rel.is_absolute()) return "";
  std::string s = rel.generic_string();
  return urlPath(s);
}

// Chart files of an earlier report, which may have had more series.
void removeStaleCharts(const fs::path& dir) {
  // With the error code the search of a missing or unreadable directory ends at once instead of
  // throwing; a file that cannot be removed is passed over.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    const bool svg = n.size() > 4 && n.substr(n.size() - 4) == ".svg";
    const bool js = n.size() > 3 && n.substr(n.size() - 3) == ".js";
    const std::size_t dot = n.rfind('.');
    // Only names of the form "chart-", digits and one of the two endings are removed. In
    // "chart-0012.js" the first character after the prefix that is no digit is the dot at 10, the
    // last dot, so it matches; "chart-old.js" does not and stays.
    if ((svg || js) && n.rfind("chart-", 0) == 0 && dot > 6 && n.find_first_not_of("0123456789", 6) == dot)
      fs::remove(e.path(), ec);
  }
  fs::remove_all(dir / "chart-data", ec);
}

// The run's model as the search has it, for the rule of the search's reach;
// empty when config.dat does not give the whole model or the run would stop on it.
std::optional<INPOUTP::Config> searchConfig(const Config& cfg) {
  // Without the model's shape or a known resolution the search's rules cannot be applied, so the
  // callers get no configuration and give no such warnings.
  if (!cfg.modelRead || cfg.resol == Resol::Unknown) return std::nullopt;
  INPOUTP::Config run;
  run.RESOL.assign(cfg.resolWord);
  INPOUTP::ModelSettings m;
  m.nexp = cfg.components;
  m.npow = cfg.power;
  m.ranges = cfg.ranges;
  m.nhc = cfg.harmonicComponents;
  m.periods = cfg.periods;
  m.nharm = cfg.harmonics;
  // A true result means that the settings were refused, and a run with them would have no fit to
  // judge.
  if (INPOUTP::applyModelSettings(run, m)) return std::nullopt;
  return run;
}

// The warnings of the search's reach for a series, from its result file's
// coefficients, as the run gives them.
std::vector<std::string> reachWarnings(const Series& s, const std::optional<INPOUTP::Config>& run) {
  // Returns nothing for a refined fit, and when the number of coefficient lines is not the number
  // of components, since the lines could not be assigned then.
  if (!run || refinedHere(s) || s.coefficients.size() != static_cast<std::size_t>(run->NEXP)) return {};
  INPOUTP::ExpCoefs kept{};
  // Components and their array index count from 1, lines from 0. One short or unreadable line
  // drops the warnings of the whole series, because the rule needs the complete set.
  for (int i = 1; i <= run->NEXP; ++i) {
    const auto& line = s.coefficients[std::size_t(i - 1)];
    if (line.size() < static_cast<std::size_t>(run->NPOW + 1)) return {};
    for (int p = 0; p <= run->NPOW; ++p) kept(i, p) = line[std::size_t(p)];
  }
  return PROCS::reachWarnings(displayName(s.name), *run, kept);
}

// The warnings of a linear system that does not determine the coefficients,
// as the run gives them: the series file read again as the run read it, the
// design at the result file's exponent coefficients. The residual sum is
// judged from the result file itself (fitWarnings).
std::vector<std::string> systemWarnings(const Series& s, const std::optional<INPOUTP::Config>& run,
                                        const fs::path& work, const Config& cfg) {
  // Needs more than reachWarnings does: the years too, because the series file is read again over
  // the analysis period.
  if (!run || !cfg.yearsRead || refinedHere(s) || s.coefficients.size() != static_cast<std::size_t>(run->NEXP))
    return {};
  // Numbers per line: NPOW + 1 exponents, 1 amplitude and a cosine-sine pair per seasonal
  // component and harmonic. With NPOW 1, NHC 1 and NHARM 2 that is 1 + 2 + 4 = 7. Checked before
  // the loop below, which reads without further tests.
  const std::size_t columns = static_cast<std::size_t>(run->NPOW + 2 + 2 * run->NHC * run->NHARM);
  MODEL::KeptModel kept{};
  for (int i = 1; i <= run->NEXP; ++i) {
    const auto& line = s.coefficients[std::size_t(i - 1)];
    if (line.size() < columns) return {};
    // One running index takes the numbers in file order, the order of coefficientNames: exponents,
    // amplitude, then cosine and sine of each harmonic. Component 0 of CBEST holds the amplitude;
    // for the others the third index is 1 for cosine and 2 for sine.
    std::size_t c = 0;
    for (int p = 0; p <= run->NPOW; ++p) kept.ECBEST(i, p) = line[c++];
    kept.CBEST(i, 0, 1, 1) = line[c++];
    for (int j = 1; j <= run->NHC; ++j)
      for (int k = 1; k <= run->NHARM; ++k) {
        kept.CBEST(i, j, 1, k) = line[c++];
        kept.CBEST(i, j, 2, k) = line[c++];
      }
  }
  // A copy, since several threads share the configuration and this one needs the input folder and
  // the years as well.
  INPOUTP::Config read = *run;
  read.INDIR.assign(cfg.indir);
  read.YEARS[0] = cfg.firstYear;
  read.YEARS[1] = cfg.lastYear;
  auto points = std::make_unique<INPOUTP::Series>();
  points->CURFILE.assign(s.name);
  // Takes whatever reading the series would print, so that the report's own messages stay free of
  // it.
  std::ostringstream ignored;
  const INPOUTP::RunContext context(work.string(), ignored, ignored);
  INPOUTP::MessageLog log;
  std::int32_t iskip = 0;
  INPOUTP::READDATA(read, *points, log, context, iskip);
  // A series that is skipped on reading has no points to build the linear system from, so there is
  // nothing to warn of.
  if (iskip != 0) return {};
  PROCS::FitDoubts d = PROCS::fitDoubts(read, *points, kept);
  // Both sums are set to 0 so that the residual sum plays no part in these warnings; readSeries
  // has already judged it from the result file.
  d.ssq = d.sumSquares = 0;
  return PROCS::doubtWarnings(displayName(s.name), d);
}

// What a treated series' files say: its result file read into `s`, its chart
// file written. Runs on several threads, one series each.
void readSeries(Series& s, const fs::path& work, const Config& cfg, const fs::path& reportDir,
                const std::optional<INPOUTP::Config>& run) {
  // The resolution decides how a result file is read, so without it nothing is opened and the
  // series keeps its empty fields.
  if (cfg.resol == Resol::Unknown) {
    s.chartProblem = "the resolution of config.dat is unknown";
    return;
  }
  // The output folder is used as a plain prefix, so it has to end with its separator. The name is
  // also quoted with each note below.
  const std::string resName = cfg.outdir + std::string(formats::RESULT_PREFIX) + s.name;
  const fs::path file = under(work, resName);
  ResultFile rf = readResultFile(file, cfg.resol);
  s.resultFound = rf.found;
  s.steps = static_cast<int>(rf.steps.size());
  s.dataRows = rf.dataRows;
  // The two lists are moved out of rf, so everything after this must use those of s.
  s.coefficientLines = std::move(rf.coefficientLines);
  s.coefficients = std::move(rf.coefficients);
  s.resultHref = relativeHref(file, reportDir);
  // A file cut at a year's end still reads well: the series file tells how
  // far the walk must go.
  if (rf.found && rf.notes.empty() && !rf.steps.empty() && cfg.yearsRead) {
    // The period the series covers in its own file, within the analysis years, gives the number of
    // steps the walk should have. When the series file is not found, need stays 0 and the test is
    // off.
    const SeriesYears years = seriesYears(under(work, cfg.indir + s.name), cfg.resol, cfg.firstYear, cfg.lastYear);
    const long long need = years.found ? walkSteps(cfg.resol, years.first, years.last) : 0;
    // The first year must agree, or the file belongs to another walk and its length proves
    // nothing. With 120 steps needed and 108 rows present the note is added; because rf.notes is
    // then no longer empty, the fit is not judged further down.
    if (years.found && static_cast<long long>(rf.steps.size()) < need && rf.steps.front().year == years.first)
      rf.notes.push_back("the result file has " + counted(static_cast<long long>(rf.steps.size()), "row") +
                         ", but the walk of the " + "series from " + std::to_string(years.first) + " to " +
                         std::to_string(years.last) + " needs " + std::to_string(need) + ": it is truncated after " +
                         stepDate(rf.steps.back(), cfg.resol));
  }
  // Copied only after the check for a cut file, so that its note is included.
  for (const std::string& n : rf.notes) s.notes.push_back(n + " (" + resName + ")");
  if (!rf.found) {
    s.chartProblem = "there is no result file";
    return;
  }
  if (!rf.steps.empty()) {
    s.walkFrom = stepDate(rf.steps.front(), cfg.resol);
    s.walkTo = stepDate(rf.steps.back(), cfg.resol);
    const DataSpan span = dataSpan(rf);
    // A negative index means that no step has a measured value; the dates then stay empty and the
    // page shows a dash.
    if (span.first >= 0) {
      s.dataFrom = stepDate(rf.steps[span.first], cfg.resol);
      s.dataTo = stepDate(rf.steps[span.last], cfg.resol);
      // With 120 steps and measured values from index 0 to 107, nothing lies before them, and 108
      // < 120 marks steps after them. Either flag adds the dashed key to the legend.
      s.beforeData = span.first > 0;
      s.afterData = span.last + 1 < static_cast<int>(rf.steps.size());
    }
    int values = 0;
    // Missing and non-finite values do not count, since they are not drawn. The legend uses the
    // result to choose between a dot and a line as the key.
    for (const Step& st : rf.steps) values += st.hasValue && std::isfinite(st.value);
    s.denseValues = values > 2 * CHART_COLUMNS;
    // The run's own rule on the sums of the file's six-digit numbers.
    if (rf.notes.empty()) {
      // A model of zero would leave the values themselves as residues, so a residual sum above the
      // sum of squared values is worse than no model. Values 1 and 2 with residues 2 and 2 give 8
      // against 5 and a warning.
      double ssq = 0, sumSquares = 0;
      for (const Step& st : rf.steps)
        if (st.hasValue) ssq += st.residue * st.residue, sumSquares += st.value * st.value;
      if (ssq > sumSquares) s.fitWarnings.push_back(PROCS::worseThanNoneWarning(displayName(s.name), ssq, sumSquares));
    }
  }
  // A file with notes may lack rows or numbers, so no quality is computed from it. readAllSeries
  // may still replace this by the row of Fit.csv.
  if (rf.notes.empty()) s.quality = fitQualityOf(rf.steps, s.coefficients, run);
  std::string svg;
  // On failure chartSvg has put the reason into chartProblem, and the series stays on the page
  // with its numbers but without a chart or sparkline.
  if (!chartSvg(rf, cfg.resol, svg, s.chartProblem)) return;
  s.spark = sparkline(rf);
  // Takes the first height attribute of the drawing; the 8 skips the name, the equals sign and the
  // quote. 400 is used when there is none, and only reserves room until the chart has loaded.
  const std::size_t h = svg.find("height=\"");
  s.chartHeight = h == std::string::npos ? 400 : std::atoi(svg.c_str() + h + 8);
  const fs::path chart = reportDir / chartFileName(s.position);
  // The position is unique within the report, so no two threads write the same file.
  std::ofstream out(chart, std::ios::binary | std::ios::trunc);
  out << chartScript(s.position, svg);
  // Flushing here brings out an error while it can still be reported. The failure is also added to
  // the notes, so it is printed and changes the exit status, but the other series go on.
  if (!out.flush()) {
    s.chartProblem = "the chart file cannot be written: " + std::string(std::strerror(errno));
    s.notes.push_back(s.chartProblem);
    return;
  }
  s.chart = true;
}

}  // namespace

// What the report reads besides the result and series files, with the
// notes on it. The series point into its tables.
struct RunFiles {
  // Must be filled before readRunFiles is called, which takes the folders and the resolution from
  // it.
  ConfigRead config;
  FileList list;
  Protocol protocol;
  fs::path statsFile;
  Statistics stats;
  // seriesOf stores pointers to the rows of these tables and of stats, so none of them may grow or
  // move while a Series is in use.
  CsvTable refined, fits, uncertainty;  // written by refined runs only: their absence is no fault
  std::vector<std::string> notes;
};

// Gathers the notes of all inputs in the order they are read, which is also the order of the page
// and of the messages. None of these files stops the report when it is missing; the notes tell
// what is lacking.
void readRunFiles(const fs::path& work, RunFiles& in) {
  const Config& cfg = in.config.cfg;
  std::vector<std::string>& notes = in.notes;
  notes = in.config.notes;
  in.list = readFileList(work / formats::FILE_LIST);
  notes.insert(notes.end(), in.list.notes.begin(), in.list.notes.end());
  // Needs the names of the list, so the list is read first. The result has one entry per name at
  // the same index, on which seriesOf relies.
  in.protocol = readProtocol(work / formats::PROTOCOL_FILE, in.list.names);
  const Protocol& protocol = in.protocol;
  notes.insert(notes.end(), protocol.notes.begin(), protocol.notes.end());
  // A missing protocol and an unfinished one exclude each other here, so that a missing file does
  // not also count as a run that broke off.
  if (!protocol.found)
    notes.push_back("Protocol.txt cannot be opened: which series were skipped, and why, is unknown");
  else if (!protocol.finished)
    notes.push_back("the run did not finish: Protocol.txt does not end with \"Done\"; its last line is " +
                    inQuotes(protocol.lastLine));
  in.statsFile = under(work, cfg.outdir + std::string(formats::STATISTICS_FILE));
  in.stats = readStatistics(in.statsFile, cfg.resol);
  notes.insert(notes.end(), in.stats.notes.begin(), in.stats.notes.end());
  in.refined = readCoefficients(under(work, cfg.outdir + std::string(formats::COEFFICIENTS_FILE)));
  in.fits = readFitTable(under(work, cfg.outdir + std::string(formats::FIT_FILE)));
  notes.insert(notes.end(), in.refined.notes.begin(), in.refined.notes.end());
  notes.insert(notes.end(), in.fits.notes.begin(), in.fits.notes.end());
  in.uncertainty = readUncertainty(under(work, cfg.outdir + std::string(formats::UNCERTAINTY_FILE)));
  notes.insert(notes.end(), in.uncertainty.notes.begin(), in.uncertainty.notes.end());
}

// The series of the list, each with its statistics row (rows follow the list
// order of the treated series), then the rows of no entry; each treated one
// with its rows of the refined tables.
std::vector<Series> seriesOf(const RunFiles& in) {
  const FileList& list = in.list;
  const Protocol& protocol = in.protocol;
  const Statistics& stats = in.stats;
  // Indexes by series name, so that each table is walked once. Rows of one name keep the order
  // they have in their file.
  std::map<std::string, std::vector<const std::vector<std::string>*>> refinedOf;
  for (const auto& r : in.refined.rows) refinedOf[r[0]].push_back(&r);
  std::map<std::string, const std::vector<std::string>*> fitOf;
  // A later row of the same name replaces an earlier one, so the last one counts.
  for (const auto& r : in.fits.rows) fitOf[r[0]] = &r;
  std::map<std::string, std::vector<const std::vector<std::string>*>> uncertaintyRows;
  for (const auto& r : in.uncertainty.rows) uncertaintyRows[r[0]].push_back(&r);

  std::vector<Series> series;
  // The next unused row of Statistics.csv. It moves on only when a series takes its row, so rows
  // and list must follow the same order.
  std::size_t row = 0;
  for (std::size_t i = 0; i < list.names.size(); ++i) {
    Series s;
    s.position = static_cast<int>(i + 1);
    s.name = list.names[i];
    s.protocol = protocol.entries[i];
    // A skipped series takes no row; one of unknown fate may, and is then shown as treated. With
    // list A, B, C and rows A, X, C, only A finds its row: B and C are compared with X, and X and
    // C are appended below as positions 4 and 5.
    if (s.protocol.fate != Fate::Skipped && row < stats.rows.size() && stats.rows[row].name == s.name)
      s.stats = &stats.rows[row++];
    if (s.protocol.fate == Fate::Treated && !s.stats && stats.found)
      s.notes.push_back("Statistics.csv has no row for this series, although Protocol.txt says it was treated");
    // Said only when the protocol exists and is complete, since otherwise the silence is already
    // explained by a note on the protocol itself.
    if (s.protocol.fate == Fate::Unknown && protocol.found && protocol.finished && !s.stats)
      s.notes.push_back("Protocol.txt says nothing about this series");
    // Looks at earlier entries only, so the first of several equal names gets no note and each
    // later one gets a single note.
    for (std::size_t k = 0; k < i; ++k)
      if (list.names[k] == s.name) {
        s.notes.push_back("listed more than once: its result file holds the last of them");
        break;
      }
    series.push_back(std::move(s));
  }
  // What is left over starts at the first row that found no entry in its place. These series carry
  // a statistics row, so they count as treated and get a result file lookup of their own.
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
  // Done last, when both the listed and the appended series exist. Skipped ones stay without
  // refined rows, as their sections do not show any.
  for (Series& s : series) {
    if (!shownAsTreated(s)) continue;
    if (auto r = refinedOf.find(s.name); r != refinedOf.end()) s.refined = r->second;
    if (auto f = fitOf.find(s.name); f != fitOf.end()) s.fit = f->second;
    if (auto u = uncertaintyRows.find(s.name); u != uncertaintyRows.end()) s.uncertainty = u->second;
  }
  return series;
}

// Reads the result file of every series in `todo` into its chart file; the
// series are independent, so several threads share the work.
void readAllSeries(const std::vector<Series*>& todo, const fs::path& work, const Config& cfg, const fs::path& reportDir,
                   int threadCount, const std::optional<INPOUTP::Config>& run) {
  // Hands out the indices: each increment gives one thread an index no other gets, so a Series is
  // changed by one thread alone and needs no lock. The other arguments are only read.
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work_on = [&] {
    try {
      for (std::size_t i; (i = next++) < todo.size();) {
        Series& s = *todo[i];
        readSeries(s, work, cfg, reportDir, run);
        // Must follow readSeries, which loads the coefficients that refinedHere compares and sets
        // the quality replaced here. The two calls below need the same coefficients.
        if (s.fit && refinedHere(s)) s.quality = fitQualityOf(*s.fit), s.qualityFromFit = true;
        s.reachWarnings = reachWarnings(s, run);
        s.systemWarnings = systemWarnings(s, run, work, cfg);
      }
    } catch (...) {
      // An exception that left a thread's function would end the program, so it is kept for the
      // caller. The lock makes sure that only the first is stored.
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
      // Moves the counter to the end, so the other threads stop after the series they are working
      // on.
      next = todo.size();
    }
  };
  {
    // At most one thread per 20 series, plus one, and at least one: 100 series with 8 threads
    // allowed give 6, 19 series give 1. A thread count of 0 or below counts as 1.
    const std::size_t threads = std::min<std::size_t>(std::max(threadCount, 1), todo.size() / 20 + 1);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work_on);
    // The calling thread takes its share, which is why the pool starts counting at 1.
    work_on();
    for (std::thread& t : pool) t.join();
  }
  // Raised only after all threads have been joined, so that none still writes to the series while
  // the caller unwinds.
  if (failure) std::rethrow_exception(failure);
}

// Writes the page whole or not at all; false with the reason said.
bool writePage(const fs::path& reportDir, const std::string& text, const std::function<void(const std::string&)>& say) {
  // Written under another name in the same directory first, so an earlier index.html stays intact
  // until the new text is complete.
  const fs::path part = reportDir / "index.html.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is flushed to see write errors before the rename, and the inner block closes it,
    // since some systems refuse to rename an open file.
    if (!out.flush()) {
      say(part.string() + " cannot be written: " + std::strerror(errno) + "; no report written");
      return false;
    }
  }
  // Replaces an existing page in one step. A failure throws a filesystem_error, which build turns
  // into a message.
  fs::rename(part, reportDir / "index.html");
  return true;
}

// Returns STATUS_CLEAN when the page was written without notes, STATUS_NOTES when there was
// something to report, and STATUS_NO_REPORT when no page was written. Warnings on the fit itself
// do not change the status.
int build(const Options& options, std::ostream& messages) {
  auto say = [&](const std::string& text) { messages << "reduvav-report: " << readableText(text) << '\n'; };
  try {
    fs::path work = fs::absolute(options.workDir).lexically_normal();
    if (!work.has_filename() && work.has_parent_path()) work = work.parent_path();  // "dir/" from "dir/."
    if (!fs::is_directory(work)) {
      say(options.workDir.string() + " is not a directory");
      return STATUS_NO_REPORT;
    }
    RunFiles in;
    in.config = readConfig(work / formats::CONFIG_FILE);
    // A configuration that cannot be used ends the work before anything is created or removed in
    // the output folder.
    if (in.config.fatal) {
      for (const std::string& n : in.config.notes) say(n + "; no report written");
      return STATUS_NO_REPORT;
    }
    const Config& cfg = in.config.cfg;
    // The series point into `in`, so it is filled here once and not changed again until the page
    // is written.
    readRunFiles(work, in);
    std::vector<Series> series = seriesOf(in);

    const fs::path reportDir = under(work, cfg.outdir + "report");
    fs::create_directories(reportDir);
    // Must come before readAllSeries, which writes its chart files into the same directory under
    // the same kind of name.
    removeStaleCharts(reportDir);
    // Pointers into series, taken once the vector has its final size. They include treated series
    // without a result file, which readSeries marks as such.
    std::vector<Series*> todo;
    for (Series& s : series)
      if (shownAsTreated(s)) todo.push_back(&s);
    readAllSeries(todo, work, cfg, reportDir, options.threads, searchConfig(cfg));

    const std::string statsHref = in.stats.found ? relativeHref(in.statsFile, reportDir) : "";
    // The page is built after all threads have finished, because it uses the notes, charts and
    // qualities they filled in.
    if (!writePage(reportDir, page(work, in.config, in.protocol, in.stats, series, in.notes, statsHref), say))
      return STATUS_NO_REPORT;

    // Printed after the page is in place, so that a failed write is reported without a list of
    // notes that no page holds.
    int noted = 0;
    for (const std::string& n : in.notes) say(n), ++noted;
    for (const Series& s : series)
      for (const std::string& n : s.notes) say(displayName(s.name) + ": " + n), ++noted;
    int drawn = 0;
    // Counts the charts actually written, which can be fewer than the treated series.
    for (const Series* s : todo) drawn += s->chart;
    say("wrote " + (reportDir / "index.html").string() + " (" + std::to_string(series.size()) + " series, " +
        counted(drawn, "chart") + ")");
    // The number of notes is that of the run and of all series together, skipped ones included.
    return noted == 0 ? STATUS_CLEAN : STATUS_NOTES;
  } catch (const fs::filesystem_error& e) {
    say(std::string(e.what()) + "; no report written");
  } catch (const std::bad_alloc&) {
    say("out of memory; no report written");
  }
  return STATUS_NO_REPORT;
}

}  // namespace REPORT
