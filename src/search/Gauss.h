// Module GAUSS: one dense square system solved in place by Gauss-Jordan
// elimination with complete pivoting. A singular system is no error: the
// solver reports how many pivots it found, and the caller takes the unknowns
// it could not reach as zero.
#pragma once

#include <cstdint>

#include "base/Arrays.h"
#include "base/Limits.h"

namespace GAUSS {

struct EquationSystem {
  // Augmented matrix, one equation per column: AMAT(j, i) is the coefficient of
  // unknown j in equation i, AMAT(NUNK + 1, i) its right-hand side.
  FArray<double, Dim{1, LIMITS::MAXUNK + 1}, Dim{1, LIMITS::MAXUNK}> AMAT;
  FArray<std::int32_t, Dim{1, LIMITS::MAXUNK}> IPERM;  // unknown standing at each position
  std::int32_t NRANK;                                  // pivots found by the last solve
};

// Solves the system of nunk unknowns held in s.
void SOLVE(EquationSystem& s, int nunk);

// The steps of a solve on a given system of nunk unknowns.
void INIT(EquationSystem& s, int nunk);
void FINDMAX(const EquationSystem& s, int nunk, int firstUnknown, int firstEquation, int& unknown, int& equation);
void TRANS(EquationSystem& s, int nunk, int a, int b, int u, int t);
void CLEAR(EquationSystem& s, int nunk, int a, int b);

}  // namespace GAUSS
