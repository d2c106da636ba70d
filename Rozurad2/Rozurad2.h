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
// Forming L^-1 keeps a copy of the multipliers (n(n-1)/2 extended values) and shares its
// groups of four columns among threads from order 64 on, with the same bits as one thread.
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

// ==== More decompositions and solvers, every quantity an 80-bit extended value ===========
//
// eps below is the unit roundoff 2^-64 of the 64-bit significand. Every routine reads its
// operands, never changes them, and resizes its outputs. The long loops poll PollCancel once
// per outer step (a column, an iteration, an eigenvector).

// Row-reduction tolerance max(m, n) * 2^-64 * ||A||inf (largest row sum of magnitudes).
long double RowTolerance(const RCOMat& A, int32_t rows, int32_t cols);

// ---- LU with partial pivoting (Plu.cpp) ---------------------------------------------------
// P * A = L * U for square A (n x n): at step k the row with the largest |element| of column k
// at or below the diagonal (the first such row) becomes the pivot row. L is unit lower
// triangular with |L[i][j]| <= 1, U upper triangular, P a permutation matrix (P[i][perm[i]] =
// 1). A zero pivot column is skipped (its multipliers are 0), so a singular A factors too, with
// a zero on U's diagonal. Backward error ||A - P'LU|| <= about n * eps * ||L|| * ||U||. Cost
// n^3/3 multiply-adds. inf and NaN propagate.
void PluFactor(const RCOMat& A, int32_t n, RCOMat& LU, RCoVecE& perm);
void PluDecompose(const RCOMat& A, int32_t n, RCOMat& P, RCOMat& L, RCOMat& U);

// ---- Cholesky A = L * L' (Cholesky.cpp) ---------------------------------------------------
// Exact symmetry: A[i][j] == A[j][i] for every pair (NaN is not symmetric).
bool IsSymmetric(const RCOMat& A, int32_t n);
// L lower triangular with a positive diagonal, from A's lower triangle, column by column:
// L[j][j] = sqrt(A[j][j] - sum L[j][k]^2), L[i][j] = (A[i][j] - sum L[i][k] L[j][k]) / L[j][j].
// Returns -1 on success, or the index k of the first pivot A[k][k] - sum L[k][j]^2 that is
// not positive (its value in pivot); L's rows from k on are then unspecified. No tolerance:
// a pivot that rounds to a tiny positive value is accepted. ||A - L L'|| <= about
// n * eps * ||A||. Cost n^3/6 multiply-adds.
int32_t CholeskyDecompose(const RCOMat& A, int32_t n, RCOMat& L, long double& pivot);

// ---- Reduced row echelon form (Rref.cpp) --------------------------------------------------
// Gauss-Jordan with partial pivoting on R (rows x cols, in place): for each column in turn the
// largest |element| at or below the current pivot row becomes the pivot; when it is at most
// RowTolerance(A) of the operand, the column's remaining elements are set to 0 and the column
// has no pivot. A pivot row is divided by its pivot (the pivot becomes exactly 1) and its
// column is cleared above and below (exact zeros). Cost at most rows * cols * min(rows, cols)
// multiply-adds. Returns the number of pivots.
int32_t ReducedRowEchelon(RCOMat& R, int32_t rows, int32_t cols);

