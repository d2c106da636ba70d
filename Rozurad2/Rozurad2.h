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
// The singular values alone: A receives exactly what SingularValueDecompose writes into it, and
// the result is the same, but no U or V is formed (about a fifth of the work for a square A).
bool SingularValues(RCOMat& A, long double tol, int32_t rows, int32_t cols);

// ---- Eigenvalues on 1-based double storage ----------------------------------------------
void BalanceMatrix(matrx2& a, int32_t n);
void ReduceToHessenberg(matrx2& a, int32_t n);
// Returns false when the iteration limit stopped it (positions 1..nn left unwritten).
bool HessenbergQrEigenvalues(matrx2& a, int32_t n, std::vector<double>& wr,
                             std::vector<double>& wi);

} // namespace Rozurad2
