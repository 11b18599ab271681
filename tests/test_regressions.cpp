// Inputs at the edges of the value ranges that once broke the program: each
// case is a whole batch that must complete with its normal outputs.
#include <gtest/gtest.h>

#include <string>

#include "TestKit.h"
#include "run/InOut.h"

namespace {

using testkit::WorkDir;

struct EdgeRun {
  const char* what;
  std::string config;
  std::string series;
  int rows;  // rows of the result file: coefficient block, header and walk
  friend void PrintTo(const EdgeRun& c, std::ostream* os) { *os << c.what; }
};

class LastYearOfTheCalendar : public ::testing::TestWithParam<EdgeRun> {};

// The walk of the result file steps past its last year; with the last year
// at the top of the integer range that step must not overflow.
TEST_P(LastYearOfTheCalendar, ResultWalkEndsAtTheLargestYear) {
  const EdgeRun& c = GetParam();
  WorkDir w;
  w.write("config.dat", c.config);
  w.write("files.dat", "s.dat\n");
  w.write("in/s.dat", c.series);
  w.mkdir("out");
  auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(w.lines("Protocol.txt").back(), "Done");
  EXPECT_NE(w.read("Protocol.txt").find("File s.dat successfully processed"), std::string::npos);
  const auto rows = w.lines("out/Res_s.dat");
  ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
  // A year of ten digits does not fit its five-character field.
  EXPECT_EQ(rows.back().substr(0, 6), "*****,");
}

std::string annualSeries() {
  std::string s;
  for (int k = 0; k < 8; ++k) s += std::to_string(2147483640 + k) + " " + std::to_string(10 - k) + "\n";
  return s;
}

std::string monthlyInTheLastYear() {
  std::string s;
  for (int m = 1; m <= 12; ++m) s += "2147483647 " + std::to_string(m) + " " + std::to_string(20 - m) + "\n";
  return s;
}

std::string dailySeries() {
  std::string s;
  for (int d = 1; d <= 10; ++d) s += "2147483647 12 " + std::to_string(d + 20) + " " + std::to_string(30 - d) + "\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, LastYearOfTheCalendar,
    ::testing::Values(EdgeRun{"annual", "in/\nout/\n2147483640 2147483647\nannual\n1\n0\n0 0.1\n", annualSeries(),
                              1 + 1 + 1 + 8},
                      EdgeRun{"monthly", "in/\nout/\n-2147483648 2147483647\nmonthly\n1\n0\n0 0.1\n0\n\n0\n",
                              monthlyInTheLastYear(), 1 + 1 + 1 + 12},
                      // 2147483647 is not divisible by 4: 365 days.
                      EdgeRun{"daily", "in/\nout/\n2147483647 2147483647\ndaily\n1\n0\n0 0.1\n0\n\n0\n", dailySeries(),
                              1 + 1 + 1 + 365}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
