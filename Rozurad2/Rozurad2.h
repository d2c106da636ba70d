// Rozurad2: the numeric matrix library of Velmora.
//
// Every matrix element is an 80-bit x87 extended value (long double with GCC on x86-64).
// Matrices are row arrays indexed from 0; rows is the number of rows, cols the length of
// row 0. Results are out-parameters that the routine resizes (kept elements keep their
// values, new ones are 0). The library knows nothing of text or windows.
//
// Common to every routine below:
//   - Each element's sequence of extended operations is fixed; faster loop orders, logs and
//     threads only change the order in which independent elements are visited, so results
//     are the same bits on one thread or many.
//   - inf and NaN are not rejected: they propagate through the arithmetic, and the
//     floating-point exception flags of <cfenv> (raised on the calling thread, also for work
//     done on helper threads) report overflow, division by zero and invalid operations. A NaN
//     never compares greater, so it is never chosen as a pivot.
//   - Long loops poll the calling thread's cancellation flag once per outer step (Cancel.h)
//     and leave by throwing Cancelled; outputs are then unspecified. std::bad_alloc may end
//     any routine that allocates scratch space.
//   - Cost is counted in multiply-adds for an n x n operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The arithmetic, its tolerances and its tests are written for the x87 extended format.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 80-bit extended type (64-bit significand)");

