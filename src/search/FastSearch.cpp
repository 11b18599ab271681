// The fast evaluation of the candidates of a search pass: the per-series
// tables, the tables of a pass and their filling shared out over the threads,
// and the fit of one candidate from them.
#include "search/FastSearch.h"

#include <omp.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "base/Limits.h"
#include "model/Evaluation.h"
#include "model/Model.h"
#include "search/CompactSolver.h"
#include "search/Screening.h"
#include "search/VectorKernels.h"
#include "search/VectorLanes.h"

namespace PROCS::FAST {

using INPOUTP::Config;
using INPOUTP::ExpCoefs;
using INPOUTP::Series;
using Consts = INPOUTP::ConstArray<double>;

namespace {

constexpr int GRID = 11;  // grid values of a coefficient in one pass

// Bases of all candidates of a component are kept while they take at most
// this much; beyond it they are built per candidate from the envelopes.
constexpr std::size_t BASIS_CACHE_BYTES = std::size_t{32} << 20;

// ---- Series, pass tables and thread work areas -------------------------------

// The model and the points of the series being searched. Basis r of a
// component is its envelope for r = 0 and, for r >= 1, the cosine (odd r) or
// sine (even r) of harmonic k of harmonic component j times the envelope, as
// MODEL::UnknownLayout numbers them.
struct SeriesTables {
  int nexp = 0, npow = 0, nhc = 0, nharm = 0, nunk = 0, ndata = 0;
  int nb = 0;      // bases per component
  int nbp = 0;     // nb rounded up to whole vectors: the row length of a basis table
  int combos = 0;  // digit combinations of one component's coefficients
  long ntry = 0;
  int ld = 0;        // row length of a compact equation: nunk coefficients, the right-hand side, padding
  double count = 0;  // the number of points as a real: the divisor of the normal equations
  bool cacheEnvelopes = false, cacheBases = false, cacheBlocks = false, cacheCross = false;
  std::vector<double> T, Y;         // points, from 0
  std::vector<double> trig;         // trig[n*nbp + r], r >= 1: cosine or sine of basis r at point n
  std::vector<double> trigColumns;  // the same by basis: trigColumns[r*ndata + n]
  std::vector<int> unknown;         // unknown[(i-1)*nb + r]: the unknown of basis r of component i
};

// A pass table, each entry of which the pass writes before anyone reads it.
// It is not cleared when made: clearing megabytes on the thread that begins
// a search cost a fifth of a big model's search on all threads, while the
// threads that fill the tables first touch their pages side by side.
class PassTable {
 public:
  void resize(std::size_t n) {
    if (n > capacity_) {
      data_ = std::make_unique_for_overwrite<double[]>(n);
      capacity_ = n;
    }
    size_ = n;
  }
  double& operator[](std::size_t k) {
    assert(k < size_);
    return data_[k];
  }

