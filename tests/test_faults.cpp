// Faults of the file system and of the input files: each ends as it must (a
// skipped series with its message, or one line on standard error and exit
// status 2), and what earlier series wrote stays complete and unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

namespace {

using testkit::WorkDir;

const std::string CONFIG = "in/\nout/\n1900 2100\nannual\n1\n0\n0 0.1\n";

std::string annualSeries(double start, double fall) {
  std::string s;
  for (int k = 0; k < 8; ++k) s += std::to_string(1950 + k) + " " + std::to_string(start - fall * k) + "\n";
  return s;
}

// A working directory with three good series a, b and c.
void prepare(const WorkDir& w, const std::string& config, const std::string& list) {
  w.write("config.dat", config);
  w.write("files.dat", list);
  w.write("in/a.dat", annualSeries(50, 1.5));
  w.write("in/b.dat", annualSeries(70, 2.5));
  w.write("in/c.dat", annualSeries(30, 0.5));
  w.mkdir("out");
}

using testkit::contains;

// What a run of the series before the fault writes when nothing goes wrong.
struct Reference {
  std::vector<std::string> protocol;
  std::string statistics;
  std::vector<std::pair<std::string, std::string>> results;  // file, bytes
};

Reference referenceRun(const std::string& list, const std::vector<std::string>& names) {
  WorkDir w;
  prepare(w, CONFIG, list);
  auto r = w.runProgram();
  EXPECT_EQ(r.status, 0) << r.errors;
  Reference ref;
  ref.protocol = w.lines("Protocol.txt");
  ref.statistics = w.read("out/Statistics.csv");
  for (const auto& n : names) ref.results.emplace_back("out/Res_" + n, w.read("out/Res_" + n));
  return ref;
}

void expectSameResults(const WorkDir& w, const Reference& ref) {
  for (const auto& [file, bytes] : ref.results) EXPECT_EQ(w.read(file), bytes) << file;
}

TEST(OutputFaults, OutputPrefixNamingAMissingDirectory) {
  WorkDir w;
  prepare(w, "in/\nmissing/\n1900 2100\nannual\n1\n0\n0 0.1\n", "a.dat\n");
  auto r = w.runProgram();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "reduvav: missing/Statistics.csv: cannot be created: " + std::string(std::strerror(ENOENT)) + "\n");
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(w.lines("Protocol.txt"), (std::vector<std::string>{"", testkit::CONFIG_OK, testkit::FILES_OK}));
}

struct ResultFault {
  const char* name;
  std::string entry;     // the entry whose result file cannot be created
  std::string blocker;   // a directory that stands where the result file would go
  std::string resultPath;
  int error;
  friend void PrintTo(const ResultFault& c, std::ostream* os) { *os << c.name; }
};

class ResultFileFault : public ::testing::TestWithParam<ResultFault> {};

// The series before the fault keep their result files and statistics rows
// byte for byte; the series after it are not treated.
TEST_P(ResultFileFault, EndsTheRunAndKeepsEarlierResults) {
  const ResultFault& c = GetParam();
  const Reference ref = referenceRun("a.dat\n", {"a.dat"});
  WorkDir w;
  prepare(w, CONFIG, "a.dat\n" + c.entry + "\nc.dat\n");
  w.write("in/" + c.entry, annualSeries(70, 2.5));
  if (!c.blocker.empty()) w.mkdir(c.blocker);
  auto r = w.runProgram();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "reduvav: " + c.resultPath + ": cannot be created: " + std::strerror(c.error) + "\n");
  EXPECT_EQ(r.console, " Processing a.dat\n Processing " + c.entry + "\n");
  std::vector<std::string> protocol(ref.protocol.begin(), ref.protocol.end() - 1);  // without Done
  protocol.push_back("Processing file " + c.entry);
  EXPECT_EQ(w.lines("Protocol.txt"), protocol);
  EXPECT_EQ(w.read("out/Statistics.csv"), ref.statistics);
  expectSameResults(w, ref);
  EXPECT_FALSE(w.exists("out/Res_c.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ResultFileFault,
    ::testing::Values(ResultFault{"directory_part_missing", "sub/b.dat", "", "out/Res_sub/b.dat", ENOENT},
                      ResultFault{"directory_in_the_way", "b.dat", "out/Res_b.dat", "out/Res_b.dat", EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory opens as a series without lines: too few points, and the run
// goes on with the next entry.
TEST(SeriesFaults, SeriesFileThatIsADirectory) {
  const Reference ref = referenceRun("a.dat\nc.dat\n", {"a.dat", "c.dat"});
  WorkDir w;
  prepare(w, CONFIG, "a.dat\nd.dat\nc.dat\n");
  w.mkdir("in/d.dat");
  auto r = w.runProgram();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.console, " Processing a.dat\n Processing d.dat\n Too few valid points in d.dat. Skipping\n Processing c.dat\n");
  const auto protocol = w.lines("Protocol.txt");
  EXPECT_TRUE(contains(protocol, "Processing file d.dat"));
  EXPECT_TRUE(contains(protocol, "Too few valid points in: d.dat. Skipping"));
  EXPECT_EQ(protocol.back(), "Done");
  EXPECT_EQ(w.read("out/Statistics.csv"), ref.statistics);
  expectSameResults(w, ref);
  EXPECT_FALSE(w.exists("out/Res_d.dat"));
}

struct CutLine {
  const char* name;
  std::string tail;  // the last line, without a line end
  bool point;        // the tail still reads as a point
  float value;
  friend void PrintTo(const CutLine& c, std::ostream* os) { *os << c.name; }
};

class SeriesCutOff : public ::testing::TestWithParam<CutLine> {};

// A file that ends in the middle of its last line: what is left of the line
// is read as it stands, a point or an invalid line, and the run completes.
TEST_P(SeriesCutOff, LastLineReadsAsItStands) {
  const CutLine& c = GetParam();
  const Reference ref = referenceRun("a.dat\n", {"a.dat"});
  WorkDir w;
  prepare(w, CONFIG, "a.dat\nb.dat\n");
  w.write("in/b.dat", annualSeries(70, 2.5) + c.tail);
  auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto protocol = w.lines("Protocol.txt");
  EXPECT_EQ(contains(protocol, "Invalid format. Line    9 skipped"), !c.point);
  EXPECT_TRUE(contains(protocol, "File b.dat successfully processed"));
  EXPECT_EQ(protocol.back(), "Done");
  EXPECT_EQ(w.state().series.NDATA, c.point ? 9 : 8);
  if (c.point) {
    EXPECT_EQ(w.state().series.YDATA(9), static_cast<double>(c.value));
  }
  expectSameResults(w, ref);
  const auto stats = w.lines("out/Statistics.csv");
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[1], testkit::splitLines(ref.statistics).at(1));
}

INSTANTIATE_TEST_SUITE_P(Faults, SeriesCutOff,
                         ::testing::Values(CutLine{"in_the_year", "19", false, 0},
                                           CutLine{"after_the_year", "1958", false, 0},
                                           CutLine{"after_the_blank", "1958 ", false, 0},
                                           CutLine{"in_the_sign", "1958 -", false, 0},
                                           CutLine{"in_the_exponent", "1958 4.25e", false, 0},
                                           CutLine{"in_the_digits", "1958 4", true, 4.0f},
                                           CutLine{"after_the_point", "1958 4.", true, 4.0f},
                                           CutLine{"in_the_fraction", "1958 4.2", true, 4.2f},
                                           CutLine{"before_the_line_feed", "1958 4.25\r", true, 4.25f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
