// The model's shared pieces.
#include "model/Model.h"

namespace MODEL {

using INPOUTP::Config;

// Needs NEXP, NHC and NHARM set, and must run before constantsFromSolution, which looks up IPOS.
// Entries outside the model's shape are left as they were.
void numberUnknowns(Config& R) {
  const UnknownLayout layout = unknownLayout(R);
  for (int i = 1; i <= R.NEXP; ++i) {
    R.IPOS(i, 0, 1, 1) = layout.number(i, 0);
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k)
        for (int c = 1; c <= 2; ++c) R.IPOS(i, j, c, k) = layout.number(i, j, c, k);
  }
}

// Each coefficient takes 11 values, so two give 121 candidates. Fifteen give about 4.2e15, which
// needs a 64-bit long.
long candidatesPerPass(const Config& R) {
  long ntry = 1;
  for (int m = 1; m <= R.NECOEF; ++m) ntry *= 11;
  return ntry;
}

// The base 11 digits of n, lowest first, are the steps above curlo. For n = 25 they are 3 and 2:
// the first coefficient moves 3 steps, the second 2.
void setCandidate(const Config& R, long n, const ExpCoefs& curlo, const ExpCoefs& curstep, ExpCoefs& ecoef) {
  FArray<int, Dim{1, LIMITS::MAXECOEF}> IDIG;
  long r = n;
  for (int m = 1; m <= R.NECOEF; ++m) {
    IDIG(m) = static_cast<int>(r % 11);
    r /= 11;
  }
  // m follows the coefficients in order, so NECOEF must equal (NPOW+1)*NEXP for each digit read to
  // have been set.
  int m = 1;
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p, ++m) ecoef(i, p) = IDIG(m) * curstep(i, p) + curlo(i, p);
}

void constantsFromSolution(const Config& R, const double* sol, ConstArray<double>& C) {
  const int nexp = R.NEXP, nhc = R.NHC, nharm = R.NHARM;
  // IPOS counts from 1, sol from 0.
  for (int i = 1; i <= nexp; ++i) C(i, 0, 1, 1) = sol[R.IPOS(i, 0, 1, 1) - 1];
  for (int i = 1; i <= nexp; ++i)
    for (int j = 1; j <= nhc; ++j)
      for (int k = 1; k <= nharm; ++k) {
        C(i, j, 1, k) = sol[R.IPOS(i, j, 1, k) - 1];
        C(i, j, 2, k) = sol[R.IPOS(i, j, 2, k) - 1];
      }
  // With constant exponents a component may not enter with a negative
  // amplitude: it drops out with its harmonics, nothing is solved again.
  if (R.NPOW == 0)
    for (int i = 1; i <= nexp; ++i)
      if (C(i, 0, 1, 1) < 0) {
        C(i, 0, 1, 1) = 0;
        for (int j = 1; j <= nhc; ++j)
          for (int c = 1; c <= 2; ++c)
            for (int k = 1; k <= nharm; ++k) C(i, j, c, k) = 0;
      }
}

}  // namespace MODEL