 private:
  std::unique_ptr<double[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// The entries of a pass table that the threads of the pass fill on first
// need: the first thread that needs an entry fills it, any other waits until
// it is ready. Whoever waits waits for a thread that is filling, which
// depends only on entries it can fill itself, so the threads never wait on
// each other in a circle.
class FillOnce {
 public:
  void reset(int entries) { state_.assign(static_cast<std::size_t>(entries), NOT_STARTED); }

  template <class Fill>
  void ensure(int item, Fill&& fill) {
    std::atomic_ref<int> state(state_[static_cast<std::size_t>(item)]);
    int seen = state.load(std::memory_order_acquire);
    if (seen == READY) return;
    if (seen == NOT_STARTED && state.compare_exchange_strong(seen, FILLING, std::memory_order_acq_rel)) {
      fill();
      state.store(READY, std::memory_order_release);
      return;
    }
    // Filling takes microseconds: spin a little before giving up the core.
    for (int spins = 0; state.load(std::memory_order_acquire) != READY; ++spins) {
      if (spins < 4096) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        std::this_thread::yield();
      }
    }
  }

 private:
  static constexpr int NOT_STARTED = 0, FILLING = 1, READY = 2;
  std::vector<int> state_;  // per entry: not started, being filled by one thread, or ready
};

// Tables of one pass, shared by all threads.
struct PassTables {
  std::vector<double> coef;  // coef[((i-1)*3 + p)*11 + d] = d*CURSTEP(i, p) + CURLO(i, p)
  PassTable env;             // env[((i-1)*combos + c)*ndata + n]
  PassTable bases;           // bases[((i-1)*combos + c)*ndata*nbp + n*nbp + r]
  PassTable columns;         // the same by basis: columns[((i-1)*combos + c)*ndata*nb + r*ndata + n]
  PassTable block;           // block[((i-1)*combos + c)*nb*nbp + x*nbp + y], y >= x, divided
  PassTable rhs;             // rhs[((i-1)*combos + c)*nbp + x], divided
  PassTable cross;           // cross[((pair*combos + c)*combos + c2)*nb*nbp + x*nbp + y], divided
  // The entries of each component table and of each block of two components
  // in this pass, as the threads fill them.
  FillOnce tableState, crossState;
  // Whether filled bases go to memory past the caches: when other threads read them.
  bool streamBases = false;
};

// One term of the fitted values: a constant times a basis column.
struct ColumnTerm {
  double coef;
  const double* column;
};

// Aligned so that the work areas of two threads never share a cache line.
struct alignas(64) Work {
  std::vector<double> bases;  // the bases of each component of the candidate
  std::vector<double> columns;
  std::vector<double> fit;
  std::vector<double> env;
  std::vector<double> sums;  // nb rows of nbp
  std::vector<double> rhsSums;
  std::vector<double> sys;     // the compact system
  std::vector<double> rowmax;  // four lanes per equation
  std::vector<double> sol;
  std::vector<ColumnTerm> terms;  // the terms of the fitted values, in the order they are added
  std::vector<std::int32_t> iperm;
  Consts consts;
  Consts bestConsts;
  double bestSsq = 0;
  long bestN = -1;
};

// The bases by point of rows of NBP entries, NBP known to the compiler: the
// products of whole rows go into vectors.
template <int NBP>
[[gnu::always_inline]] inline void basisRows(const double* trig, const double* env, int nb, int nd, double* out) {
  for (int n = 0; n < nd; ++n) {
    const double e = env[n];
    double* row = out + static_cast<std::size_t>(n) * NBP;
    const double* tr = trig + static_cast<std::size_t>(n) * NBP;
    double made[NBP];
    for (int r = 0; r < NBP; ++r) made[r] = MODEL::harmonicBasis(tr[r], e);
    made[0] = e;
    for (int r = nb; r < NBP; ++r) made[r] = 0;
    for (int r = 0; r < NBP; ++r) row[r] = made[r];
  }
}

VECTOR_CLONES
void buildBases(const SeriesTables& S, const double* env, double* out, double* columns) {
  const int nb = S.nb, nbp = S.nbp, nd = S.ndata;
  const double* trig = S.trig.data();
  if (nbp == 8) {
    basisRows<8>(trig, env, nb, nd, out);
  } else {
    for (int n = 0; n < nd; ++n) {
      const double e = env[n];
      double* row = out + static_cast<std::size_t>(n) * nbp;
      const double* tr = trig + static_cast<std::size_t>(n) * nbp;
      row[0] = e;
      for (int r = 1; r < nb; ++r) row[r] = MODEL::harmonicBasis(tr[r], e);
      for (int r = nb; r < nbp; ++r) row[r] = 0;
    }
  }
  const double* trigColumns = S.trigColumns.data();
  for (int n = 0; n < nd; ++n) columns[n] = env[n];
  for (int r = 1; r < nb; ++r) {
    double* col = columns + static_cast<std::size_t>(r) * nd;
    const double* tr = trigColumns + static_cast<std::size_t>(r) * nd;
    for (int n = 0; n < nd; ++n) col[n] = MODEL::harmonicBasis(tr[n], env[n]);
  }
}

// The fitted value at every point, its terms added in the given order (in
// MODEL::forEachTerm's, MODEL::fittedValue's bits), then the plain sum of
// squared residuals from 0 in ascending order. Points go in
// blocks, so the sum of one block overlaps the fit of the next, and the terms
// four at a time, so each fitted value is loaded and stored once per four.
constexpr int FIT_BLOCK = 128;

VECTOR_CLONES
double residualSum(const SeriesTables& S, const ColumnTerm* terms, int nterms, double* fit) {
  const int nd = S.ndata;
  const double* Y = S.Y.data();
  double sum = 0;
  for (int n0 = 0; n0 < nd; n0 += FIT_BLOCK) {
    const int n1 = std::min(nd, n0 + FIT_BLOCK);
    for (int n = n0; n < n1; ++n) fit[n] = 0;
    int t = 0;
    for (; t + 4 <= nterms; t += 4) {
      const double c0 = terms[t].coef, c1 = terms[t + 1].coef, c2 = terms[t + 2].coef, c3 = terms[t + 3].coef;
      const double *x0 = terms[t].column, *x1 = terms[t + 1].column, *x2 = terms[t + 2].column,
                   *x3 = terms[t + 3].column;
      for (int n = n0; n < n1; ++n) {
        double f = fit[n];
        f += c0 * x0[n];
        f += c1 * x1[n];
        f += c2 * x2[n];
        f += c3 * x3[n];
        fit[n] = f;
      }
    }
    for (; t < nterms; ++t) {
      const double c = terms[t].coef;
      const double* x = terms[t].column;
      for (int n = n0; n < n1; ++n) fit[n] += c * x[n];
    }
    for (int n = n0; n < n1; ++n) {
      const double res = Y[n] - fit[n];
      sum += res * res;
    }
  }
  return sum;
}

// The index of the pair of components (i, i2), i < i2: (1,2), (1,3), ..., (2,3), ...
int pairIndex(const SeriesTables& S, int i, int i2) {
  int idx = 0;
  for (int a = 1; a < i; ++a) idx += S.nexp - a;
  return idx + (i2 - i - 1);
}

// The diagonal block of one component and its right-hand sides, not yet divided.
void blockSums(const SeriesTables& S, const double* V, Work& w) {
  productSums(V, S.nbp, S.nb, V, S.nbp, S.nb, S.ndata, w.sums.data(), S.nbp, true);
  productSums(S.Y.data(), 1, 1, V, S.nbp, S.nb, S.ndata, w.rhsSums.data(), S.nbp, false);
}

// The bases of a candidate's components (1..NEXP): by point, for the sums of
// products, and by basis, for the fit.
struct CandidateBases {
  const double* byPoint[LIMITS::MAXEXP + 1] = {};
  const double* byBasis[LIMITS::MAXEXP + 1] = {};
};

// The fit of one candidate: its normal equations (from the pass tables where
// they hold the blocks), the compact solve and the residual sum of squares.
class CandidateFit {
 public:
  CandidateFit(const Config& cfg, const SeriesTables& S, PassTables& P) : cfg(cfg), S(S), P(P) {}

