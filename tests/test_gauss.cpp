// The linear equation solver: pivot choice, exchanges, elimination above and
// below the pivot, and the rank reported for singular systems.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "CaseName.h"
#include "search/Gauss.h"

namespace {

// A system of its own for each test, with its number of unknowns.
struct System {
  GAUSS::EquationSystem SYS{};
  int NUNK = 0;
};

// Loads the system given equation by equation, each row holding the
// coefficients of unknowns 1..n and then the right-hand side.
void load(System& s, const std::vector<std::vector<double>>& rows) {
  auto& [SYS, NUNK] = s;
  SYS.AMAT.fill(0.0);
  NUNK = static_cast<int>(rows.size());
  for (int i = 1; i <= NUNK; ++i)
    for (int j = 1; j <= NUNK + 1; ++j) SYS.AMAT(j, i) = rows[i - 1][j - 1];
}

// The caller's reading of the solution: unknowns beyond the rank are 0.
std::vector<double> solution(System& s) {
  auto& [SYS, NUNK] = s;
  std::vector<double> x(NUNK + 1, 0.0);
  for (int q = 1; q <= SYS.NRANK; ++q) x[SYS.IPERM(q)] = SYS.AMAT(NUNK + 1, q);
  return x;
}

TEST(Solve, SingularSystemStopsAtTheZeroBlockAndLeavesTheRestAtZero) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  // x + 2y = 5, 3y + 4z = 6, 0 = 0
  load(*sys, {{1, 2, 0, 5}, {0, 3, 4, 6}, {0, 0, 0, 0}});
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 2);
  EXPECT_EQ(SYS.IPERM(1), 3);
  EXPECT_EQ(SYS.IPERM(2), 2);
  EXPECT_EQ(SYS.IPERM(3), 1);
  EXPECT_EQ(SYS.AMAT(4, 1), -0.375);
  EXPECT_EQ(SYS.AMAT(4, 2), 2.5);
  const auto x = solution(*sys);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 2.5);
  EXPECT_EQ(x[3], -0.375);
}

TEST(Solve, RankIsTheFirstZeroBlockNotTheLast) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  // The second equation is half the first: the block is zero from step 2 on,
  // and step 3 finds it zero again without changing the rank.
  load(*sys, {{1, 2, 4, 8}, {0.5, 1, 2, 4}, {0, 0, 0, 0}});
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 1);
  EXPECT_EQ(SYS.IPERM(1), 3);
  EXPECT_EQ(SYS.AMAT(4, 1), 2.0);
}

TEST(Solve, SystemThatNeedsExchangesIsSolvedAboveAndBelowThePivots) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  // y + z = 3, x + z = 2, x + y = 1
  load(*sys, {{0, 1, 1, 3}, {1, 0, 1, 2}, {1, 1, 0, 1}});
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 3);
  const auto x = solution(*sys);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 1.0);
  EXPECT_EQ(x[3], 2.0);
  // Reduced form: every determined equation holds its own unknown alone.
  for (int q = 1; q <= 3; ++q)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(SYS.AMAT(j, q), j == q ? 1.0 : 0.0) << "equation " << q << " unknown " << j;
}

TEST(Solve, RegularSystemOfFourUnknowns) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  // Solution 1, -2, 3, 0.5 of a full system with mixed signs and magnitudes.
  const double s[] = {1, -2, 3, 0.5};
  const std::vector<std::vector<double>> a = {
      {2, -1, 0.5, 7}, {-3, 8, 1, 2}, {0.25, 4, -6, 1}, {5, 0, 2, -9}};
  std::vector<std::vector<double>> rows;
  for (const auto& r : a) {
    double rhs = 0;
    for (int j = 0; j < 4; ++j) rhs += r[j] * s[j];
    rows.push_back({r[0], r[1], r[2], r[3], rhs});
  }
  load(*sys, rows);
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 4);
  const auto x = solution(*sys);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j + 1], s[j], 1e-13) << "unknown " << j + 1;
}

