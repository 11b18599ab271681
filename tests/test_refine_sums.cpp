// The projected fit's sums against the Eigen expressions they stand for:
// every result the same to the last bit, over point counts that leave every
// remainder of the packet groups and column counts of every block width.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "refine/ProjectedSums.h"

namespace {

using refine::sums::Pair;

// Counts 1 to 8 leave each remainder of division by 8, and the long ones end unevenly too: 131
// leaves 3, 132 leaves 4, 240 leaves none and 1461 leaves 5.
const int POINTS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 131, 132, 240, 1461};
const int COLUMNS[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 130};

// Comparing the bytes tells 0.0 from -0.0, which == would call equal, and lets a nan match a nan
// of the same bits, which == would not.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult sameBits(const Eigen::VectorXd& want, const std::vector<double>& got) {
  // The length comes from want alone, so got must hold at least that many entries. The first
  // difference ends the comparison and is the one reported.
  for (Eigen::Index i = 0; i < want.size(); ++i)
    if (!sameBits(want(i), got[std::size_t(i)]))
      return ::testing::AssertionFailure() << "entry " << i << ": " << want(i) << " against " << got[std::size_t(i)];
  return ::testing::AssertionSuccess();
}

// Values of many sizes and both signs, so that any other order of the
// additions rounds differently.
Eigen::MatrixXd randomMatrix(int rows, int cols, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-20, 20);
  Eigen::MatrixXd m(rows, cols);
  // Filled column by column from the caller's generator, whose state moves on, so successive
  // matrices differ while a fixed seed repeats the whole test. With exponents from -20 to 20, no
  // entry exceeds 2^20 = 1048576 in magnitude.
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) m(i, j) = std::ldexp(mantissa(rng), exponent(rng));
  return m;
}

std::vector<const double*> columnsOf(const Eigen::MatrixXd& m) {
  // The pointers borrow the matrix's own storage, which is column-major, so each column is n
  // adjacent doubles. The matrix must outlive them and must not be resized meanwhile.
  std::vector<const double*> cols;
  for (Eigen::Index j = 0; j < m.cols(); ++j) cols.push_back(m.col(j).data());
  return cols;
}

TEST(ProjectedSums, DotsAndSquaredNormsAddAsTheRedux) {
  std::mt19937_64 rng(11);
  for (int n : POINTS)
    for (int m : COLUMNS) {
      SCOPED_TRACE(::testing::Message() << n << " points, " << m << " columns");
      // The extra last column, index m, is the common factor: the m columns before it are each
      // multiplied with it.
      const Eigen::MatrixXd a = randomMatrix(n, m + 1, rng);
      const std::vector<const double*> cols = columnsOf(a);
      std::vector<double> got(static_cast<std::size_t>(m));
      refine::sums::dots(cols[std::size_t(m)], cols.data(), m, n, got.data());
      Eigen::VectorXd want(m);
      for (int i = 0; i < m; ++i) want(i) = a.col(i).dot(a.col(m));
      EXPECT_TRUE(sameBits(want, got));
      EXPECT_TRUE(sameBits(a.col(0).squaredNorm(), refine::sums::squares(cols[0], n)));
    }
}

TEST(ProjectedSums, TransposedProductsAddAsTheRowMajorKernel) {
  std::mt19937_64 rng(12);
  for (int n : POINTS)
    for (int m : COLUMNS) {
      SCOPED_TRACE(::testing::Message() << n << " points, " << m << " columns");
      const Eigen::MatrixXd phi = randomMatrix(n, m, rng);
      const Eigen::VectorXd v = randomMatrix(n, 1, rng);
      Eigen::VectorXd want(m);
      want.noalias() = phi.transpose() * v;
      std::vector<double> got(static_cast<std::size_t>(m));
      // The temporary vector of pointers lives until the end of this full expression, long enough
      // for the call.
      refine::sums::transposedProduct(columnsOf(phi).data(), m, v.data(), n, got.data());
      EXPECT_TRUE(sameBits(want, got));
    }
}

TEST(ProjectedSums, ResidualsAndTheirProductsAddAsTheKernels) {
  std::mt19937_64 rng(13);
  for (int n : POINTS)
    for (int m : COLUMNS) {
      SCOPED_TRACE(::testing::Message() << n << " points, " << m << " columns");
      const Eigen::MatrixXd phi = randomMatrix(n, m, rng);
      const Eigen::VectorXd c = randomMatrix(m, 1, rng), y = randomMatrix(n, 1, rng);
      const Eigen::VectorXd work = randomMatrix(n, 1, rng);
      const std::vector<const double*> cols = columnsOf(phi);
      Eigen::VectorXd product(n), f(n), r(m), left = work;
      product.noalias() = phi * c;
      // The product is completed before y is taken off. Starting from -y and adding the columns to
      // it could round differently.
      f.noalias() = phi * c;
      f -= y;
      r.noalias() = phi.transpose() * f;
      // Here the product is taken off a vector that already holds values, so left starts as a copy
      // of work, while subtractProduct reads work and writes to a separate array.
      left.noalias() -= phi * c;

      std::vector<double> gotF(static_cast<std::size_t>(n)), gotR(static_cast<std::size_t>(m)), gotLeft(gotF.size());
      refine::sums::product(cols.data(), c.data(), m, n, gotF.data());
      EXPECT_TRUE(sameBits(product, gotF));
      refine::sums::residuals(cols.data(), c.data(), m, y.data(), n, gotF.data());
      EXPECT_TRUE(sameBits(f, gotF));
      // Cleared because gotF already holds the right residuals from the call above; otherwise the
      // next check would pass even if residualsAndProduct wrote nothing to it.
      std::fill(gotF.begin(), gotF.end(), 0.0);
      refine::sums::residualsAndProduct(cols.data(), c.data(), m, y.data(), n, gotF.data(), gotR.data());
      EXPECT_TRUE(sameBits(f, gotF));
      EXPECT_TRUE(sameBits(r, gotR));
      refine::sums::subtractProduct(cols.data(), c.data(), m, work.data(), n, gotLeft.data());
      EXPECT_TRUE(sameBits(left, gotLeft));
    }
}

TEST(ProjectedSums, NormsOfRowMajorColumnsAddInOrder) {
  std::mt19937_64 rng(14);
  for (int n : POINTS) {
    SCOPED_TRACE(::testing::Message() << n << " points");
    // In row-major storage a column's entries lie three doubles apart, so Eigen adds their squares
    // one after another instead of in packets. The column-major copy below gives squaresInOrder
    // the same values side by side.
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> j = randomMatrix(n, 3, rng);
    const Eigen::MatrixXd byColumn = j;
    for (int q = 0; q < 3; ++q)
      EXPECT_TRUE(sameBits(j.col(q).squaredNorm(), refine::sums::squaresInOrder(byColumn.col(q).data(), n)));
  }
}

TEST(ProjectedSums, AllFiniteFindsEveryKindOfNonFiniteValue) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::vector<double> x;
    bool finite;
  };
  // The empty array counts as finite. The largest doubles of both signs and the smallest subnormal
  // must pass, and the non-finite value stands last, first and in the middle in turn.
  const Case cases[] = {
      {{}, true}, {{0.0, -0.0, big, -big, tiny}, true}, {{1, 2, inf}, false}, {{-inf, 1}, false}, {{1, nan, 2}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refine::sums::allFinite(c.x.data(), int(c.x.size())), c.finite) << c.x.size() << " values";
}

}  // namespace
