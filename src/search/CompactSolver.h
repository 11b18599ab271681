// The fast search's solver: the Gauss-Jordan elimination of GAUSS::SOLVE on
// a system stored with the row length the model needs.
#pragma once

#include <cstdint>

namespace PROCS::FAST {

// Equation i starts at A + (i-1)*ld, its coefficient of unknown j is at
// offset j-1 and its right-hand side at offset nunk; ld is a multiple of 4.
// IPERM(q) is iperm[q-1]; rowmax holds 4 lanes per equation. Returns NRANK.
int solveCompact(double* A, int ld, int nunk, std::int32_t* iperm, double* rowmax);

}  // namespace PROCS::FAST