  // Fits the candidate of the digit combination combo[1..NEXP] into w.consts
  // and returns its residual sum of squares.
  double fit(const int* combo, const CandidateBases& bases, Work& w) const {
    // Normal equations as mean products.
    const std::size_t sq = static_cast<std::size_t>(S.nb) * S.nbp;
    for (int i = 1; i <= S.nexp; ++i) {
      if (S.cacheBlocks) {
        const std::size_t item = static_cast<std::size_t>(i - 1) * S.combos + combo[i];
        placeBlock(w, i, &P.block[item * sq], &P.rhs[item * S.nbp], false);
      } else {
        blockSums(S, bases.byPoint[i], w);
        placeBlock(w, i, w.sums.data(), w.rhsSums.data(), true);
      }
    }
    for (int i = 1; i <= S.nexp; ++i)
      for (int i2 = i + 1; i2 <= S.nexp; ++i2) {
        if (S.cacheCross) {
          const std::size_t item =
              (static_cast<std::size_t>(pairIndex(S, i, i2)) * S.combos + combo[i]) * S.combos + combo[i2];
          placeCross(w, i, i2, &P.cross[item * sq], false);
        } else {
          productSums(bases.byPoint[i], S.nbp, S.nb, bases.byPoint[i2], S.nbp, S.nb, S.ndata, w.sums.data(), S.nbp,
                      false);
          placeCross(w, i, i2, w.sums.data(), true);
        }
      }

    const int nrank = solveCompact(w.sys.data(), S.ld, S.nunk, w.iperm.data(), w.rowmax.data());

    // Read back: unknowns the solver did not reach stay 0.
    double* sol = w.sol.data();  // sol[m-1]: unknown m
    std::fill(w.sol.begin(), w.sol.end(), 0.0);
    for (int r = 1; r <= nrank; ++r) sol[w.iperm[r - 1] - 1] = w.sys[static_cast<std::size_t>(r - 1) * S.ld + S.nunk];
    Consts& C = w.consts;
    MODEL::constantsFromSolution(cfg, sol, C);
    // The terms in the order the fit adds them.
    ColumnTerm* terms = w.terms.data();
    int nt = 0;
    MODEL::forEachTerm(MODEL::UnknownLayout{S.nexp, S.nhc, S.nharm}, [&](const MODEL::Term& t) {
      terms[nt++] = {MODEL::constantOf(C, t), bases.byBasis[t.i] + static_cast<std::size_t>(t.r) * S.ndata};
    });
    return residualSum(S, terms, nt, w.fit.data());
  }

 private:
  const Config& cfg;
  const SeriesTables& S;
  PassTables& P;

  // Puts the entries of a block into the compact system, into both triangles.
  void placeBlock(Work& w, int i, const double* blk, const double* rh, bool divide) const {
    const int nb = S.nb, nbp = S.nbp, ld = S.ld, nunk = S.nunk;
    double* A = w.sys.data();
    const int* unk = &S.unknown[static_cast<std::size_t>(i - 1) * nb];
    for (int x = 0; x < nb; ++x) {
      const std::size_t p = unk[x] - 1;
      for (int y = x; y < nb; ++y) {
        const std::size_t q = unk[y] - 1;
        const double v = divide ? blk[x * nbp + y] / S.count : blk[x * nbp + y];
        A[p * ld + q] = v;
        A[q * ld + p] = v;
      }
      A[p * ld + nunk] = divide ? rh[x] / S.count : rh[x];
      for (int j = nunk + 1; j < ld; ++j) A[p * ld + j] = 0;
    }
  }

  void placeCross(Work& w, int i, int i2, const double* blk, bool divide) const {
    const int nb = S.nb, nbp = S.nbp, ld = S.ld;
    double* A = w.sys.data();
    const int* ua = &S.unknown[static_cast<std::size_t>(i - 1) * nb];
    const int* ub = &S.unknown[static_cast<std::size_t>(i2 - 1) * nb];
    for (int x = 0; x < nb; ++x) {
      const std::size_t p = ua[x] - 1;
      for (int y = 0; y < nb; ++y) {
        const std::size_t q = ub[y] - 1;
        const double v = divide ? blk[x * nbp + y] / S.count : blk[x * nbp + y];
        A[p * ld + q] = v;
        A[q * ld + p] = v;
      }
    }
  }
};

}  // namespace

int usefulPassThreads(long candidates) {
  return static_cast<int>(std::min<long>(std::max(1L, candidates / MIN_CANDIDATES_PER_THREAD), 1L << 20));
}

// The tables and work areas of one series' search.
class SearchContext {
 public:
  void beginSearch(const Config& R, Series& s, int threads);
  void preparePass(const ExpCoefs& curlo, const ExpCoefs& curstep);
  double fitCandidate(long n, Consts& consts);
  void pass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep, SearchResult& found);
  void screenedPass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep, SearchResult& found);

