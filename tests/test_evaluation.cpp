// The model's one evaluation: the order of its terms, and the two orders of
// operations that the fit and the result walk keep for their bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CaseName.h"
#include "base/Limits.h"
#include "model/Evaluation.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ShapeCase {
  std::string what;
  int nexp, nhc, nharm;
};

class TermOrder : public ::testing::TestWithParam<ShapeCase> {};

// The fit adds the terms in the order of their unknowns, and the constants
// are read back by the same numbering: every unknown once, ascending, each
// at the place the configuration gives it.
TEST_P(TermOrder, VisitsEveryUnknownOnceAscendingAtItsPlace) {
  const ShapeCase& c = GetParam();
  INPOUTP::Config cfg;
  cfg.NEXP = c.nexp;
  cfg.NHC = c.nhc;
  cfg.NHARM = c.nharm;
  MODEL::numberUnknowns(cfg);
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(cfg);
  std::vector<int> unknowns;
  int misplaced = 0;
  MODEL::forEachTerm(layout, [&](const MODEL::Term& t) {
    unknowns.push_back(t.unknown);
    misplaced += cfg.IPOS(t.i, t.j, t.c, t.k) != t.unknown;
    misplaced += t.r != (t.j == 0 ? 0 : layout.basis(t.j, t.c, t.k));
  });
  std::vector<int> expected(static_cast<std::size_t>(layout.count()));
  for (std::size_t m = 0; m < expected.size(); ++m) expected[m] = static_cast<int>(m) + 1;
  EXPECT_EQ(unknowns, expected);
  EXPECT_EQ(misplaced, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TermOrder,
                         ::testing::Values(ShapeCase{"one component alone", 1, 0, 0},
                                           ShapeCase{"two components two harmonics", 2, 1, 2},
                                           ShapeCase{"three components two periods", 3, 2, 1},
                                           ShapeCase{"largest shape", LIMITS::MAXEXP, LIMITS::MAXHC, LIMITS::MAXHARM}),
                         testkit::ByWhat());

// Two components with one harmonic at one point, with values for which the
// two bracketings of the harmonic terms give sums that differ in the last
// bit, and so does adding the fit's terms as main plus seasonal part.
struct TwoComponents {
  MODEL::UnknownLayout layout{2, 1, 1};
  MODEL::PointValues v{};
  INPOUTP::ConstArray<double> C{};
  TwoComponents() {
    v.env[1] = 1.3365;
    v.env[2] = 0.8123;
    v.trig[1][1] = {0.2781, -0.9606};
    C(1, 0, 1, 1) = 2.5;
    C(2, 0, 1, 1) = -0.75;
    C(1, 1, 1, 1) = 1.9702;
    C(1, 1, 2, 1) = 1.4398;
    C(2, 1, 1, 1) = -1.5164;
    C(2, 1, 2, 1) = -0.6692;
  }
};

TEST(Evaluation, TheFitAndTheWalkKeepTheirOwnOrders) {
  const TwoComponents m;
  const double e1 = m.v.env[1], e2 = m.v.env[2], cs = m.v.trig[1][1].cos, sn = m.v.trig[1][1].sin;
  const auto& C = m.C;

  double fit = 0;
  fit += C(1, 0, 1, 1) * e1;
  fit += C(2, 0, 1, 1) * e2;
  fit += C(1, 1, 1, 1) * (cs * e1);
  fit += C(1, 1, 2, 1) * (sn * e1);
  fit += C(2, 1, 1, 1) * (cs * e2);
  fit += C(2, 1, 2, 1) * (sn * e2);
  const double fitted = MODEL::fittedValue(
      m.layout, [&](const MODEL::Term& t) { return MODEL::constantOf(C, t); },
      [&](const MODEL::Term& t) { return MODEL::basisValue(m.v, t); });
  EXPECT_TRUE(sameBits(fitted, fit)) << fitted << " " << fit;

  double main = 0, seasonal = 0;
  main += C(1, 0, 1, 1) * e1;
  main += C(2, 0, 1, 1) * e2;
  seasonal += (e1 * C(1, 1, 1, 1)) * cs;
  seasonal += (e1 * C(1, 1, 2, 1)) * sn;
  seasonal += (e2 * C(2, 1, 1, 1)) * cs;
  seasonal += (e2 * C(2, 1, 2, 1)) * sn;
  const MODEL::ModelParts parts = MODEL::walkParts(m.layout, C, m.v);
  EXPECT_TRUE(sameBits(parts.main, main)) << parts.main << " " << main;
  EXPECT_TRUE(sameBits(parts.seasonal, seasonal)) << parts.seasonal << " " << seasonal;
}

}  // namespace
