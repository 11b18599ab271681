// The exponent search ends for every configuration that the reader accepts:
// huge, tiny, empty, reversed and negative ranges, values in the millions,
// constant series and series of zeros. Every pass shrinks each finite step
// to 0.4 of it at most (0.2 in exact arithmetic; the rounding of interval
// ends next to a large coefficient costs the rest), so a search whose finest
// first step is s runs at most 2 + log(s / 1e-10) / log(2.5) passes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestKit.h"
#include "model/Model.h"
#include "run/InOut.h"
#include "search/Procs.h"

namespace {

using testkit::WorkDir;

int passBound(const INPOUTP::Config& R) {
  double s0 = std::numeric_limits<double>::max();
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) s0 = std::fmin(s0, R.ECSTEP(i, p));
  if (!(s0 > MODEL::STEPMIN)) return 0;
  if (!std::isfinite(s0)) return 2;  // the first pass leaves no finite interval
  return 2 + static_cast<int>(std::ceil((std::log(s0) - std::log(MODEL::STEPMIN)) / std::log(2.5)));
}

enum class Series { Falling, Constant, Zeros, Millions, Negative, Extremes };

std::string seriesText(Series kind) {
  std::string s;
  for (int k = 0; k < 9; ++k) {
    std::string v;
    switch (kind) {
      case Series::Falling: v = std::to_string(100 * std::pow(0.9, k)); break;
      case Series::Constant: v = "5"; break;
      case Series::Zeros: v = "0"; break;
      case Series::Millions: v = std::to_string(3e6 + 1000 * k); break;
      case Series::Negative: v = std::to_string(-20.0 + k); break;
      case Series::Extremes: v = k % 2 ? "-3.4e38" : "3.4e38"; break;
    }
    s += std::to_string(1991 + k) + " " + v + "\n";
  }
  return s;
}

const char* seriesName(Series kind) {
  static const char* names[] = {"falling", "constant", "zeros", "millions", "negative", "extremes"};
  return names[static_cast<int>(kind)];
}

// One batch of one annual series; the ranges give NPOW + 1 coefficients.
void expectSearchEnds(const std::vector<std::string>& ranges, Series kind) {
  std::string cfg = "in/\nout/\n1 9999\nannual\n1\n" + std::to_string(ranges.size() - 1) + "\n";
  for (const auto& r : ranges) cfg += r + "\n";
  WorkDir w;
  w.write("config.dat", cfg);
  w.write("files.dat", "s.dat\n");
  w.write("in/s.dat", seriesText(kind));
  w.mkdir("out");
  auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto& R = w.state();
  const int bound = passBound(R.config);
  EXPECT_LE(R.search.NPASSES, bound);
  const std::string protocol = w.read("Protocol.txt");
  const bool fitted = protocol.find("File s.dat successfully processed") != std::string::npos;
  EXPECT_TRUE(fitted || protocol.find("No valid fit for: s.dat. Skipping") != std::string::npos) << protocol;
  // Without a single pass no candidate was tried, so none can be kept.
  if (bound == 0) {
    EXPECT_FALSE(fitted) << protocol;
  }
  EXPECT_EQ(w.lines("Protocol.txt").back(), "Done");
}

struct NamedRange {
  const char* what;
  const char* range;
};

const NamedRange ONE_COEFFICIENT_RANGES[] = {
    {"ordinary", "0 1"},
    {"empty", "5 5"},        // no pass
    {"reversed", "1 0"},     // no pass
    {"negative", "-1 -0.5"},
    {"first_step_fine_enough", "0 2e-9"},  // a first step of 1e-10 is already fine enough
    {"first_step_just_above", "0 2.1e-9"},
    {"tiny", "1e-300 3e-300"},
    {"width_overflows", "-1e308 1e308"},  // an infinite step
    {"widest", "-1.7976931348623157e308 1.7976931348623157e308"},
    {"envelopes_vanish", "1e6 2e6"},
    {"envelopes_overflow", "-2e6 -1e6"},
    {"envelopes_overflow_later", "-800 -700"},
    // steps that reach the spacing of the doubles
    {"double_spacing_at_1e6", "1000000 1000000.000001"},
    {"double_spacing_at_1e15", "1e15 1.0000001e15"},
    {"double_spacing_at_1e300", "1e300 1.0000000000001e300"},
};

std::vector<std::string> oneCoefficientRanges() {
  std::vector<std::string> v;
  for (const auto& r : ONE_COEFFICIENT_RANGES) v.push_back(r.range);
  return v;
}

std::string rangeName(const std::string& range) {
  for (const auto& r : ONE_COEFFICIENT_RANGES)
    if (range == r.range) return r.what;
  return "unnamed";
}

void PrintTo(Series kind, std::ostream* os) { *os << seriesName(kind); }

class SearchEnds : public ::testing::TestWithParam<std::tuple<std::string, Series>> {};

TEST_P(SearchEnds, OneCoefficient) {
  expectSearchEnds({std::get<0>(GetParam())}, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Ranges, SearchEnds,
                         ::testing::Combine(::testing::ValuesIn(oneCoefficientRanges()),
                                            ::testing::Values(Series::Falling, Series::Constant, Series::Zeros,
                                                              Series::Millions, Series::Negative, Series::Extremes)),
                         [](const auto& info) {
                           return rangeName(std::get<0>(info.param)) + "_" + seriesName(std::get<1>(info.param));
                         });

// Hundreds of passes: huge finite ranges, each on one series.
TEST(SearchEndsSlowly, HugeFiniteRanges) {
  expectSearchEnds({"0 1e308"}, Series::Falling);
  expectSearchEnds({"1.7e308 1.7976931348623157e308"}, Series::Constant);
}

// Two coefficients: the finest step decides, whatever the other one does.
TEST(SearchEndsSlowly, TwoCoefficients) {
  expectSearchEnds({"0 1", "-1e308 1e308"}, Series::Falling);
  expectSearchEnds({"0 1e300", "0 1e-8"}, Series::Falling);
  expectSearchEnds({"-1 1", "-0.1 0.1"}, Series::Millions);
  expectSearchEnds({"5 5", "0 1"}, Series::Zeros);
}

}  // namespace
