// Bad or partial input: every case still gets a page (unless there is nowhere
// to write it), a note on the page and a message, and charts for what is sound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "Escape.h"
#include "Report.h"
#include "ReportInput.h"
#include "ReportTestKit.h"

using namespace reporttest;
using testkit::splitLines;

namespace {

// Ends each joined line with a newline, so a cut made this way falls at a line end; a cut inside a
// row is made by appending a piece of the next line. A count beyond the end is clamped, so
// lines.size() rewrites the whole file.
std::string joinLines(const std::vector<std::string>& lines, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) s += lines[i] + "\n";
  return s;
}

// Data rows (rows with a value) among lines from..to (1-based) of a result file.
int dataRows(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  // Both bounds are used unchecked: from must be at least 1 and to no more than the number of
  // lines. A row without a value has an empty second field, which shows as two commas in a row,
  // and the comparison adds 0 for it and 1 for the others.
  int n = 0;
  for (std::size_t i = from; i <= to; ++i) n += lines[i - 1].find(",,") == std::string::npos;
  return n;
}

// One way to damage a finished run and what the report must then do. Each case gets its own copy
// of the run, so cases don't influence each other and their order is free.
struct Case {
  const char* what;
  // Changes the finished example run; may set the markers expected in north's chart.
  std::function<void(const WorkDir&, int& northMarkers)> mutate;
  int status;
  // Substrings that must each occur; further messages do not fail the case.
  std::vector<std::string> said;   // in the messages
  // An entry that begins with '<' is searched as markup, any other is escaped first, as text on
  // the page is.
  std::vector<std::string> shown;  // on the page
  // Stands for both the chart file and the page's reference to it, which must agree.
  bool charts[2];                  // north's and south's chart drawn
  // False means that index.html must not exist; the checks of page, links and charts are then
  // skipped.
  bool page = true;
};

