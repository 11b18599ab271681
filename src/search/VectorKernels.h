// Sums of products of rows of two tables, the kernel of the fast search's
// normal equations.
#pragma once

namespace PROCS::FAST {

// S[x*lds + y] = sum over n = 0, 1, ... of A[n*lda + x] * B[n*ldb + y], each
// entry summed from 0 over the points in ascending order, as the normal
// equations are. For x < nx and y < ny; rows of B must be readable up to ny
// rounded up to 4 and S rows hold that many. With upper, only entries y >= x
// are needed.
void productSums(const double* A, int lda, int nx, const double* B, int ldb, int ny, int npts, double* S, int lds,
                 bool upper);

}  // namespace PROCS::FAST