 private:
  const Config* cfg = nullptr;
  SeriesTables S;
  PassTables P;
  std::vector<Work> works;
  Consts lastConsts;
  double lastSsq = 0;
  Screening screening;
  bool screeningReady = false;  // its tables hold the series being searched
  std::vector<ScreenedSum> screened;
  std::vector<long> contenders;  // the candidates of a screened pass to fit

  int crossCount() const { return S.cacheCross ? S.nexp * (S.nexp - 1) / 2 * S.combos * S.combos : 0; }
  int tableCount() const { return S.cacheEnvelopes ? S.nexp * S.combos : 0; }
  // The steps of beginSearch.
  void takeSeries(const Config& R, const Series& s);
  void tabulateTrig(const Config& R, Series& s, int nthreads);
  void numberBases(const Config& R);
  void chooseCaches();
  void setUpWorks(const Series& s, int nthreads);
  void startPass(const ExpCoefs& curlo, const ExpCoefs& curstep);
  // The table entries of a pass, taken one by one from `next` by every thread of the pass.
  void fillPassTables(std::atomic<long>& next, Work& w);
  // Runs body(thread) on the threads of a pass; one thread does without a team.
  template <class Body>
  void onPassThreads(int nthreads, Body&& body);

  // A thread pays for waking it only with candidates enough to share: a pass
  // of few candidates runs on fewer threads than the machine has.
  int passThreads() const {
    return static_cast<int>(std::min<long>(static_cast<long>(works.size()), usefulPassThreads(S.ntry)));
  }

  std::size_t basesSize() const { return static_cast<std::size_t>(S.ndata) * S.nbp; }
  std::size_t columnsSize() const { return static_cast<std::size_t>(S.ndata) * S.nb; }

  // Envelope of component i for the digit combination c of its coefficients.
  void envelope(int i, int c, double* out) {
    const double* cf = &P.coef[static_cast<std::size_t>(i - 1) * 3 * GRID];
    const double e0 = cf[0 * GRID + c % GRID];
    const double e1 = S.npow >= 1 ? cf[1 * GRID + c / GRID % GRID] : 0;
    const double e2 = S.npow >= 2 ? cf[2 * GRID + c / (GRID * GRID)] : 0;
    const double* T = S.T.data();
    const int nd = S.ndata;
    // One loop per power, so that each is a loop of its own operations.
    switch (S.npow) {
      case 0:
        for (int n = 0; n < nd; ++n) out[n] = MODEL::envelope(0, e0, e1, e2, T[n]);
        break;
      case 1:
        for (int n = 0; n < nd; ++n) out[n] = MODEL::envelope(1, e0, e1, e2, T[n]);
        break;
      default:
        for (int n = 0; n < nd; ++n) out[n] = MODEL::envelope(2, e0, e1, e2, T[n]);
        break;
    }
  }

  // The bases by point (for the sums of products) and by basis (for the fit).

  // The bases of component i for combination c: from the pass tables, or
  // built into the thread's slot of that component.
  struct Bases {
    const double* byPoint;
    const double* byBasis;
  };
  Bases basesOf(int i, int c, Work& w) {
    const std::size_t item = static_cast<std::size_t>(i - 1) * S.combos + c;
    if (S.cacheBases) return {&P.bases[item * basesSize()], &P.columns[item * columnsSize()]};
    double* slot = &w.bases[static_cast<std::size_t>(i - 1) * basesSize()];
    double* cols = &w.columns[static_cast<std::size_t>(i - 1) * columnsSize()];
    if (S.cacheEnvelopes) {
      buildBases(S, &P.env[item * S.ndata], slot, cols);
    } else {
      envelope(i, c, w.env.data());
      buildBases(S, w.env.data(), slot, cols);
    }
    return {slot, cols};
  }

  // Copies n doubles with stores that bypass the caches where there are such.
  void streamCopy(double* to, const double* from, std::size_t n) {
#if defined(__SSE2__)
    std::size_t k = 0;
    for (; k < n && (reinterpret_cast<std::uintptr_t>(to + k) & 15) != 0; ++k) to[k] = from[k];
    for (; k + 2 <= n; k += 2) _mm_stream_pd(to + k, _mm_loadu_pd(from + k));
    for (; k < n; ++k) to[k] = from[k];
    _mm_sfence();
#else
    std::memcpy(to, from, n * sizeof(double));
#endif
  }