// A mutation that leaves northMarkers alone switches off the marker count for its case. Rows that
// omit the last member expect a page.
const Case CASES[] = {
    {"a result file is missing",
     [](const WorkDir& w, int&) { fs::remove(w.path() / "out/Res_south.dat"); },
     REPORT::STATUS_NOTES,
     {"reduvav-report: south.dat: the result file was not found"},
     {"the result file was not found", "No chart: there is no result file."},
     {true, false}},
    {"a result file cut inside a row",
     [](const WorkDir& w, int& markers) {
       const auto lines = w.lines("out/Res_north.dat");
       w.write("out/Res_north.dat", joinLines(lines, 100) + lines[100].substr(0, 30));
       markers = dataRows(lines, 4, 100);
     },
     REPORT::STATUS_NOTES,
     {"north.dat: the last line of the result file (line 101) is cut short: the file is truncated",
      "north.dat: the result file stops at 1999-01, before the end of that year: it is truncated"},
     {"(line 101) is cut short", "stops at 1999-01"},
     {true, true}},
    {"a result file cut right after a December row",
     [](const WorkDir& w, int& markers) {
       // 120 monthly rows are exactly ten years, 1991 to 2000. The file then ends at a year's end
       // with a whole line, so only the period of the run, 20 years or 240 rows, shows that
       // something is missing.
       const auto lines = w.lines("out/Res_north.dat");
       w.write("out/Res_north.dat", joinLines(lines, 3 + 120));
       markers = dataRows(lines, 4, 123);
     },
     REPORT::STATUS_NOTES,
     {"north.dat: the result file has 120 rows, but the walk of the series from 1991 to 2010 needs 240: it is "
      "truncated after 2000-12 (out/Res_north.dat)"},
     {"needs 240: it is truncated after 2000-12"},
     {true, true}},
    {"a result file cut at a line end within a year",
     [](const WorkDir& w, int& markers) {
       const auto lines = w.lines("out/Res_north.dat");
       w.write("out/Res_north.dat", joinLines(lines, 100));
       markers = dataRows(lines, 4, 100);
     },
     REPORT::STATUS_NOTES,
     {"north.dat: the result file stops at 1999-01, before the end of that year"},
     {"stops at 1999-01"},
     {true, true}},
    {"a result file cut before its column header",
     [](const WorkDir& w, int&) { w.write("out/Res_north.dat", joinLines(w.lines("out/Res_north.dat"), 2)); },
     REPORT::STATUS_NOTES,
     {"north.dat: the result file ends before its column header"},
     {"No chart: the result file has no rows to draw."},
     {false, true}},
    {"an empty result file",
     [](const WorkDir& w, int&) { w.write("out/Res_north.dat", ""); },
     REPORT::STATUS_NOTES,
     {"north.dat: the result file is empty"},
     {"the result file is empty"},
     {false, true}},
    {"a result file with a row that cannot be read",
     [](const WorkDir& w, int& markers) {
       auto lines = w.lines("out/Res_north.dat");
       lines[49] = " 1994,    x,,  0.1E+01";
       w.write("out/Res_north.dat", joinLines(lines, lines.size()));
       markers = dataRows(lines, 4, 49);
     },
     REPORT::STATUS_NOTES,
     {"north.dat: line 50 of the result file cannot be read; the chart ends before it"},
     {"line 50 of the result file cannot be read"},
     {true, true}},
    {"a result file whose dates jump",
     [](const WorkDir& w, int&) {
       auto lines = w.lines("out/Res_north.dat");
       lines.erase(lines.begin() + 9);
       w.write("out/Res_north.dat", joinLines(lines, lines.size()));
     },
     REPORT::STATUS_NOTES,
     {"north.dat: line 10 of the result file holds the date 1991-08, which does not follow"},
     {"holds the date 1991-08"},
     {true, true}},
    {"a Statistics.csv row without its series",
     [](const WorkDir& w, int&) {
       w.write("out/Statistics.csv", w.read("out/Statistics.csv") +
                                         "ghost.dat,  0.1E+00,  0.1E+00,  0.1E+00,  0.1E+00,  0.1E+00,  0.1E+00,"
                                         "  0.1E+00\n");
     },
     REPORT::STATUS_NOTES,
     {"reduvav-report: Statistics.csv line 4 cannot be read"},
     {},
     {true, true}},
    {"a Statistics.csv row whose result file is missing",
     [](const WorkDir& w, int&) {
       // This row is readable, so its series enters the report as the third, after the two of
       // files.dat, and is then reported once for the missing entry and once for the missing
       // result file.
       w.write("out/Statistics.csv", w.read("out/Statistics.csv") +
                                         "ghost.dat,  0.100000E+00,  0.100000E+00,  0.100000E+00,  0.100000E+00,"
                                         "  0.100000E+00,  0.100000E+00,  0.100000E+00\n");
     },
     REPORT::STATUS_NOTES,
     {"ghost.dat: Statistics.csv line 4 holds this series, but files.dat has no treated entry",
      "ghost.dat: the result file was not found"},
     {"<a href=\"#series-0003\">ghost.dat</a>", "the result file was not found"},
     {true, true}},
    {"no Statistics.csv",
     [](const WorkDir& w, int&) { fs::remove(w.path() / "out/Statistics.csv"); },
     REPORT::STATUS_NOTES,
     {"Statistics.csv cannot be opened"},
     {"Statistics.csv cannot be opened"},
     {true, true}},
    {"a Statistics.csv row that cannot be read",
     [](const WorkDir& w, int&) {
       auto lines = w.lines("out/Statistics.csv");
       // The replacement is also 12 characters long, so the field keeps its width and only one
       // digit is bad. The search relies on this exact figure in north's row: if the example's
       // results change, find gives npos and replace throws std::out_of_range.
       lines[1].replace(lines[1].find("0.498874E+00"), 12, "0.4988x4E+00");
       w.write("out/Statistics.csv", joinLines(lines, lines.size()));
     },
     REPORT::STATUS_NOTES,
     {"Statistics.csv line 2 cannot be read", "north.dat: Statistics.csv has no row for this series"},
     {"Statistics.csv line 2 cannot be read"},
     {true, true}},
    {"a Statistics.csv cut inside its last row",
     [](const WorkDir& w, int&) {
       const auto lines = w.lines("out/Statistics.csv");
       // South's row loses its end and its newline, so the case expects two notes: one for the cut
       // line and one for the series left without a row.
       w.write("out/Statistics.csv", joinLines(lines, 2) + lines[2].substr(0, 40));
     },
     REPORT::STATUS_NOTES,
     {"Statistics.csv line 3 is cut short", "south.dat: Statistics.csv has no row"},
     {"Statistics.csv line 3 is cut short"},
     {true, true}},
    {"Coefficients.csv and Fit.csv of a refined run",
     [](const WorkDir& w, int&) {
       // The value of a0 has more digits than the page shows: the cell holds 0.03467 and its title
       // the text as written. The nan fields are legitimate here and must not cause a note.
       w.write("out/Coefficients.csv",
               "File,component,coefficient,value,standard error,lower 95%,upper 95%\n"
               "north.dat,1,a0,0.034673612345,0.0012,0.0323,0.0370\n"
               "north.dat,1,amplitude,47.9087,nan,nan,nan\n"
               "north.dat,1,half_life,19.99,0.69,18.6,21.4\n"
               "south.dat,1,a0,0.0111,0.002,0.007,0.015\n");
       // Only north has a row. South's missing one is no reason for a note, since the case expects
       // a clean status.
       w.write("out/Fit.csv", "File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic\n"
                              "north.dat,237,7,101.5,100.25,0.66,0.991,-180.2,-156.0\n");
     },
     REPORT::STATUS_CLEAN,
     {},
     {"Fitted coefficients with their standard errors", "<code>half_life</code>",
      "<td class=\"num\" title=\"0.034673612345\">0.03467</td><td class=\"num\" title=\"0.0012\">0.001200</td>",
      "<td class=\"num\" title=\"nan\">nan</td>", "Fit (Fit.csv): points 237", "r\xC2\xB2 0.9910"},
     {true, true}},
    {"a Coefficients.csv with another header and a Fit.csv row cut short",
     [](const WorkDir& w, int&) {
       // With this header the file is not used, and the page falls back to the coefficients of the
       // result file.
       w.write("out/Coefficients.csv", "File,coefficient,value\nnorth.dat,a0,0.03\n");
       w.write("out/Fit.csv", "File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic\nnorth.dat,237,7\n");
     },
     REPORT::STATUS_NOTES,
     {"Coefficients.csv does not begin with the header line", "Fit.csv line 2 has 3 fields where the header has 9"},
     {"Fitted coefficients (the result file"},
     {true, true}},
    {"a Fit.csv row with a garbage field",
     [](const WorkDir& w, int&) {
       // The row has all nine fields, so it passes the check that the previous case fails and is
       // rejected for the content of one field.
       w.write("out/Fit.csv",
               "File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic\n"
               "north.dat,abc,7,101.5,100.25,0.66,0.991,-180.2,-156.0\n");
     },
     REPORT::STATUS_NOTES,
     {"Fit.csv line 2 has \"abc\" as its points, which is not a whole number; it is left out"},
     {"Fit.csv line 2 has \"abc\" as its points"},
     {true, true}},
    {"no Protocol.txt",
     [](const WorkDir& w, int&) { fs::remove(w.path() / "Protocol.txt"); },
     REPORT::STATUS_NOTES,
     {"Protocol.txt cannot be opened"},
     {"Protocol.txt cannot be opened"},
     {true, true}},
    {"a run that ended after the first series",
     [](const WorkDir& w, int&) {
       // The three changes belong together: the protocol loses its closing "Done", Statistics.csv
       // keeps its header and north's row, and south has no result file. South must then be shown
       // as not reached, not merely as lacking a file.
       const auto proto = w.lines("Protocol.txt");
       w.write("Protocol.txt", joinLines(proto, 6));
       w.write("out/Statistics.csv", joinLines(w.lines("out/Statistics.csv"), 2));
       fs::remove(w.path() / "out/Res_south.dat");
     },
     REPORT::STATUS_NOTES,
     {"the run did not finish: Protocol.txt does not end with \"Done\""},
     {"Not reached: the run ended before this series."},
     {true, false}},
    {"no files.dat",
     [](const WorkDir& w, int&) { fs::remove(w.path() / "files.dat"); },
     REPORT::STATUS_NOTES,
     {"files.dat cannot be opened"},
     {"files.dat cannot be opened", "<a href=\"#series-0002\">south.dat</a>"},
     {true, true}},
    {"a resolution word the run does not know",
     [](const WorkDir& w, int&) {
       auto lines = w.lines("config.dat");
       // The fourth line of config.dat holds the resolution. The word is matched with its case, so
       // "Monthly" is unknown; the page is still written, but neither series can be charted.
       lines[3] = "Monthly";
       w.write("config.dat", joinLines(lines, lines.size()));
     },
     REPORT::STATUS_NOTES,
     {"config.dat names the resolution \"Monthly\""},
     {"No chart: the resolution of config.dat is unknown."},
     {false, false}},
    {"no config.dat",
     [](const WorkDir& w, int&) { fs::remove(w.path() / "config.dat"); },
     REPORT::STATUS_NO_REPORT,
     {"config.dat cannot be opened", "no report written"},
     {},
     {false, false},
     false},
    {"a file where the report directory should be",
     [](const WorkDir& w, int&) { w.write("out/report", "not a directory"); },
     REPORT::STATUS_NO_REPORT,
     {"no report written"},
     {},
     {false, false},
     false},
};

