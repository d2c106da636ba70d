// A \ B: the exact solve through the partially pivoted LU when A is square and its pivots are
// clear of rounding level; otherwise the minimum-norm least squares solution through the SVD.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>
#include <cstddef>

namespace Rozurad2 {

namespace {

// Forward and back substitution of all right-hand sides at once, row by row.
bool SolveSquare(const RCOMat& A, const RCOMat& B, int32_t n, int32_t p, RCOMat& X) {
    RCOMat LU;
    RCoVecE perm;
    PluFactor(A, n, LU, perm);
    const long double tol = RowTolerance(A, n, n);
    const size_t un = static_cast<size_t>(n), up = static_cast<size_t>(p);
    for (size_t k = 0; k < un; ++k)
        if (!(std::fabs(LU[k][k]) > tol)) return false;
    X.assign(un, RCOVec(up, 0.0L));
    for (size_t i = 0; i < un; ++i) {
        PollCancel();
        long double* xi = X[i].data();
        const RCOVec& b = B[static_cast<size_t>(perm[i])];
        for (size_t j = 0; j < up; ++j) xi[j] = b[j];
        for (size_t k = 0; k < i; ++k) {
            const long double l = LU[i][k];
            if (l == 0) continue;
            const long double* xk = X[k].data();
            for (size_t j = 0; j < up; ++j) xi[j] -= l * xk[j];
        }
    }
    for (size_t i = un; i-- > 0;) {
        PollCancel();
        long double* xi = X[i].data();
        for (size_t k = i + 1; k < un; ++k) {
            const long double u = LU[i][k];
            if (u == 0) continue;
            const long double* xk = X[k].data();
            for (size_t j = 0; j < up; ++j) xi[j] -= u * xk[j];
        }
        const long double d = LU[i][i];
        for (size_t j = 0; j < up; ++j) xi[j] /= d;
    }
    return true;
}

} // namespace

bool SolveLeastSquares(const RCOMat& A, const RCOMat& B, int32_t rows, int32_t cols, int32_t p,
                       RCOMat& X) {
    if (rows == cols && SolveSquare(A, B, rows, p, X)) return true;
    RCOMat U, Vt;
    RCOVec s;
    const size_t m = static_cast<size_t>(rows), n = static_cast<size_t>(cols);
    const size_t up = static_cast<size_t>(p);
    X.assign(n, RCOVec(up, 0.0L));
    if (!SvdFactors(A, rows, cols, U, s, Vt)) return false;
    const size_t r = static_cast<size_t>(NumericalRank(s, rows, cols));
    // C = diag(1/s) * U' * B over the first r singular values, then X = V * C.
    RCOMat C(r, RCOVec(up, 0.0L));
    for (size_t i = 0; i < m; ++i) {
        PollCancel();
        const long double* bi = B[i].data();
        for (size_t k = 0; k < r; ++k) {
            const long double u = U[i][k];
            long double* ck = C[k].data();
            for (size_t j = 0; j < up; ++j) ck[j] += u * bi[j];
        }
    }
    for (size_t k = 0; k < r; ++k)
        for (size_t j = 0; j < up; ++j) C[k][j] /= s[k];
    AddRightVectorsTimes(Vt, C, X);
    return true;
}

} // namespace Rozurad2