// ---- Results of the singular value decomposition (Pinv.cpp) -------------------------------
// The SVD these routines use: SingularValueDecompose at the tolerance SvdTolerance64 (2^-63),
// so the singular values are accurate to a few eps * sigma_max, not the 1.0E-15 of the
// calculator's Svd command. A = U * diag(s) * Vt, s descending and non-negative, U rows x rows,
// Vt cols x cols (row k of Vt is the right singular vector of s[k]); s has min(rows, cols)
// values. The operand is scaled by a power of two first (exact), so operands far outside the
// double range decompose too. Returns false when the iteration limit (60 sweeps per singular
// value) stopped it.
extern const long double SvdTolerance64;
bool SvdFactors(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& U, RCOVec& s, RCOMat& Vt);
// tol = max(rows, cols) * 2^-64 * s[0]: singular values at or below it count as 0.
long double PinvTolerance(const RCOVec& s, int32_t rows, int32_t cols);
// The number of singular values above PinvTolerance.
int32_t NumericalRank(const RCOVec& s, int32_t rows, int32_t cols);
// X += V * C over the first r = C.size() right singular vectors (rows 0 .. r-1 of Vt):
// X[i][j] += Vt[k][i] * C[k][j], k increasing, one row of X at a time. X keeps its size
// (rows at most Vt's columns, as many columns as C).
void AddRightVectorsTimes(const RCOMat& Vt, const RCOMat& C, RCOMat& X);
// Moore-Penrose pseudo-inverse X (cols x rows) = V * diag(1/s[k] for s[k] > tol, else 0) * U'.
// X satisfies A X A = A, X A X = X, (A X)' = A X, (X A)' = X A to about 100 * n * eps
// relative to the norms involved.
bool PseudoInverse(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& X);
// The same, also giving the singular values it used (descending, min(rows, cols) of them).
bool PseudoInverse(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& X, RCOVec& s);
// An orthonormal basis of the null space as the columns of N (cols x (cols - rank)): the right
// singular vectors of the singular values at or below PinvTolerance, and those beyond
// min(rows, cols). N has no columns when A has full column rank.
bool NullSpace(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& N);
// The 2-norm condition number s[0] / s[n-1] of a square A. cond is +inf when s[n-1] is at or
// below PinvTolerance (A is numerically singular); 1 for the empty matrix.
bool ConditionNumber(const RCOMat& A, int32_t n, long double& cond);
// The same, keeping the factors it was computed from (as SvdFactors leaves them).
bool ConditionNumber(const RCOMat& A, int32_t n, long double& cond, RCOMat& U, RCOVec& s,
                     RCOMat& Vt);

// ---- A \ B (LeastSquares.cpp) --------------------------------------------------------------
// X (cols x p) solving A * X = B for A rows x cols and B rows x p. A square A whose
// partially pivoted LU has every |pivot| above RowTolerance(A) is solved exactly by forward and
// back substitution. Any other A (tall, wide, or numerically singular) gets the minimum-norm
// least squares solution X = pinv(A) * B, so that the residual B - A X is orthogonal to A's
// columns to about 100 * n * eps * ||A|| * (||A|| ||X|| + ||B||). Returns false when the SVD did
// not converge.
bool SolveLeastSquares(const RCOMat& A, const RCOMat& B, int32_t rows, int32_t cols, int32_t p,
                       RCOMat& X);

// ---- Eigenvalues and eigenvectors in extended precision (EigVec.cpp) ----------------------
// A * V = V * diag(lambda) for square A (n x n), by orthogonal reduction to Hessenberg form
// (Householder), the Francis double-shift QR iteration with the transformations accumulated
// (A = Z T Z', T upper quasi-triangular with 1 x 1 and 2 x 2 diagonal blocks, Z orthogonal),
// back substitution for the eigenvectors of T and V = Z X. No balancing: the residuals are
// small relative to ||A||, ||A v - lambda v|| <= about 10 n eps ||A||.
//   - A subdiagonal element is negligible when |T[k][k-1]| <= eps * (|T[k-1][k-1]| + |T[k][k]|)
//     (or eps * ||H||inf when both are 0); it is then set to 0.
//   - Iteration limit: 40 iterations for each eigenvalue (counted from the last deflation), with
//     exceptional shifts after 10 and 20; past it the routine returns false.
//   - A 2 x 2 block with real eigenvalues is rotated to triangular form; one with complex
//     eigenvalues stays a block. wr, wi: real and imaginary parts in the order of T's diagonal;
//     a complex pair is stored with the positive imaginary part first.
//   - V: column k is the eigenvector of eigenvalue k scaled to unit 2-norm with its largest
//     |component| real and positive; for a complex pair (k, k+1), column k holds the real and
//     column k+1 the imaginary part of the eigenvector of wr[k] + i wi[k] (that of the
//     conjugate is the conjugate). A zero divisor in the back substitution (a repeated or
//     defective eigenvalue) is replaced by eps * ||T||, which gives the nearest computable
//     vector; the vectors of a defective eigenvalue are then (nearly) parallel.
// Cost about 25 n^3 multiply-adds.
bool EigenVectors(const RCOMat& A, int32_t n, RCOVec& wr, RCOVec& wi, RCOMat& V);
// ---- Accuracy checks ------------------------------------------------------------------------
// The quantities behind a result's accuracy statement. None of them changes an operand: they
// read the inputs (or work on their own copies), poll for cancellation once per outer step,
// and raise nothing of their own; an inf or NaN input gives an inf or NaN figure.