// Runs the example once for the whole suite and keeps the finished directory as a template. Tests
// must copy it and change only the copy, or later cases would start from damaged input.
class BadInput : public ::testing::Test {
 protected:
  // Only records whether the run succeeded; SetUp turns a failure into a failed test.
  static void SetUpTestSuite() {
    finished = std::make_unique<WorkDir>();
    copyExample(*finished);
    ranOk = finished->run().status == 0;
  }
  // Releases the shared directory when the suite ends instead of leaving it to the destruction of
  // statics at program exit.
  static void TearDownTestSuite() { finished.reset(); }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no case works on an unfinished
    // run.
    ASSERT_TRUE(ranOk);
  }
  static std::unique_ptr<WorkDir> finished;
  static bool ranOk;
};
std::unique_ptr<WorkDir> BadInput::finished;
// Stays false if the suite's set-up ends early, for instance by an exception while copying the
// example.
bool BadInput::ranOk = false;

// Applies each mutation to a fresh copy, builds the report and compares status, messages, page,
// links and charts with the case.
TEST_F(BadInput, GetsANoteAndAMessageAndTheRestIsReported) {
  // A complete run has nothing to note.
  {
    // This baseline shows that the notes expected below come from the mutations and not from the
    // example itself.
    WorkDir w;
    copyTree(finished->path(), w);
    const ReportRun r = buildReport(w);
    EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  }
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    WorkDir w;
    copyTree(finished->path(), w);
    // -1 means that the case sets no marker count; 0 would be a real expectation.
    int northMarkers = -1;
    c.mutate(w, northMarkers);
    const ReportRun r = buildReport(w);
    EXPECT_EQ(r.status, c.status) << r.messages;
    for (const std::string& m : c.said) EXPECT_NE(r.messages.find(m), std::string::npos) << m << "\n" << r.messages;

    const fs::path dir = w.path() / "out" / "report";
    // A mismatch here ends the whole test, not just this case, so the remaining cases are not
    // tried.
    ASSERT_EQ(fs::is_regular_file(dir / "index.html"), c.page) << r.messages;
    if (!c.page) continue;
    const std::string page = readFile(dir / "index.html");
    for (const std::string& s : c.shown) {
      const bool markup = s[0] == '<';
      EXPECT_NE(page.find(markup ? s : REPORT::html(s)), std::string::npos) << s;
    }
    EXPECT_EQ(brokenLinks(dir, page), "");
    for (int k = 0; k < 2; ++k) {
      const std::string chart = k == 0 ? "chart-0001.js" : "chart-0002.js";
      // A file without a reference, or a reference without its file, fails one of these two
      // checks.
      EXPECT_EQ(fs::exists(dir / chart), c.charts[k]) << chart;
      EXPECT_EQ(page.find("data-src=\"" + chart + "\"") != std::string::npos, c.charts[k]) << chart;
    }
    if (northMarkers >= 0) {
      EXPECT_EQ(measuredMarkers(chartMarkup(readFile(dir / "chart-0001.js"))), northMarkers);
    }
  }
}