namespace Rozurad2 {

using RCOVec = std::vector<long double>;
using RCOMat = std::vector<RCOVec>;
using matrx2 = std::vector<std::vector<double>>;
using RCoVecE = std::vector<int32_t>;

// Status codes of MatError.
enum : int32_t { meOk = 0, meSingular = 3, meShape = 4, meEmpty = 5 };

// Outcome of the last elementary routine or inverse (module-level status).
extern int32_t MatError;

// Resizes M to rows x cols: elements inside the old shape keep their values, new ones are 0.
void MatResize(RCOMat& M, int32_t rows, int32_t cols);
// Sets every element of M to +0 without changing its shape.
void MatClear(RCOMat& M);

// ---- Elementary operations --------------------------------------------------------------
// These set MatError: meOk, or meEmpty for an operand without rows (or, where an element is
// needed, without columns), or meShape for operands that do not fit; on an error the output
// is not touched. MatTrace and the shape query never fail beyond meEmpty.
// rows = M.size(), cols = M[0].size(); meEmpty (cols 0) when M has no rows.
void MatrixSize(const RCOMat& M, int32_t& rows, int32_t& cols);
// The largest and smallest element in row-major order (the first one on ties); 0 if empty.
long double MaxElement(const RCOMat& M);
long double MinElement(const RCOMat& M);
// C = A * B; every element summed s := a_ik * b_kj + s for k = 0, 1, ... from s = 0. Cost n^3;
// rows are shared between two threads from about 10^6 multiply-adds on.
void MatMultiply(const RCOMat& A, const RCOMat& B, RCOMat& C); // C = A * B
void MatAdd(const RCOMat& A, const RCOMat& B, RCOMat& C);      // C = A + B
// Element-wise logic on "non-zero": 1 or 0 (a NaN counts as non-zero).
void MatAnd(const RCOMat& A, const RCOMat& B, RCOMat& C);
void MatOr(const RCOMat& A, const RCOMat& B, RCOMat& C);
void MatXor(const RCOMat& A, const RCOMat& B, RCOMat& C);
// Sum of the diagonal of the leading square block, in increasing order from 0.
long double MatTrace(const RCOMat& M);
void MatTranspose(const RCOMat& A, RCOMat& T);            // T = A'
void MatScale(const RCOMat& A, RCOMat& C, long double x); // C = x * A

// ---- Inverse (complete pivoting) --------------------------------------------------------
// R = A^-1 for square A. A is overwritten by its factorization (FullPivotFactor); R is
// resized to n x n and receives the inverse. MatError: meOk; meEmpty for no rows; meShape
// when not square; meSingular when a pivot is exactly 0 (no tolerance; R then untouched).
// Cost about 4n^3/3; elimination steps and right-hand sides are shared among threads from
// order 80 (steps) and 64 (solves) on, with the same bits as one thread.
void MatInverse(RCOMat& A, RCOMat& R);
// P*A*Q = L*U by complete pivoting: at each step the first element of largest magnitude in
// row-major order of the remaining block, the diagonal element kept on ties. On return A
// holds U on and above the diagonal and the strict lower part of L^-1 below it; rowperm and
// colperm record the interchanges (position i holds the original row / column). MatError
// becomes meSingular when a pivot is 0 (A then holds the steps done). Cost about n^3/3.
void FullPivotFactor(int32_t n, RCOMat& A, RCoVecE& colperm, RCoVecE& rowperm);
// Solves A x = b with the factorization above; b is overwritten by x. Cost n^2.
void SolveFactored(const RCOMat& A, int32_t n, RCOVec& b, const RCoVecE& colperm,
                   const RCoVecE& rowperm);

// ---- Determinant and rank (complete pivoting, in place) --------------------------------
// Gaussian elimination with complete pivoting on M, which is left as the elimination made it
// (interchanges move only the part of a row or column inside the block still in use; the
// eliminated column keeps its values). The pivot is the first element of largest magnitude
// in row-major order. Cost about n^3/3; steps are shared among threads from a block of 80 x 80
// on, with the same bits as one thread. No tolerance: only an exact 0 is a zero pivot.
// det(M) of the leading n x n block: the product of the pivots with the interchanges' sign;
// 1 for n = 0, 0 as soon as the remaining block is exactly zero.
long double Determinant(RCOMat& M, int32_t n, int32_t cols);
// The number of non-zero pivots, magnitudes compared after rounding to double (so values
// below the double range count as 0) and multipliers rounded to double.
long double MatRank(RCOMat& M, int32_t rows, int32_t cols);

// ---- LU without pivoting: 1 success, 0 zero pivot, -1 not square ------------------------
// A = L * U, L unit lower and U upper triangular, by Doolittle elimination in place: on
// success A holds the multipliers below the diagonal and U on and above it, and the leading
// n x n blocks of L and U (sized by the caller) receive the factors. Without pivoting the
// factorization exists only when every leading principal minor but the last is non-zero, and
// it is unstable when a pivot is small against the elements it eliminates (growth is not
// bounded): an exact zero pivot returns 0 (A keeps the steps done, L and U untouched); a tiny
// one gives large, inaccurate factors without warning. -1: not square, nothing touched.
// Cost about n^3/3.
int32_t LuDecompose(RCOMat& A, RCOMat& L, RCOMat& U, int32_t rows, int32_t cols);

// ---- Householder QR: A (rows >= cols) becomes R, Q (rows x rows) satisfies Q*A = R -------
// Q (sized by the caller) is set to the identity and receives the product of the reflections
// in the order applied, so that Q * A_in = R; the caller's A becomes R (zeros below the
// diagonal). A column already zero from the diagonal down is skipped. The column scale, the
// sums of squares and the reflection coefficients are doubles (each sum rounded to double
// after every addition); the elements stay extended. Cost about 5n^3/3 (Q updated in full).
void QrDecompose(RCOMat& A, int32_t rows, int32_t cols, RCOMat& Q);

// ---- Cholesky L*D*L' without square roots, in place ------------------------------------------
// M = L * D * L' from the diagonal and upper triangle of M (n x n; the strict lower triangle
// is never read). On success L's strict lower part is written into M's strict lower triangle
// (L has a unit diagonal) and d[i] receives D's diagonal, each a double: every stored d, and
// the working row of L * D, is rounded to double while the products and differences are
// formed in extended precision. A zero pivot d[j] is accepted when the matching element of
// the row is zero too (its multiplier is then 1); otherwise the routine returns false and
// leaves M's rows above the failing one factored. Cost about n^3/6 multiply-adds. No
// tolerance: every test is exact; inf and NaN propagate (NaN never equals 0).
bool LdlDecompose(RCOMat& M, int32_t n, std::vector<double>& d);

// ---- Singular value decomposition A = U*S*V; S is written into A ------------------------
// The tolerance the calculator passes: the 80-bit value nearest to 1.0E-15.
extern const long double SvdTolerance;
// Sweeps the QR iteration may spend on one singular value before it gives up.
constexpr int32_t kSvdMaxSweepsPerValue = 60;
// A (rows x cols) = U * S * V by Householder bidiagonalisation and implicitly shifted QR
// sweeps. U (rows x rows) and V (cols x cols) are sized by the caller; V is returned as the
// transpose of the right singular vectors' matrix, so A = U * S * V directly. A is cleared and
// receives S: on success the singular values, non-negative and non-increasing, on the
// diagonal; columns cols+1 .. rows-1 of U keep what was passed in, the last column of U is 0
// unless written. A superdiagonal element e is negligible when |e| <= tol * (|s_l| + |s_l+1|),
// a diagonal one similarly against its neighbours. Returns false when
// kSvdMaxSweepsPerValue sweeps pass without a value converging: A then holds the current
// bidiagonal and still A_in = U * A * V. Lengths whose plain sum of squares would underflow
// or overflow (entries beyond about 1e+-2450) are formed on values scaled by a power of two.
// Cost about 10n^3 with vectors. From order 64 on, the reflections' columns and rows, and
// the building and updating of U and V, are shared among threads; the iteration's rotations
// are recorded per sweep and replayed row by row (at most 8 MB of log).
bool SingularValueDecompose(RCOMat& A, RCOMat& U, RCOMat& V, long double tol, int32_t rows,
                            int32_t cols);
// The singular values alone: A receives exactly what SingularValueDecompose writes into it, and
// the result is the same, but no U or V is formed (about a fifth of the work for a square A).
bool SingularValues(RCOMat& A, long double tol, int32_t rows, int32_t cols);

// ---- Eigenvalues on 1-based double storage ----------------------------------------------
// a is (n+1) x (n+1) with row 0 and column 0 never read or written. Every element and scalar
// is a double; each expression is evaluated in extended precision and rounded when stored.
// A row is rescaled only when that cuts its row-plus-column norm to below this fraction.
constexpr long double kBalanceGain = 0.95L;
// Iterations the QR iteration spends on one eigenvalue before giving up; an exceptional shift
// is taken after every kEigenExceptionalShiftAt of them.
constexpr int32_t kEigenMaxIterations = 30;
constexpr int32_t kEigenExceptionalShiftAt = 10;
// Scales rows and columns by powers of two (exactly) until no row-plus-column norm can be cut
// by 5 %; eigenvalues are unchanged. Stops at once when a norm leaves the double range.
// Cost about n^2 per sweep.
void BalanceMatrix(matrx2& a, int32_t n);
// Similarity reduction to upper Hessenberg form by Gaussian elimination with row pivoting;
// the multipliers stay below the subdiagonal, where the iteration never reads them.
// Cost about 5n^3/6.
void ReduceToHessenberg(matrx2& a, int32_t n);
// The eigenvalues of the Hessenberg matrix in a by the Francis double-shift QR iteration:
// wr[k] + i wi[k] for k = 1 .. n (complex pairs adjacent, the negative imaginary part
// first). A subdiagonal element is negligible when adding it to the sum of its diagonal
// neighbours' magnitudes does not change that sum in extended precision. a is destroyed.
// Returns false when kEigenMaxIterations pass without an eigenvalue splitting off
// (positions 1..nn of the unfinished block left unwritten). Cost about 4n^3 for random a.
bool HessenbergQrEigenvalues(matrx2& a, int32_t n, std::vector<double>& wr,
                             std::vector<double>& wi);

} // namespace Rozurad2
