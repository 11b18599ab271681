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

namespace {

using testkit::WorkDir;

struct LinesCase {
  const char* name;
  std::function<void(const WorkDir&)> make;  // makes "f"
  bool opened;
  const char* error;  // a part of it, when not opened
  std::vector<std::string> lines;
  bool lastComplete;
  bool problem;
};

const std::string LONG_LINE(runfiles::MAX_LINE + 1, 'x');

class RunFileLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(RunFileLines, AreTakenInOrRefused) {
  const LinesCase& c = GetParam();
  WorkDir w;
  c.make(w);
  const runfiles::Lines f = runfiles::readLines(w.path() / "f");
  EXPECT_EQ(f.opened, c.opened);
  if (!c.opened) {
    EXPECT_NE(f.error.find(c.error), std::string::npos) << f.error;
  }
  EXPECT_EQ(f.lines, c.lines);
  EXPECT_EQ(f.lastComplete, c.lastComplete);
  EXPECT_EQ(!f.problem.empty(), c.problem) << f.problem;
}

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
  ASSERT_FALSE(st.notes.empty());
  EXPECT_NE(st.notes[0].find("Statistics.csv line 2 is longer than 4 MiB"), std::string::npos) << st.notes[0];

  ASSERT_EQ(::mkfifo((w.path() / "Res_x").c_str(), 0600), 0);
  const runfiles::ResultFile rf = runfiles::readResultFile(w.path() / "Res_x", formats::Resolution::Annual);
  EXPECT_FALSE(rf.found);
  ASSERT_FALSE(rf.notes.empty());
  EXPECT_NE(rf.notes[0].find("not a regular file"), std::string::npos) << rf.notes[0];
}

TEST(SeriesYears, CountThePointsTheRunKeeps) {
  WorkDir w;
  // Month 13 of a daily series is no point of the run; 1999 lies before the period.
  w.write("s.dat", "1999 1 1 1.0\n2001 13 1 1.0\n2002 1 1 1.0\nbad\n2003 2 3 1.0\n2004 14 1 1.0\n");
  const INPOUTP::SeriesYears y = INPOUTP::seriesYears(w.path() / "s.dat", formats::Resolution::Daily, 2000, 2010);
  EXPECT_TRUE(y.found);
  EXPECT_EQ(y.first, 2002);
  EXPECT_EQ(y.last, 2003);

  ASSERT_EQ(::mkfifo((w.path() / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(INPOUTP::seriesYears(w.path() / "pipe", formats::Resolution::Daily, 2000, 2010).found);
  w.mkdir("folder");
  EXPECT_FALSE(INPOUTP::seriesYears(w.path() / "folder", formats::Resolution::Daily, 2000, 2010).found);
}

}  // namespace