// Skipping is no fault of the input: the page lists each skipped series with
// the reason the protocol gives, and the others are charted as usual.
TEST(SkippedSeries, AreListedWithTheReasonFromTheProtocol) {
  // Charts are numbered by the place in files.dat, skipped entries included. With gone, north,
  // short and south listed in this order, the charts are 2 and 4, and 1 and 3 must not exist.
  WorkDir w;
  copyExample(w);
  // Three points are fewer than the seven that the expected reason names.
  w.write("data/short.dat", "1991 1 1.0\n1991 2 2.0\n1991 3 3.0\n");
  // A line end written as CR LF is a line end like any other.
  w.write("files.dat", "gone.dat\nnorth.dat\nshort.dat\nsouth.dat\r\n");
  ASSERT_EQ(w.run().status, 0);
  const ReportRun r = buildReport(w);
  EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  const std::string page = readFile(w.path() / "out/report/index.html");
  struct Skip {
    const char* row;
    const char* reason;
    const char* line;
  } skips[] = {
      {"skipped-0001", "The series file was not found.", "File not found: gone.dat. Skipping"},
      {"skipped-0003", "Fewer than 7 points of the series lie in the period.",
       "Too few valid points in: short.dat. Skipping"},
  };
  for (const Skip& s : skips) {
    SCOPED_TRACE(s.row);
    // Searching by id and cutting at the next row end keeps the match inside this series' row, so
    // a reason given for another series cannot satisfy the check.
    const std::size_t at = page.find(std::string("id=\"") + s.row + "\"");
    ASSERT_NE(at, std::string::npos);
    const std::string row = page.substr(at, page.find("</tr>", at) - at);
    EXPECT_NE(row.find(s.reason), std::string::npos) << row;
    EXPECT_NE(row.find(s.line), std::string::npos) << row;
  }
  EXPECT_TRUE(w.exists("out/report/chart-0002.js"));
  EXPECT_FALSE(w.exists("out/report/chart-0001.js"));
  EXPECT_FALSE(w.exists("out/report/chart-0003.js"));
  EXPECT_TRUE(w.exists("out/report/chart-0004.js"));
  EXPECT_NE(page.find("<a href=\"#series-0002\">north.dat</a>"), std::string::npos);
}

}  // namespace

