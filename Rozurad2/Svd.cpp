// Singular value decomposition A = U * S * V: Golub-Reinsch, Householder bidiagonalisation
// followed by implicitly shifted QR sweeps, every quantity an 80-bit extended value.
//
// The algorithm is written 1-based over 0-based storage and operates on columns of U and V.
// This implementation keeps its arithmetic, operation for operation and in its order, but not
// its memory layout:
//   - U is transposed in place on entry and back on exit, so that a column of U is a
//     contiguous row while the routine works (columns p+1 .. n-1, which the algorithm does not
//     write, go through both transpositions unchanged);
//   - V is built directly as its transpose (row j of the caller's V is column j of the
//     working V), which is the final in-place transposition done from the start;
//   - the column reflections of A accumulate the dot products for all columns j at once,
//     row by row; each sum still runs over i = l .. n in increasing order from 0.
// Every stored value is the one the column-wise order gives (the tests check this bit for
// bit against a literal column-wise transcription).
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace Rozurad2 {

// The 80-bit value nearest to 10^-15: exponent field 3FCD, significand 901D7CF73AB0ACD9.
const long double SvdTolerance = 1.0E-15L;

namespace {

using Ext = long double;

// rot(a, b): r = sqrt(a^2 + b^2) unscaled, with the sign of a when |a| > |b|, else of b.
inline void PlaneRotation(Ext a, Ext b, Ext& cs, Ext& sn, Ext& r) {
    const Ext absA = std::fabs(a);
    const Ext absB = std::fabs(b);
    if (absA + absB == 0) {
        cs = 1;
        sn = 0;
        r = 0;
        return;
    }
    r = std::sqrt(a * a + b * b);
    const Ext roe = absA > absB ? a : b;
    if (roe < 0) r = -r;
    cs = a / r;
    sn = b / r;
}

// Rotates the "columns" x and y (held here as contiguous rows) by (cs, sn) over
// len elements; a rotation that is exactly the identity is not applied.
inline void RotatePair(RCOVec& xv, RCOVec& yv, int len, Ext cs, Ext sn) {
    if (cs == 1 && sn == 0) return;
    Ext* x = xv.data();
    Ext* y = yv.data();
    for (int i = 0; i < len; ++i) {
        const Ext xi = x[i];
        const Ext yi = y[i];
        x[i] = cs * xi + sn * yi;
        y[i] = -sn * xi + cs * yi;
    }
}

// In-place transposition of the leading n x n block.
void TransposeSquare(RCOMat& M, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) std::swap(M[i][j], M[j][i]);
}

// Sets the contiguous "column" c (a row here) of length len to the unit vector e_k
// (k 1-based).
inline void SetUnit(RCOVec& c, int len, int k) {
    std::fill(c.begin(), c.begin() + len, 0.0L);
    c[k - 1] = 1;
}

} // namespace

