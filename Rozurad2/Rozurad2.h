// Rozurad2: the numeric matrix library of Velmora.
//
// Every matrix element is an 80-bit x87 extended value (long double with GCC on x86-64).
// Matrices are row arrays indexed from 0; rows is the number of rows, cols the length of
// row 0. Results are out-parameters that the routine resizes (kept elements keep their
// values, new ones are 0). The library knows nothing of text or windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
void MatrixSize(const RCOMat& M, int32_t& rows, int32_t& cols);
long double MaxElement(const RCOMat& M);
long double MinElement(const RCOMat& M);
void MatMultiply(const RCOMat& A, const RCOMat& B, RCOMat& C); // C = A * B
void MatAdd(const RCOMat& A, const RCOMat& B, RCOMat& C);      // C = A + B
void MatAnd(const RCOMat& A, const RCOMat& B, RCOMat& C);
void MatOr(const RCOMat& A, const RCOMat& B, RCOMat& C);
void MatXor(const RCOMat& A, const RCOMat& B, RCOMat& C);
long double MatTrace(const RCOMat& M);
void MatTranspose(const RCOMat& A, RCOMat& T);            // T = A'
void MatScale(const RCOMat& A, RCOMat& C, long double x); // C = x * A

// ---- Inverse (complete pivoting) --------------------------------------------------------
// A is overwritten by its factorization; R receives the inverse. Outcome in MatError.
void MatInverse(RCOMat& A, RCOMat& R);
// The two steps of MatInverse, exposed for tests.
void FullPivotFactor(int32_t n, RCOMat& A, RCoVecE& colperm, RCoVecE& rowperm);
void SolveFactored(const RCOMat& A, int32_t n, RCOVec& b, const RCoVecE& colperm,
                   const RCoVecE& rowperm);

// ---- Determinant and rank (complete pivoting, in place) --------------------------------
long double Determinant(RCOMat& M, int32_t n, int32_t cols);
long double MatRank(RCOMat& M, int32_t rows, int32_t cols);

// ---- LU without pivoting: 1 success, 0 zero pivot, -1 not square ------------------------
int32_t LuDecompose(RCOMat& A, RCOMat& L, RCOMat& U, int32_t rows, int32_t cols);

// ---- Householder QR: A (rows >= cols) becomes R, Q (rows x rows) satisfies Q*A = R -------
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
bool SingularValueDecompose(RCOMat& A, RCOMat& U, RCOMat& V, long double tol, int32_t rows,
                            int32_t cols);

// ---- Eigenvalues on 1-based double storage ----------------------------------------------
void BalanceMatrix(matrx2& a, int32_t n);
void ReduceToHessenberg(matrx2& a, int32_t n);
// Returns false when the iteration limit stopped it (positions 1..nn left unwritten).
bool HessenbergQrEigenvalues(matrx2& a, int32_t n, std::vector<double>& wr,
                             std::vector<double>& wi);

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
// multiply-adds and O(n) memory.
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

} // namespace Rozurad2
