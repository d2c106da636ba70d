// What the singular value decomposition gives beyond the factors: numerical rank, pseudo-
// inverse, null space and condition number, all from one tolerance.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Rozurad2 {

// Two units of the 64-bit significand: the bidiagonal iteration stops when an off-diagonal
// element is below it relative to its neighbours, so s is as good as extended precision gives.
const long double SvdTolerance64 = 0x1p-63L;

namespace {
void SetIdentity(RCOMat& M, size_t n) {
    M.assign(n, RCOVec(n, 0.0L));
    for (size_t i = 0; i < n; ++i) M[i][i] = 1;
}
} // namespace

bool SvdFactors(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& U, RCOVec& s, RCOMat& Vt) {
    const size_t m = static_cast<size_t>(rows), n = static_cast<size_t>(cols);
    // The operand scaled by 2^-e so that its largest magnitude lies in [1/2, 1): exact, and the
    // sums of squares of the decomposition then neither overflow nor underflow for operands
    // far outside the double range. The factors do not change; s is scaled back.
    long double big = 0;
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < n; ++j) big = std::max(big, std::fabs(A[i][j]));
    int e = 0;
    if (big > 0 && std::isfinite(big)) std::frexp(big, &e);
    RCOMat W(m, RCOVec(n, 0.0L));
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < n; ++j) W[i][j] = std::ldexp(A[i][j], -e);
    // The routine leaves U and V alone for an empty operand: they are identities then.
    SetIdentity(U, m);
    SetIdentity(Vt, n);
    const bool ok = SingularValueDecompose(W, U, Vt, SvdTolerance64, rows, cols);
    s.assign(std::min(m, n), 0.0L);
    for (size_t k = 0; k < s.size(); ++k) s[k] = std::ldexp(W[k][k], e);
    return ok;
}

long double PinvTolerance(const RCOVec& s, int32_t rows, int32_t cols) {
    if (s.empty()) return 0;
    return static_cast<long double>(std::max(rows, cols)) * std::ldexp(1.0L, -64) * s[0];
}

int32_t NumericalRank(const RCOVec& s, int32_t rows, int32_t cols) {
    const long double tol = PinvTolerance(s, rows, cols);
    int32_t r = 0;
    for (long double v : s)
        if (v > tol) ++r;
    return r;
}

bool PseudoInverse(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& X) {
    RCOVec s;
    return PseudoInverse(A, rows, cols, X, s);
}

bool PseudoInverse(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& X, RCOVec& s) {
    RCOMat U, Vt;
    const bool ok = SvdFactors(A, rows, cols, U, s, Vt);
    const size_t m = static_cast<size_t>(rows), n = static_cast<size_t>(cols);
    X.assign(n, RCOVec(m, 0.0L));
    if (!ok) return false;
    const size_t r = static_cast<size_t>(NumericalRank(s, rows, cols));
    // Y = diag(1/s) * U' over the first r singular values, then X = V * Y, row by row.
    RCOMat Y(r, RCOVec(m, 0.0L));
    for (size_t k = 0; k < r; ++k)
        for (size_t j = 0; j < m; ++j) Y[k][j] = U[j][k] / s[k];
    AddRightVectorsTimes(Vt, Y, X);
    return true;
}

void AddRightVectorsTimes(const RCOMat& Vt, const RCOMat& C, RCOMat& X) {
    const size_t r = C.size();
    for (size_t i = 0; i < X.size(); ++i) {
        PollCancel();
        long double* xi = X[i].data();
        const size_t width = X[i].size();
        for (size_t k = 0; k < r; ++k) {
            const long double v = Vt[k][i];
            const long double* ck = C[k].data();
            for (size_t j = 0; j < width; ++j) xi[j] += v * ck[j];
        }
    }
}

bool NullSpace(const RCOMat& A, int32_t rows, int32_t cols, RCOMat& N) {
    RCOMat U, Vt;
    RCOVec s;
    const bool ok = SvdFactors(A, rows, cols, U, s, Vt);
    const size_t n = static_cast<size_t>(cols);
    const size_t r = ok ? static_cast<size_t>(NumericalRank(s, rows, cols)) : n;
    N.assign(n, RCOVec(n - r, 0.0L));
    for (size_t k = r; k < n; ++k)
        for (size_t i = 0; i < n; ++i) N[i][k - r] = Vt[k][i];
    return ok;
}

bool ConditionNumber(const RCOMat& A, int32_t n, long double& cond) {
    RCOMat U, Vt;
    RCOVec s;
    return ConditionNumber(A, n, cond, U, s, Vt);
}

bool ConditionNumber(const RCOMat& A, int32_t n, long double& cond, RCOMat& U, RCOVec& s,
                     RCOMat& Vt) {
    cond = 1;
    const bool ok = SvdFactors(A, n, n, U, s, Vt);
    if (!ok || s.empty()) return ok;
    const long double smin = s.back();
    if (smin <= PinvTolerance(s, n, n))
        cond = std::numeric_limits<long double>::infinity();
    else
        cond = s[0] / smin;
    return true;
}

} // namespace Rozurad2