  // The envelope, bases, diagonal block and right-hand sides of one component
  // for one digit combination of its coefficients.
  void fillTables(int item, Work& w) {
    const int i = item / S.combos + 1, c = item % S.combos;
    double* env = &P.env[(static_cast<std::size_t>(i - 1) * S.combos + c) * S.ndata];
    envelope(i, c, env);
    const std::size_t at = static_cast<std::size_t>(i - 1) * S.combos + c;
    if (S.cacheBases && P.streamBases) {
      // Built in the thread's own areas, summed there, then written past the
      // caches: other threads read them, and lines that another core holds
      // are slow to take over, slower than memory.
      buildBases(S, env, w.bases.data(), w.columns.data());
      blockSums(S, w.bases.data(), w);
      streamCopy(&P.bases[at * basesSize()], w.bases.data(), basesSize());
      streamCopy(&P.columns[at * columnsSize()], w.columns.data(), columnsSize());
    } else {
      if (S.cacheBases) buildBases(S, env, &P.bases[at * basesSize()], &P.columns[at * columnsSize()]);
      blockSums(S, basesOf(i, c, w).byPoint, w);
    }
    const std::size_t sq = static_cast<std::size_t>(S.nb) * S.nbp;
    double* blk = &P.block[static_cast<std::size_t>(item) * sq];
    double* rh = &P.rhs[static_cast<std::size_t>(item) * S.nbp];
    for (std::size_t e = 0; e < sq; ++e) blk[e] = w.sums[e] / S.count;
    for (int x = 0; x < S.nbp; ++x) rh[x] = w.rhsSums[x] / S.count;
  }

  void ensureTables(int item, Work& w) {
    P.tableState.ensure(item, [&] { fillTables(item, w); });
  }
  void ensureCross(int item, Work& w) {
    P.crossState.ensure(item, [&] { fillCross(item, w); });
  }

  void fillCross(int item, Work& w) {
    const int pc = S.combos * S.combos;
    const int pair = item / pc, c = item % pc / S.combos, c2 = item % S.combos;
    int i = 1, i2 = 2;
    for (int a = 1; a < S.nexp; ++a)
      for (int b = a + 1; b <= S.nexp; ++b)
        if (pairIndex(S, a, b) == pair) {
          i = a;
          i2 = b;
        }
    ensureTables((i - 1) * S.combos + c, w);
    ensureTables((i2 - 1) * S.combos + c2, w);
    // Both components' bases are needed at once: the second goes to its own slot.
    const double* va = basesOf(i, c, w).byPoint;
    const double* vb = basesOf(i2, c2, w).byPoint;
    productSums(va, S.nbp, S.nb, vb, S.nbp, S.nb, S.ndata, w.sums.data(), S.nbp, false);
    const std::size_t sq = static_cast<std::size_t>(S.nb) * S.nbp;
    double* dst = &P.cross[static_cast<std::size_t>(item) * sq];
    for (std::size_t e = 0; e < sq; ++e) dst[e] = w.sums[e] / S.count;
  }

  // Fits candidate n into w.consts and returns its residual sum of squares.
  [[gnu::always_inline]] double evaluate(long n, Work& w) {
    const int nexp = S.nexp;
    int combo[LIMITS::MAXEXP + 1];
    long rest = n;
    for (int i = 1; i <= nexp; ++i) {
      combo[i] = static_cast<int>(rest % S.combos);
      rest /= S.combos;
    }
    // The tables of this candidate's digits, before the work areas are used.
    if (S.cacheEnvelopes)
      for (int i = 1; i <= nexp; ++i) ensureTables((i - 1) * S.combos + combo[i], w);
    if (S.cacheCross)
      for (int i = 1; i <= nexp; ++i)
        for (int i2 = i + 1; i2 <= nexp; ++i2)
          ensureCross((pairIndex(S, i, i2) * S.combos + combo[i]) * S.combos + combo[i2], w);
    CandidateBases bases;
    for (int i = 1; i <= nexp; ++i) {
      const Bases b = basesOf(i, combo[i], w);
      bases.byPoint[i] = b.byPoint;
      bases.byBasis[i] = b.byBasis;
    }
    return CandidateFit{*cfg, S, P}.fit(combo, bases, w);
  }
};

void SearchContext::beginSearch(const Config& R, Series& s, int threads) {
  cfg = &R;
  screeningReady = false;
  takeSeries(R, s);
  works.resize(static_cast<std::size_t>(std::max(1, threads > 0 ? threads : omp_get_max_threads())));
  const int nthreads = passThreads();
  tabulateTrig(R, s, nthreads);
  numberBases(R);
  chooseCaches();
  setUpWorks(s, nthreads);
}

// The shape of the model and the points of the series.
void SearchContext::takeSeries(const Config& R, const Series& s) {
  S.nexp = R.NEXP;
  S.npow = R.NPOW;
  S.nhc = R.NHC;
  S.nharm = R.NHARM;
  S.nunk = R.NUNK;
  S.ndata = s.NDATA;
  S.nb = MODEL::unknownLayout(R).basesPerComponent();
  S.nbp = (S.nb + 3) / 4 * 4;
  S.combos = 1;
  for (int p = 0; p <= S.npow; ++p) S.combos *= GRID;
  S.ntry = MODEL::candidatesPerPass(R);
  S.ld = (S.nunk + 1 + 3) / 4 * 4;
  S.count = static_cast<double>(S.ndata);

  const int nd = S.ndata;
  S.T.resize(nd);
  S.Y.resize(nd);
  for (int n = 1; n <= nd; ++n) {
    S.T[n - 1] = s.TDATA(n);
    S.Y[n - 1] = s.YDATA(n);
  }
}