namespace {

// A name that needs quoting is one RFC 4180 field, which may span lines; any
// other name is written as it is, commas and all.
TEST(StatisticsNames, QuotedNamesAreReadAsOneField) {
  // The five values of an annual row. Each takes 15 characters: a comma, two spaces and 12
  // characters of number.
  const std::string fields = ",  0.100000E+00,  0.200000E+00,  0.300000E+00,  0.400000E+00,  0.500000E+00";
  WorkDir w;
  w.write("Statistics.csv", std::string(formats::statisticsHeader(REPORT::Resol::Annual)) + "\n" + "\"a,b.dat\"" +
                                fields + "\n" + "\"say \"\"hi\"\".dat\"" + fields + "\n" + "\"two\nlines\r\n.dat\"" +
                                fields + "\n" + "plain,comma.dat" + fields + "\n" + "\"\"" + fields + "\n");
  const REPORT::Statistics st = REPORT::readStatistics(w.path() / "Statistics.csv", REPORT::Resol::Annual);
  EXPECT_EQ(st.notes, std::vector<std::string>{});
  struct Row {
    std::string name;
    // The line on which the row begins, counted in lines of the file and not in rows.
    int line;
  } want[] = {{"a,b.dat", 2}, {"say \"hi\".dat", 3}, {"two\nlines\r\n.dat", 4}, {"plain,comma.dat", 7}, {"", 8}};
  // Must be fatal, because the loop indexes st.rows by the expected count.
  ASSERT_EQ(st.rows.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(st.rows[i].name, want[i].name);
    EXPECT_EQ(st.rows[i].lineNo, want[i].line);
    ASSERT_EQ(st.rows[i].values.size(), 5u);
    EXPECT_DOUBLE_EQ(st.rows[i].values[4], 0.5);
  }

  // A quote that never closes, and a quoted name with a field missing.
  w.write("Statistics.csv", std::string(formats::statisticsHeader(REPORT::Resol::Annual)) + "\n" + "\"short.dat\"" +
                                fields.substr(0, 45) + "\n" + "ok.dat" + fields + "\n" + "\"open.dat" + fields + "\n");
  const REPORT::Statistics bad = REPORT::readStatistics(w.path() / "Statistics.csv", REPORT::Resol::Annual);
  ASSERT_EQ(bad.rows.size(), 1u);
  EXPECT_EQ(bad.rows[0].name, "ok.dat");
  ASSERT_EQ(bad.notes.size(), 2u);
  EXPECT_NE(bad.notes[0].find("line 2 cannot be read"), std::string::npos) << bad.notes[0];
  EXPECT_NE(bad.notes[1].find("line 4 begins a quoted name that does not end"), std::string::npos) << bad.notes[1];
}

// The model's shape in config.dat names the coefficients of the result file.
TEST(ConfigShape, IsReadForEachResolution) {
  // Each text gives the shape in the order components, power, ranges, harmonic components,
  // periods, harmonics. A component has one range per power from 0 up, so the example's power 1
  // takes two, and power 2 takes three, the first of them spread over two lines. The annual text
  // stops after its ranges.
  struct Case {
    const char* what;
    const char* text;
    bool read;
    int components, power, harmonicComponents, harmonics;
  } cases[] = {
      {"the example", "data/\nout/\n1991 2010\nmonthly\n1\n1\n0 0.2\n-0.01 0.01\n1\n1.0\n2\n", true, 1, 1, 1, 2},
      {"annual, no harmonics", "d/\no/\n1991 2010\nannual\n2\n0\n0 1\n1 2\n", true, 2, 0, 0, 0},
      {"ranges running on over lines", "d/\no/\n1 2\ndaily\n1\n2\n0\n1\n0 1\n0,1 remark\n2\n1 0.5\n3\n", true, 1,
       2, 2, 3},
      {"no harmonic components: the periods' line still counts", "d/\no/\n1 2\nmonthly\n1\n0\n0 1\n0\n\n4\n",
       true, 1, 0, 0, 4},
      {"cut before the harmonics", "d/\no/\n1 2\nmonthly\n1\n0\n0 1\n1\n", false, 1, 0, 0, 0},
      {"a power the run refuses", "d/\no/\n1 2\nannual\n1\n3\n0 1\n", false, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir w;
    w.write("config.dat", c.text);
    const REPORT::ConfigRead r = REPORT::readConfig(w.path() / "config.dat");
    EXPECT_EQ(r.cfg.modelRead, c.read);
    // When the model could not be read, the shape is not compared, so the numbers in those rows of
    // the table have no effect.
    if (!c.read) continue;
    EXPECT_EQ(r.cfg.components, c.components);
    EXPECT_EQ(r.cfg.power, c.power);
    EXPECT_EQ(r.cfg.harmonicComponents, c.harmonicComponents);
    EXPECT_EQ(r.cfg.harmonics, c.harmonics);
  }
}

// Every number form that the batch program writes is read back, in result
// files and in Statistics.csv alike.
TEST(NumberForms, AreReadAsWritten) {
  struct Case {
    // With a three-digit exponent the letter E gives way to the sign: "0.100000+308" is 0.1 times
    // 10 to the 308th, or 1e307. -1e-311 lies below the smallest normal double, so the reader must
    // accept subnormal results as well.
    const char* field;  // 14 characters
    double value;
  } cases[] = {
      {"  0.125000E+02", 12.5},          {" -0.300000E-03", -0.0003},
      {"  0.000000E+00", 0.0},           {"  0.100000+308", 1e307},
      {" -0.100000-310", -1e-311},       {"      Infinity", INFINITY},
      {"     -Infinity", -INFINITY},     {"           NaN", NAN},
  };
  WorkDir w;
  std::string res = "Lambda, Coeffs\n  0.1E+00\nYear, Value, Trend, Residue\n";
  std::string stats = "File,total reduction,average reduction,maximum reduction,minimum reduction,"
                      "resudual component\n";
  int year = 2000;
  for (const Case& c : cases) {
    // The years must run on without a gap, because a date that does not follow the one before it
    // would add a note. The same field is used as value, trend and residue, so each column meets
    // each form.
    res += " " + std::to_string(year++) + "," + c.field + "," + c.field + "," + c.field + "\n";
    // All rows share the name "s"; repeated names are kept as separate rows without a note.
    stats += std::string("s,") + c.field + "," + c.field + "," + c.field + "," + c.field + "," + c.field + "\n";
  }
  // The value is empty and the residue is left out altogether, so the row holds only a year and a
  // trend.
  res += " " + std::to_string(year) + ",,  0.100000E+01\n";  // a year without data
  w.write("Res_s", res);
  w.write("Statistics.csv", stats);

  const REPORT::ResultFile rf = REPORT::readResultFile(w.path() / "Res_s", REPORT::Resol::Annual);
  ASSERT_EQ(rf.notes, std::vector<std::string>{});
  ASSERT_EQ(rf.steps.size(), std::size(cases) + 1);
  // Infinity and NaN count as data here; only the year with the empty value does not.
  EXPECT_EQ(rf.dataRows, static_cast<int>(std::size(cases)));
  EXPECT_FALSE(rf.steps.back().hasValue);
  EXPECT_EQ(rf.steps.back().trend, 1.0);
  const REPORT::Statistics st = REPORT::readStatistics(w.path() / "Statistics.csv", REPORT::Resol::Annual);
  ASSERT_EQ(st.notes, std::vector<std::string>{});
  ASSERT_EQ(st.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].field);
    const double want = cases[i].value;
    // Index 4 is the last of the five values, the one that ends its line.
    for (double got : {rf.steps[i].value, rf.steps[i].trend, rf.steps[i].residue, st.rows[i].values[4]}) {
      // NaN compares unequal even to itself, so it needs its own check; the infinities compare
      // equal and can take the ordinary one.
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
      else EXPECT_DOUBLE_EQ(got, want);
    }
  }
}

}  // namespace