TEST(Solve, NoUnknownsDoesNothing) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  load(*sys, {});
  SYS.AMAT(1, 1) = 7;
  SYS.NRANK = 99;
  SYS.IPERM(1) = 42;
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 0);
  EXPECT_EQ(SYS.AMAT(1, 1), 7.0);
  EXPECT_EQ(SYS.IPERM(1), 42);
}

TEST(Solve, AllZeroCoefficientsLeaveTheMatrixUnchanged) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  load(*sys, {{0, 0, 0, 1.5}, {0, 0, 0, -2}, {0, 0, 0, 3}});
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 0);
  for (int q = 1; q <= 3; ++q) EXPECT_EQ(SYS.IPERM(q), q);
  EXPECT_EQ(SYS.AMAT(4, 1), 1.5);
  EXPECT_EQ(SYS.AMAT(4, 2), -2.0);
  EXPECT_EQ(SYS.AMAT(4, 3), 3.0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(SYS.AMAT(j, i), 0.0);
}

struct OneEquation {
  double coefficient, rhs, expected;
  const char* what;
};

class SolveOneEquation : public ::testing::TestWithParam<OneEquation> {};

TEST_P(SolveOneEquation, DividesByThePivot) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  const auto c = GetParam();
  load(*sys, {{c.coefficient, c.rhs}});
  GAUSS::SOLVE(SYS, NUNK);
  EXPECT_EQ(SYS.NRANK, 1);
  EXPECT_EQ(SYS.AMAT(1, 1), 1.0);
  EXPECT_EQ(SYS.AMAT(2, 1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SolveOneEquation,
                         ::testing::Values(OneEquation{2, 6, 3, "whole quotient"},
                                           // 3 * (1/10) would be 0.30000000000000004
                                           OneEquation{10, 3, 0.3, "a true division"},
                                           // no tolerance: a tiny pivot is a pivot
                                           OneEquation{1e-300, 2e-300, 2, "tiny pivot"}),
                         testkit::ByWhat());

struct PivotCase {
  const char* what;
  std::vector<std::vector<double>> rows;
  int unknown, equation;
};

class FindMax : public ::testing::TestWithParam<PivotCase> {};

TEST_P(FindMax, PicksTheFirstEntryOfLargestMagnitude) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  const auto& c = GetParam();
  load(*sys, c.rows);
  int u = -1, e = -1;
  GAUSS::FINDMAX(SYS, NUNK, 1, 1, u, e);
  EXPECT_EQ(u, c.unknown) << c.what;
  EXPECT_EQ(e, c.equation) << c.what;
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, FindMax,
    ::testing::Values(
        PivotCase{"magnitude, not sign", {{4, 0, 0}, {0, -5, 0}}, 2, 2},
        PivotCase{"tie between unknowns: the smaller unknown", {{0, 3, 0}, {3, 0, 0}}, 1, 2},
        PivotCase{"tie within one unknown: the smaller equation", {{0, -3, 0}, {0, 3, 0}}, 2, 1},
        PivotCase{"right-hand sides are not scanned", {{1, 0, 99}, {0, 2, 99}}, 2, 2},
        PivotCase{"a NaN is never chosen", {{NaN, 1, 0}, {0.5, NaN, 0}}, 2, 1},
        PivotCase{"nothing nonzero", {{0, 0, 5}, {0, 0, 5}}, 0, 0}),
    testkit::ByWhat());

TEST(FindMax, ScansOnlyTheRemainingBlock) {
  auto sys = std::make_unique<System>();
  auto& [SYS, NUNK] = *sys;
  load(*sys, {{9, 9, 9, 0}, {9, 1, 2, 0}, {9, -3, 0.5, 0}});
  int u = -1, e = -1;
  GAUSS::FINDMAX(SYS, NUNK, 2, 2, u, e);
  EXPECT_EQ(u, 2);
  EXPECT_EQ(e, 3);
}

}  // namespace
