// Sums of products of rows of two tables, the kernel of the fast search's
// normal equations, and the exponentials of the screening's envelopes.
#pragma once

namespace PROCS::FAST {

// S[x*lds + y] = sum over n = 0, 1, ... of A[n*lda + x] * B[n*ldb + y], each
// entry summed from 0 over the points in ascending order, as the normal
// equations are. For x < nx and y < ny; rows of B must be readable up to ny
// rounded up to 4 and S rows hold that many. With upper, only entries y >= x
// are needed.
void productSums(const double* A, int lda, int nx, const double* B, int ldb, int ny, int npts, double* S, int lds,
                 bool upper);

// The same with every A[n*lda + x] first multiplied by scale[n*ldscale]:
// S[x*lds + y] = sum of (scale[n*ldscale] * A[n*lda + x]) * B[n*ldb + y], all
// entries of the rectangle.
void scaledProductSums(const double* scale, int ldscale, const double* A, int lda, int nx, const double* B, int ldb,
                       int ny, int npts, double* S, int lds);

// out[k] = exp(-(v * t[k])) for k < n, within a few units in the last place
// of std::exp(-(v * t[k])) and equal to it where the result leaves the
// normal numbers, is infinite or NaN: for the screening's envelopes, which
// are approximations, not for an exact fit, which needs std::exp's bits.
void negativeExponentials(double v, const double* t, int n, double* out);

}  // namespace PROCS::FAST
