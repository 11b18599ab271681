// The readers of a finished run's files take in only regular files of
// bounded size and lines of bounded length, and say why when they refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "TestKit.h"
#include "io/ResultFileReader.h"
#include "io/RunFileText.h"
#include "io/SeriesReader.h"
#include "io/StatisticsReader.h"
#include "io/TableReader.h"

namespace {

using testkit::WorkDir;

// Expected outcome of reading one file. A file that cannot be opened still has lastComplete true
// and no problem; its reason is in the error alone.
struct LinesCase {
  const char* name;
  std::function<void(const WorkDir&)> make;  // makes "f"
  bool opened;
  const char* error;  // a part of it, when not opened
  std::vector<std::string> lines;
  bool lastComplete;
  // True when the file was opened but reading stopped at something refused, so the lines are only
  // the part before it.
  bool problem;
};

// One character over the limit, the shortest line that must be refused.
const std::string LONG_LINE(runfiles::MAX_LINE + 1, 'x');

class RunFileLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(RunFileLines, AreTakenInOrRefused) {
  const LinesCase& c = GetParam();
  WorkDir w;
  c.make(w);
  // The case has made "f" in a folder of its own, or nothing at all for the missing file.
  const runfiles::Lines f = runfiles::readLines(w.path() / "f");
  EXPECT_EQ(f.opened, c.opened);
  if (!c.opened) {
    // Only a part of the message is compared, so its other wording, such as the path, may change
    // freely.
    EXPECT_NE(f.error.find(c.error), std::string::npos) << f.error;
  }
  EXPECT_EQ(f.lines, c.lines);
  EXPECT_EQ(f.lastComplete, c.lastComplete);
  EXPECT_EQ(!f.problem.empty(), c.problem) << f.problem;
}

// The last case shows that an overlong line ends the reading: "a" is kept, while "c" after the
// long line is not taken. The case names become test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, RunFileLines,
    ::testing::Values(
        LinesCase{"missing", [](const WorkDir&) {}, false, "No such file", {}, true, false},
        LinesCase{"folder", [](const WorkDir& w) { w.mkdir("f"); }, false, "not a regular file", {}, true, false},
        // A pipe would wait for a writer: it is never opened.
        LinesCase{"pipe",
                  [](const WorkDir& w) { ASSERT_EQ(::mkfifo((w.path() / "f").c_str(), 0600), 0); },
                  false,
                  "not a regular file",
                  {},
                  true,
                  false},
        LinesCase{"byte_order_mark",
                  [](const WorkDir& w) {
                    // The literal is split after the mark because a hexadecimal escape takes in
                    // every hex digit that follows: written together, \xBF and the "a" would be
                    // read as one escape.
                    w.write("f",
                            "\xEF\xBB\xBF"
                            "a\nb\n");
                  },
                  true,
                  "",
                  {"a", "b"},
                  true,
                  false},
        LinesCase{
            "no_final_line_feed", [](const WorkDir& w) { w.write("f", "a\nb"); }, true, "", {"a", "b"}, false, false},
        LinesCase{"line_too_long",
                  [](const WorkDir& w) { w.write("f", "a\n" + LONG_LINE + "\nc\n"); },
                  true,
                  "",
                  {"a"},
                  true,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunFileReaders, SayWhichLineIsTooLong) {
  WorkDir w;
  w.write("Statistics.csv", "File,resudual component\n" + LONG_LINE + "\n");
  const runfiles::Statistics st = runfiles::readStatistics(w.path() / "Statistics.csv", formats::Resolution::Annual);
  // Must stop the test when there are no notes, since the next line reads the first one.
  ASSERT_FALSE(st.notes.empty());
  EXPECT_NE(st.notes[0].find("Statistics.csv line 2 is longer than 4 MiB"), std::string::npos) << st.notes[0];

  // The refusal of a pipe has to reach the caller of readResultFile as a note, with found left
  // false. A reader that opened the pipe would hang the test here, as nothing writes to it.
  ASSERT_EQ(::mkfifo((w.path() / "Res_x").c_str(), 0600), 0);
  const runfiles::ResultFile rf = runfiles::readResultFile(w.path() / "Res_x", formats::Resolution::Annual);
  EXPECT_FALSE(rf.found);
  ASSERT_FALSE(rf.notes.empty());
  EXPECT_NE(rf.notes[0].find("not a regular file"), std::string::npos) << rf.notes[0];
}

// A row of Coefficients.csv or Fit.csv whose field has not its column's form
// is left out with a note naming the file, the line and the field.
TEST(RefinedTables, LeaveOutARowWithAFieldOfTheWrongForm) {
  // The headings come from the formats constants, so a case can fail only through its data row.
  const std::string fitHeader(formats::FIT_HEADER);
  const std::string coefHeader(formats::COEFFICIENTS_HEADER);
  struct Case {
    const char* what;
    bool fit;
    std::string row;
    std::string note;  // empty: the row is taken
  };
  // Each refused row has a single bad field, so exactly one note is expected. Counts must be whole
  // numbers without a sign; number fields may be nan or inf in either sign. A leading blank or a
  // plus sign is refused, although strtod would accept both.
  const std::vector<Case> cases = {
      {"sound fit row", true, "a.dat,237,7,101.5,100.25,0.66,0.991,-180.2,-156.0", ""},
      {"nan and infinities", true, "a.dat,10,3,nan,-nan,inf,-inf,1e-300,NaN", ""},
      {"points not a number", true, "a.dat,abc,7,1,1,1,1,1,1", "has \"abc\" as its points, which is not a whole"},
      {"parameters negative", true, "a.dat,10,-3,1,1,1,1,1,1", "has \"-3\" as its parameters"},
      {"points empty", true, "a.dat,,3,1,1,1,1,1,1", "has \"\" as its points"},
      {"ssq cut mid-number", true, "a.dat,10,3,1,0.5x,1,1,1,1", "has \"0.5x\" as its ssq, which is not a number"},
      {"leading blank", true, "a.dat,10,3,1,1, 1,1,1,1", "has \" 1\" as its sigma"},
      {"plus sign", true, "a.dat,10,3,1,1,1,1,1,+1", "has \"+1\" as its bic"},
      {"sound coefficient row", false, "a.dat,1,a0,0.0346,0.0012,0.0323,0.0370", ""},
      {"component not a number", false, "a.dat,one,a0,1,1,1,1", "has \"one\" as its component"},
      {"value garbage", false, "a.dat,1,a0,abc,1,1,1", "has \"abc\" as its value, which is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir w;
    const char* file = c.fit ? "Fit.csv" : "Coefficients.csv";
    w.write(file, (c.fit ? fitHeader : coefHeader) + "\n" + c.row + "\n");
    const runfiles::CsvTable t =
        c.fit ? runfiles::readFitTable(w.path() / file) : runfiles::readCoefficients(w.path() / file);
    if (c.note.empty()) {
      EXPECT_EQ(t.rows.size(), 1u);
      // The text after the check is evaluated only when the check fails, so notes[0] is not read
      // from an empty vector.
      EXPECT_TRUE(t.notes.empty()) << t.notes[0];
      continue;
    }
    EXPECT_TRUE(t.rows.empty());
    ASSERT_EQ(t.notes.size(), 1u);
    // The note must begin with file, line and field, which is why the match is tied to position 0.
    EXPECT_EQ(t.notes[0].rfind(std::string(file) + " line 2 " + c.note, 0), 0u) << t.notes[0];
    EXPECT_NE(t.notes[0].find("; it is left out"), std::string::npos) << t.notes[0];
  }
}

TEST(SeriesYears, CountThePointsTheRunKeeps) {
  WorkDir w;
  // Month 13 of a daily series is no point of the run; 1999 lies before the period.
  w.write("s.dat", "1999 1 1 1.0\n2001 13 1 1.0\n2002 1 1 1.0\nbad\n2003 2 3 1.0\n2004 14 1 1.0\n");
  // The years come from the kept points alone: 2001 and 2004 drop out for their months, which
  // leaves 2002 and 2003. The line "bad" is passed over without ending the reading, or 2003 would
  // not be reached.
  const INPOUTP::SeriesYears y = INPOUTP::seriesYears(w.path() / "s.dat", formats::Resolution::Daily, 2000, 2010);
  EXPECT_TRUE(y.found);
  EXPECT_EQ(y.first, 2002);
  EXPECT_EQ(y.last, 2003);

  // A pipe and a folder count as no series at all, and the call has to return instead of waiting
  // for a writer.
  ASSERT_EQ(::mkfifo((w.path() / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(INPOUTP::seriesYears(w.path() / "pipe", formats::Resolution::Daily, 2000, 2010).found);
  w.mkdir("folder");
  EXPECT_FALSE(INPOUTP::seriesYears(w.path() / "folder", formats::Resolution::Daily, 2000, 2010).found);
}

}  // namespace