// The unit roundoff of the extended format, 2^-64.
extern const long double CheckUnitRoundoff;

// ||M||_1, the largest column sum of magnitudes of the rows x cols block; 0 when empty. A NaN
// column gives NaN. Cost rows * cols.
long double MatNorm1(const RCOMat& M, int32_t rows, int32_t cols);

// ||X*Y - C||_1 for X (m x k), Y (k x n) and C (m x n; the identity when C is null), each element
// one plain extended sum of -c_ij and the k products in order of l (a zero x_il skipped, so a
// triangular X costs half). `rounding` bounds how far
// the computed norm can be from the exact residual's: gamma(k+1) (|| |X||Y| ||_1 + ||C||_1),
// gamma(j) = j u / (1 - j u), with the magnitudes' own sums allowed for; so norm + rounding
// is a rigorous bound of the exact residual. With weights (m values w_i >= 0), `weighted` is
// || w' |R| ||, the largest sum over i of w_i |r_ij| of the computed residual R. Cost m k n
// multiply-adds, on up to ThreadCount() threads (the same bits on one), and m n memory.
struct ProductResidual {
    long double norm = 0;
    long double rounding = 0;
    long double weighted = 0;
};
ProductResidual MatProductResidual(const RCOMat& X, const RCOMat& Y, const RCOMat* C, int32_t m,
                                   int32_t k, int32_t n, const RCOVec* weights = nullptr);

// ||Q'Q - I||_1 for Q (rows x cols): how far Q's columns are from orthonormal. Cost
// rows * cols^2 / 2 multiply-adds and a transposed copy of Q.
long double GramResidual(const RCOMat& Q, int32_t rows, int32_t cols);

// P A = L U by Gaussian elimination with row interchanges (partial pivoting), in place: the
// multipliers of L below the diagonal, U on and above it, piv[k] the row exchanged with row k
// at step k. Returns false at an exactly zero (or NaN) pivot, leaving A partly eliminated.
// Cost n^3/3 multiply-adds.
bool PartialPivotFactor(RCOMat& A, int32_t n, RCoVecE& piv);

// An estimate of ||A^-1||_1 from F and piv as PartialPivotFactor leaves them (not singular):
// Hager's power method on the unit-vector corners (at most 5 rounds, each a solve with A and
// one with A'), and the alternating-ramp vector, the larger of the two. A lower bound in
// exact arithmetic and in practice within a factor 3 of the truth. Cost O(n^2) per solve.
long double InverseNorm1Estimate(const RCOMat& F, int32_t n, const RCoVecE& piv);

// Reduces H (n x n) in place to upper Hessenberg form Q' H Q by Householder reflections in
// extended precision (the zeros below the subdiagonal written as 0). Orthogonal, so every
// eigenvalue and its condition are kept. Cost 10/3 n^3.
void HessenbergReduce(RCOMat& H, int32_t n);

// Refines the eigenvalue re + i im of the Hessenberg matrix H (n x n, norm estimate normH) by
// two-sided Rayleigh quotient iteration in extended arithmetic (real for a real start, complex
// otherwise): at most kRefineIterations rounds, each factoring H - s I (neighbouring-row
// interchanges; an exactly zero pivot becomes normH u^2), one solve with it for the right
// vector x and one with its adjoint for the left vector y, then s := y^H H x / y^H x; it stops
// early once the residual r = ||H x - s x||_2 is at most 8 n u normH, or r^2 times the
// condition is at most u normH^2 (the quotient's error goes with r^2). Returns the refined value,
// the eigenvalue's condition 1 / |y^H x| (unit x, y; infinite when they are orthogonal) and that
// residual. Converges for a simple eigenvalue whose start is closer to it than to the others; a
// multiple or defective one converges slowly, with a large condition. Cost O(n^2) per round.
inline constexpr int kRefineIterations = 2;
struct EigenRefinement {
    long double re = 0, im = 0;
    long double condition = 1;
    long double residual = 0;
};
EigenRefinement RefineEigenvalue(const RCOMat& H, int32_t n, long double re, long double im,
                                 long double normH);
// RefineEigenvalue for each start re[k] + i im[k], on up to ThreadCount() threads; the same
// results, bit for bit, as refining them one after the other.
std::vector<EigenRefinement> RefineEigenvalues(const RCOMat& H, int32_t n,
                                               const std::vector<long double>& re,
                                               const std::vector<long double>& im,
                                               long double normH);

} // namespace Rozurad2