// Cosines and sines once per series: they do not depend on the candidate.
// They go to the series' table, which the refinement and the walk read too;
// one already made at these times is taken as it is. The threads of the
// passes share out the points: thousands of cosines and sines are worth it.
// Where the passes run on one thread, so does this.
void SearchContext::tabulateTrig(const Config& R, Series& s, int nthreads) {
  const int nd = S.ndata;
  const std::size_t points = static_cast<std::size_t>(nd);
  MODEL::PointTrig& shared = s.trig;
  if (!shared.holds(S.nhc, S.nharm, &R.OMEGA(1), S.T.data(), points)) {
    shared.reset(S.nhc, S.nharm, &R.OMEGA(1), S.T.data(), points);
    const bool manyTrig = static_cast<long>(nd) * S.nhc * S.nharm >= 1024;
    // Work for one thread does without a team, whose making costs more than
    // a small series' setup.
    if (manyTrig && nthreads > 1) {
#pragma omp parallel for schedule(static) num_threads(nthreads)
      for (int n = 0; n < nd; ++n) shared.computeAt(static_cast<std::size_t>(n));
    } else {
      for (std::size_t n = 0; n < points; ++n) shared.computeAt(n);
    }
  }
  // Tables made from the same cosines and sines for the last series (most
  // series of a batch share their times) are taken as they are.
  const std::size_t harmonics = shared.columns.size();
  if (S.trig.size() == points * S.nbp && S.trigColumns.size() == points * S.nb &&
      S.trigColumns.size() == points + harmonics &&
      (harmonics == 0 || std::memcmp(&S.trigColumns[points], shared.columns.data(), harmonics * sizeof(double)) == 0))
    return;
  // Every entry is written below, the unused ones (the envelope's, the
  // padding) as 0: nothing to clear first.
  S.trig.resize(points * S.nbp);
  S.trigColumns.resize(points * S.nb);
  for (std::size_t n = 0; n < points; ++n) {
    double* row = &S.trig[n * S.nbp];
    row[0] = 0;
    for (int r = 1; r < S.nb; ++r) row[r] = shared.column(r)[n];
    for (int r = S.nb; r < S.nbp; ++r) row[r] = 0;
  }
  std::fill_n(S.trigColumns.begin(), points, 0.0);
  std::copy(shared.columns.begin(), shared.columns.end(), S.trigColumns.begin() + static_cast<std::ptrdiff_t>(points));
}

// The unknown of each basis of each component.
void SearchContext::numberBases(const Config& R) {
  S.unknown.assign(static_cast<std::size_t>(S.nexp) * S.nb, 0);
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(R);
  for (int i = 1; i <= S.nexp; ++i) {
    S.unknown[(i - 1) * S.nb] = R.IPOS(i, 0, 1, 1);
    for (int j = 1; j <= S.nhc; ++j)
      for (int k = 1; k <= S.nharm; ++k)
        for (int c = 1; c <= 2; ++c) S.unknown[(i - 1) * S.nb + layout.basis(j, c, k)] = R.IPOS(i, j, c, k);
  }
}

// What a component's coefficients alone decide is worth keeping for the
// pass only when fewer than all candidates share it: with two or more
// components. A block of two components pays with three or more.
void SearchContext::chooseCaches() {
  const int nd = S.ndata;
  const std::size_t sq = static_cast<std::size_t>(S.nb) * S.nbp;
  const std::size_t slots = static_cast<std::size_t>(S.nexp) * S.combos;
  S.cacheEnvelopes = S.nexp >= 2;
  S.cacheBlocks = S.nexp >= 2;
  S.cacheCross = S.nexp >= 3;
  S.cacheBases = S.nexp >= 2 && slots * (basesSize() + columnsSize()) * sizeof(double) <= BASIS_CACHE_BYTES;
  P.coef.assign(static_cast<std::size_t>(LIMITS::MAXEXP) * 3 * GRID, 0.0);
  P.env.resize(S.cacheEnvelopes ? slots * nd : 0);
  P.bases.resize(S.cacheBases ? slots * basesSize() : 0);
  P.columns.resize(S.cacheBases ? slots * columnsSize() : 0);
  P.block.resize(S.cacheBlocks ? slots * sq : 0);
  P.rhs.resize(S.cacheBlocks ? slots * S.nbp : 0);
  const std::size_t npairs = static_cast<std::size_t>(S.nexp) * (S.nexp - 1) / 2;
  P.cross.resize(S.cacheCross ? npairs * S.combos * S.combos * sq : 0);
}