bool SingularValueDecompose(RCOMat& A, RCOMat& U, RCOMat& V, long double tol, int32_t rows,
                            int32_t cols) {
    // An empty operand: nothing to decompose, nothing written.
    if (rows <= 0 || cols <= 0) return true;

    const int n = rows;
    const int p = cols;
    const int mx = std::max(n, p);
    // Work vectors, used from index 1.
    RCOVec s(mx + 1, 0.0L), e(mx + 1, 0.0L), work(mx + 1, 0.0L);

    // Ut[j-1][i-1] is U(i, j); Vt[j-1][i-1] is V(i, j) of the 1-based statement.
    TransposeSquare(U, n);
    RCOMat& Ut = U;
    RCOMat& Vt = V;

    // Step 0: the last column of U is zero.
    std::fill(Ut[n - 1].begin(), Ut[n - 1].begin() + n, 0.0L);

    // Step 1: bidiagonalisation.
    const int nct = std::min(n - 1, p);
    const int nrt = std::max(0, std::min(p - 2, n));
    const int lu = std::max(nct, nrt);
    for (int l = 1; l <= lu; ++l) {
        PollCancel();
        const int lp1 = l + 1;
        // 1.1 column reflection: s(l) and the Householder vector in column l of A.
        if (l <= nct) {
            Ext sum = 0;
            for (int i = l; i <= n; ++i) {
                const Ext x = A[i - 1][l - 1];
                sum = sum + x * x;
            }
            Ext sl = std::sqrt(sum);
            if (sl != 0) {
                if (A[l - 1][l - 1] < 0) sl = -sl;
                for (int i = l; i <= n; ++i) A[i - 1][l - 1] = A[i - 1][l - 1] / sl;
                A[l - 1][l - 1] = A[l - 1][l - 1] + 1;
            }
            s[l] = -sl;
        }
        // 1.2 apply the reflection to columns l+1 .. p; work(j) holds the sums, then t(j).
        if (l <= nct && s[l] != 0 && lp1 <= p) {
            for (int j = lp1; j <= p; ++j) work[j] = 0;
            for (int i = l; i <= n; ++i) {
                const Ext* row = A[i - 1].data();
                const Ext ail = row[l - 1];
                for (int j = lp1; j <= p; ++j) work[j] = work[j] + ail * row[j - 1];
            }
            const Ext pivot = A[l - 1][l - 1];
            for (int j = lp1; j <= p; ++j) work[j] = -work[j] / pivot;
            for (int i = l; i <= n; ++i) {
                Ext* row = A[i - 1].data();
                const Ext ail = row[l - 1];
                for (int j = lp1; j <= p; ++j) row[j - 1] = row[j - 1] + work[j] * ail;
            }
        }
        for (int j = lp1; j <= p; ++j) e[j] = A[l - 1][j - 1];
        // 1.3 keep the column Householder vector in U.
        if (l <= nct) {
            Ext* ul = Ut[l - 1].data();
            for (int i = l; i <= n; ++i) ul[i - 1] = A[i - 1][l - 1];
        }
        // 1.4 row reflection.
        if (l <= nrt) {
            Ext sum = 0;
            for (int j = lp1; j <= p; ++j) sum = sum + e[j] * e[j];
            Ext el = std::sqrt(sum);
            if (el != 0) {
                if (e[lp1] < 0) el = -el;
                for (int j = lp1; j <= p; ++j) e[j] = e[j] / el;
                e[lp1] = e[lp1] + 1;
            }
            el = -el;
            e[l] = el;
            if (lp1 <= n && el != 0) {
                const Ext pivot = e[lp1];
                for (int i = lp1; i <= n; ++i) {
                    const Ext* row = A[i - 1].data();
                    Ext w = 0;
                    for (int j = lp1; j <= p; ++j) w = w + e[j] * row[j - 1];
                    work[i] = w;
                }
                for (int i = lp1; i <= n; ++i) {
                    Ext* row = A[i - 1].data();
                    const Ext w = work[i];
                    for (int j = lp1; j <= p; ++j) row[j - 1] = row[j - 1] - w * e[j] / pivot;
                }
            }
            Ext* vl = Vt[l - 1].data();
            for (int i = lp1; i <= p; ++i) vl[i - 1] = e[i];
        }
    }

    // Step 2: the bidiagonal of order m.
    int m = std::min(p, n + 1);
    if (nct < p) s[nct + 1] = A[nct][nct];
    if (n < m) s[m] = 0;
    if (nrt + 1 < m) e[nrt + 1] = A[nrt][m - 1];
    e[m] = 0;

    // Step 3: generate U, ncu columns.
    const int ncu = std::min(n, p);
    for (int j = nct + 1; j <= ncu; ++j) SetUnit(Ut[j - 1], n, j);
    for (int l = nct; l >= 1; --l) {
        PollCancel();
        RCOVec& ulv = Ut[l - 1];
        if (s[l] != 0) {
            Ext* ul = ulv.data();
            const Ext pivot = ul[l - 1];
            for (int j = l + 1; j <= ncu; ++j) {
                Ext* uj = Ut[j - 1].data();
                Ext sum = 0;
                for (int i = l; i <= n; ++i) sum = sum + ul[i - 1] * uj[i - 1] / pivot;
                const Ext t = -sum;
                for (int i = l; i <= n; ++i) uj[i - 1] = uj[i - 1] + t * ul[i - 1];
            }
            for (int i = l; i <= n; ++i) ul[i - 1] = -ul[i - 1];
            ul[l - 1] = ul[l - 1] + 1;
            for (int i = 1; i <= l - 1; ++i) ul[i - 1] = 0;
        } else {
            SetUnit(ulv, n, l);
        }
    }

    // Step 4: generate V, all p columns.
    for (int l = p; l >= 1; --l) {
        PollCancel();
        if (l <= nrt && e[l] != 0) {
            const Ext* vl = Vt[l - 1].data();
            const Ext pivot = vl[l]; // V(l+1, l)
            for (int j = l + 1; j <= p; ++j) {
                Ext* vj = Vt[j - 1].data();
                Ext sum = 0;
                for (int i = l + 1; i <= p; ++i) sum = sum + vl[i - 1] * vj[i - 1] / pivot;
                const Ext t = -sum;
                for (int i = l + 1; i <= p; ++i) vj[i - 1] = vj[i - 1] + t * vl[i - 1];
            }
        }
        SetUnit(Vt[l - 1], p, l);
    }

    // Step 5: A is cleared.
    for (int i = 0; i < n; ++i) std::fill(A[i].begin(), A[i].begin() + p, 0.0L);

    // Step 6: iteration.
    const int pp = m;
    int counter = 60;
    bool converged;
    for (;;) {
        PollCancel();
        if (m == 0) {
            converged = true;
            break;
        }
        if (counter == 0) {
            converged = false;
            break;
        }
        // 6.2 negligible superdiagonal element.
        int l = m - 1;
        while (l != 0 && e[l] != 0) {
            if (std::fabs(e[l]) <= tol * (std::fabs(s[l]) + std::fabs(s[l + 1]))) {
                e[l] = 0;
                break;
            }
            --l;
        }
        // 6.3 s(m) has converged: make it non-negative and move it into order.
        if (l == m - 1) {
            l = m;
            if (s[l] < 0) {
                s[l] = -s[l];
                Ext* vl = Vt[l - 1].data();
                for (int i = 0; i < p; ++i) vl[i] = -vl[i];
            }
            while (l != pp && s[l + 1] > s[l]) {
                std::swap(s[l], s[l + 1]);
                if (l < p) std::swap(Vt[l - 1], Vt[l]);
                if (l < n) std::swap(Ut[l - 1], Ut[l]);
                ++l;
            }
            counter = 60;
            --m;
            continue;
        }
        // 6.4 negligible diagonal element.
        int ls = m;
        while (l < ls && s[ls] != 0) {
            const Ext test = (ls != m ? std::fabs(e[ls]) : Ext(0)) +
                             (ls != l + 1 ? std::fabs(e[ls - 1]) : Ext(0));
            if (std::fabs(s[ls]) <= tol * test) {
                s[ls] = 0;
                break;
            }
            --ls;
        }
        Ext cs, sn, r;
        if (ls == m) {
            // 6.5 deflate the negligible s(m).
            ++l;
            Ext f = e[m - 1];
            e[m - 1] = 0;
            for (int k = m - 1; k >= l; --k) {
                PlaneRotation(s[k], f, cs, sn, r);
                s[k] = r;
                if (k != l) {
                    f = -sn * e[k - 1];
                    e[k - 1] = cs * e[k - 1];
                }
                RotatePair(Vt[k - 1], Vt[m - 1], p, cs, sn);
            }
        } else if (ls != l) {
            // 6.6 split at the negligible s(ls).
            l = ls + 1;
            Ext f = e[ls];
            e[ls] = 0;
            for (int k = l; k <= m; ++k) {
                PlaneRotation(s[k], f, cs, sn, r);
                s[k] = r;
                f = -sn * e[k];
                e[k] = cs * e[k];
                RotatePair(Ut[k - 1], Ut[ls - 1], n, cs, sn);
            }
        } else {
            // 6.7 one implicitly shifted QR sweep.
            ++l;
            const Ext scale = std::max({std::fabs(s[m]), std::fabs(s[m - 1]), std::fabs(e[m - 1]),
                                        std::fabs(s[l]), std::fabs(e[l])});
            const Ext sm = s[m] / scale;
            const Ext smm1 = s[m - 1] / scale;
            const Ext emm1 = e[m - 1] / scale;
            const Ext sl = s[l] / scale;
            const Ext el = e[l] / scale;
            const Ext b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2;
            const Ext smEmm1 = sm * emm1;
            const Ext q = smEmm1 * smEmm1;
            Ext shift = 0;
            if (b != 0 || q != 0) {
                shift = std::sqrt(b * b + q);
                if (b < 0) shift = -shift;
                shift = q / (b + shift);
            }
            Ext f = (sl + sm) * (sl - sm) - shift;
            Ext g = sl * el;
            for (int k = l; k <= m - 1; ++k) {
                PlaneRotation(f, g, cs, sn, r);
                if (k != l) e[k - 1] = r;
                f = cs * s[k] + sn * e[k];
                e[k] = cs * e[k] - sn * s[k];
                g = sn * s[k + 1];
                s[k + 1] = cs * s[k + 1];
                RotatePair(Vt[k - 1], Vt[k], p, cs, sn);

                PlaneRotation(f, g, cs, sn, r);
                s[k] = r;
                f = cs * e[k] + sn * s[k + 1];
                s[k + 1] = -sn * e[k] + cs * s[k + 1];
                g = sn * e[k + 1];
                e[k + 1] = cs * e[k + 1];
                if (k < n) RotatePair(Ut[k - 1], Ut[k], n, cs, sn);
            }
            e[m - 1] = f;
            --counter;
        }
    }

    // Step 7: S into A; U back to its columns; V is already transposed.
    const int mn = std::min(n, p);
    for (int d = 1; d <= mn - 1; ++d) {
        A[d - 1][d - 1] = s[d];
        A[d - 1][d] = e[d];
    }
    A[mn - 1][mn - 1] = s[mn];
    if (n < p) A[mn - 1][mn] = e[mn];
    TransposeSquare(U, n);
    return converged;
}

} // namespace Rozurad2
