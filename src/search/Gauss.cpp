// Gauss-Jordan elimination with complete pivoting.
#include "search/Gauss.h"

#include <cmath>

namespace GAUSS {

void INIT(EquationSystem& s, int nunk) {
  for (int q = 1; q <= nunk; ++q) s.IPERM(q) = q;
}

// Scans unknowns (outer) and equations (inner) for the largest magnitude. The
// strict comparison keeps the first of equal magnitudes and never picks a
// NaN; there is no tolerance, any nonzero entry can be a pivot.
void FINDMAX(const EquationSystem& s, int nunk, int firstUnknown, int firstEquation, int& unknown, int& equation) {
  double largest = 0;
  unknown = 0;
  equation = 0;
  for (int j = firstUnknown; j <= nunk; ++j)
    for (int i = firstEquation; i <= nunk; ++i) {
      double m = std::fabs(s.AMAT(j, i));
      if (m > largest) {
        largest = m;
        unknown = j;
        equation = i;
      }
    }
}

// Exchanges unknowns a and u and equations b and t.
void TRANS(EquationSystem& s, int nunk, int a, int b, int u, int t) {
  std::int32_t ip = s.IPERM(a);
  s.IPERM(a) = s.IPERM(u);
  s.IPERM(u) = ip;
  for (int j = 1; j <= nunk + 1; ++j) {
    double x = s.AMAT(j, b);
    s.AMAT(j, b) = s.AMAT(j, t);
    s.AMAT(j, t) = x;
  }
  for (int i = 1; i <= nunk; ++i) {
    double x = s.AMAT(a, i);
    s.AMAT(a, i) = s.AMAT(u, i);
    s.AMAT(u, i) = x;
  }
}

// Divides pivot equation b by its pivot (a true division, not a product with
// the reciprocal) and removes unknown a from every other equation, above and
// below. The factor is taken before the update, so AMAT(a, i) ends as 0.
void CLEAR(EquationSystem& s, int nunk, int a, int b) {
  const double p = s.AMAT(a, b);
  for (int j = a; j <= nunk + 1; ++j) s.AMAT(j, b) = s.AMAT(j, b) / p;
  for (int i = 1; i <= nunk; ++i) {
    if (i == b) continue;
    const double f = -s.AMAT(a, i);
    for (int j = a; j <= nunk + 1; ++j) s.AMAT(j, i) = f * s.AMAT(j, b) + s.AMAT(j, i);
  }
}

void SOLVE(EquationSystem& s, int nunk) {
  INIT(s, nunk);
  s.NRANK = nunk;
  bool lowered = false;
  for (int k = 1; k <= nunk; ++k) {
    int u, e;
    FINDMAX(s, nunk, k, k, u, e);
    if (u != 0 && e != 0) {
      TRANS(s, nunk, u, e, k, k);
      CLEAR(s, nunk, k, k);
    } else if (!lowered) {
      // The rest of the block is zero; later steps find nothing either.
      s.NRANK = k - 1;
      lowered = true;
    }
  }
}

}  // namespace GAUSS