// Each thread of the passes sets up its own work areas, so that they start
// in its cache and not in the cache of the thread that would otherwise
// write them all.
void SearchContext::setUpWorks(const Series& s, int nthreads) {
  const int nd = S.ndata;
  const std::size_t sq = static_cast<std::size_t>(S.nb) * S.nbp;
  const int nworks = static_cast<int>(works.size());
  auto setUpWork = [&](int t) {
    Work& w = works[t];
    // With the bases kept for the pass, room for the one being built. These
    // four are written before they are read: the next series of the same
    // length finds them ready without clearing them again.
    w.bases.resize(static_cast<std::size_t>(S.cacheBases ? 1 : S.nexp) * basesSize());
    w.columns.resize(static_cast<std::size_t>(S.cacheBases ? 1 : S.nexp) * columnsSize());
    w.fit.resize(nd);
    w.env.resize(nd);
    w.sums.assign(sq, 0.0);
    w.rhsSums.assign(S.nbp, 0.0);
    w.sys.assign(static_cast<std::size_t>(S.nunk) * S.ld, 0.0);
    w.rowmax.assign(4 * static_cast<std::size_t>(S.nunk), 0.0);
    w.sol.assign(S.nunk, 0.0);
    w.terms.assign(static_cast<std::size_t>(S.nunk), ColumnTerm{0.0, nullptr});
    w.iperm.assign(S.nunk, 0);
    // Entries outside the model's shape stay as the series holds them.
    w.consts = s.CONSTS;
    w.bestConsts = s.CONSTS;
  };
  if (nthreads > 1) {
    // Memory that runs out here must not leave the parallel region, which
    // would end the program: it is told after the region.
    std::atomic<bool> outOfMemory{false};
#pragma omp parallel for schedule(static, 1) num_threads(nthreads)
    for (int t = 0; t < nworks; ++t) {
      try {
        setUpWork(t);
      } catch (const std::bad_alloc&) {
        outOfMemory.store(true, std::memory_order_relaxed);
      }
    }
    if (outOfMemory.load(std::memory_order_relaxed)) throw std::bad_alloc();
  } else {
    for (int t = 0; t < nworks; ++t) setUpWork(t);
  }
}

// The grid values of the pass; every table entry still to be filled.
void SearchContext::startPass(const ExpCoefs& curlo, const ExpCoefs& curstep) {
  for (int i = 1; i <= S.nexp; ++i)
    for (int p = 0; p <= S.npow; ++p)
      for (int d = 0; d < GRID; ++d)
        P.coef[(static_cast<std::size_t>(i - 1) * 3 + p) * GRID + d] = d * curstep(i, p) + curlo(i, p);
  P.tableState.reset(tableCount());
  P.crossState.reset(crossCount());
}

// Blocks of two components go a few at a time to a thread: neighbours share
// the first component's bases, which then stay in its cache.
constexpr long CROSS_GROUP = 4;

void SearchContext::fillPassTables(std::atomic<long>& next, Work& w) {
  const long tables = tableCount(), crosses = crossCount();
  const long items = tables + (crosses + CROSS_GROUP - 1) / CROSS_GROUP;
  for (long item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
    if (item < tables) {
      ensureTables(static_cast<int>(item), w);
      continue;
    }
    const long first = (item - tables) * CROSS_GROUP, end = std::min(crosses, first + CROSS_GROUP);
    for (long c = first; c < end; ++c) ensureCross(static_cast<int>(c), w);
  }
}

template <class Body>
void SearchContext::onPassThreads(int nthreads, Body&& body) {
  // Making a team costs more than the pass of a small model.
  if (nthreads == 1) {
    body(0);
  } else {
#pragma omp parallel num_threads(nthreads)
    body(omp_get_thread_num());
  }
}

// The tables of a pass set up as pass() sets them up: on the same threads,
// handed out in the same way.
void SearchContext::preparePass(const ExpCoefs& curlo, const ExpCoefs& curstep) {
  startPass(curlo, curstep);
  const int nthreads = passThreads();
  P.streamBases = nthreads > 1;
  std::atomic<long> nextItem{0};
  onPassThreads(nthreads, [&](int me) { fillPassTables(nextItem, works[me]); });
}

double SearchContext::fitCandidate(long n, Consts& consts) {
  Work& w = works.front();
  const double ssq = evaluate(n, w);
  consts = w.consts;
  return ssq;
}

void SearchContext::pass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep, SearchResult& found) {
  startPass(curlo, curstep);
  const long ntry = S.ntry;
  const int nthreads = passThreads();
  // Chunks of whole runs of the first coefficient's 11 digits, where there
  // are enough, share the tables of every other component.
  long chunk = std::max(1L, ntry / (static_cast<long>(nthreads) * 16));
  if (chunk >= GRID)
    chunk = chunk / GRID * GRID;
  else if (ntry / GRID >= static_cast<long>(nthreads) * 4)
    chunk = GRID;
  // The tables first, one entry at a time, so that they are filled early and
  // side by side; then the candidates in chunks that shrink towards the end of
  // the pass, so that no thread is left with a long chunk while the others
  // wait (the cores do not all run at the same speed). Nobody waits for a
  // whole step to end, only for the tables a candidate needs.
  P.streamBases = nthreads > 1;
  std::atomic<long> nextItem{0}, nextCandidate{0};
  double bestSsq = std::numeric_limits<double>::infinity();
  long bestN = -1;
  int bestThread = -1;

  auto share = [&](int me) {
    Work& w = works[me];
    // Each thread keeps the earliest of its smallest sums; a NaN never wins.
    w.bestSsq = std::numeric_limits<double>::infinity();
    w.bestN = -1;
    fillPassTables(nextItem, w);
    for (;;) {
      const long left = ntry - nextCandidate.load(std::memory_order_relaxed);
      if (left <= 0) break;
      const long size = std::min(chunk, std::max(1L, left / (2L * nthreads)));
      const long first = nextCandidate.fetch_add(size, std::memory_order_relaxed);
      if (first >= ntry) break;
      const long end = std::min(ntry, first + size);
      for (long n = first; n < end; ++n) {
        const double ssq = evaluate(n, w);
        // A thread's chunks come in increasing order: the strict test keeps
        // the earliest of equal sums.
        if (ssq < w.bestSsq) {
          w.bestSsq = ssq;
          w.bestN = n;
          w.bestConsts = w.consts;
        }
        if (n == ntry - 1) {
          lastSsq = ssq;
          lastConsts = w.consts;
        }
      }
    }
#pragma omp critical(fast_search_best)
    if (w.bestN >= 0 && (w.bestSsq < bestSsq || (w.bestSsq == bestSsq && w.bestN < bestN))) {
      bestSsq = w.bestSsq;
      bestN = w.bestN;
      bestThread = me;
    }
  };
  onPassThreads(nthreads, share);

  if (bestN >= 0 && bestSsq < found.SSQBEST) {
    found.SSQBEST = bestSsq;
    MODEL::setCandidate(*cfg, bestN, curlo, curstep, s.ECOEF);
    found.ECBEST = s.ECOEF;
    found.CBEST = works[bestThread].bestConsts;
    found.IFOUND = 1;
  }
  MODEL::setCandidate(*cfg, ntry - 1, curlo, curstep, s.ECOEF);
  s.SSQ = lastSsq;
  s.CONSTS = lastConsts;
}

// The exact fit only for the candidates whose screened sums leave them a
// chance to be the best: the same candidate is kept as by pass(), as long as
// every margin holds, which each fit checks. Where one does not, or where
// most candidates need their fit anyway, the pass runs in full. The
// screening runs on one thread: the thousands of candidates of three or more
// components are sooner fitted in full by a team of threads.
void SearchContext::screenedPass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep, SearchResult& found) {
  if (S.npow != 0 || (S.nexp > 2 && passThreads() > 1) || !Screening::worthwhile(S.nexp, S.nb, S.ndata))
    return pass(s, curlo, curstep, found);
  if (!screeningReady) {
    screening.takeSeries(S.nexp, S.nb, S.ndata, S.trig.data(), S.nbp, S.T.data(), S.Y.data());
    screeningReady = true;
  }
  startPass(curlo, curstep);
  double values[LIMITS::MAXEXP * GRID], steps[LIMITS::MAXEXP];
  for (int i = 1; i <= S.nexp; ++i) {
    for (int d = 0; d < GRID; ++d) values[(i - 1) * GRID + d] = P.coef[static_cast<std::size_t>(i - 1) * 3 * GRID + d];
    steps[i - 1] = curstep(i, 0);
  }
  screening.screen(values, steps, true, screened);
  const long ntry = S.ntry;
  double upper = std::numeric_limits<double>::infinity();
  for (const ScreenedSum& c : screened)
    if (!c.unsure) upper = std::min(upper, c.ssq + c.margin);
  contenders.clear();
  for (long n = 0; n < ntry; ++n) {
    const ScreenedSum& c = screened[static_cast<std::size_t>(n)];
    if (c.unsure || c.ssq - c.margin <= upper) contenders.push_back(n);
  }
  if (2 * static_cast<long>(contenders.size()) > ntry) return pass(s, curlo, curstep, found);
  P.streamBases = false;
  Work& w = works.front();
  double bestSsq = std::numeric_limits<double>::infinity();
  long bestN = -1;
  for (long n : contenders) {
    const double ssq = evaluate(n, w);
    const ScreenedSum& c = screened[static_cast<std::size_t>(n)];
    if (!c.unsure && !(std::fabs(ssq - c.ssq) <= c.margin)) return pass(s, curlo, curstep, found);
    if (ssq < bestSsq) {
      bestSsq = ssq;
      bestN = n;
      w.bestConsts = w.consts;
    }
  }
  if (bestN >= 0 && bestSsq < found.SSQBEST) {
    found.SSQBEST = bestSsq;
    MODEL::setCandidate(*cfg, bestN, curlo, curstep, s.ECOEF);
    found.ECBEST = s.ECOEF;
    found.CBEST = w.bestConsts;
    found.IFOUND = 1;
  }
  MODEL::setCandidate(*cfg, ntry - 1, curlo, curstep, s.ECOEF);
}

void beginSearch(const Config& cfg, Series& s, int threads) { s.search->beginSearch(cfg, s, threads); }

void preparePass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep) { s.search->preparePass(curlo, curstep); }

double fitCandidate(Series& s, long n, Consts& consts) { return s.search->fitCandidate(n, consts); }

void pass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep, SearchResult& found) {
  s.search->pass(s, curlo, curstep, found);
}

void screenedPass(Series& s, const ExpCoefs& curlo, const ExpCoefs& curstep, SearchResult& found) {
  s.search->screenedPass(s, curlo, curstep, found);
}

}  // namespace PROCS::FAST