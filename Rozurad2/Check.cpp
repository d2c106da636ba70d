// The quantities behind the accuracy statement of a result: 1-norms, residuals of products with
// a bound on their own rounding, a 1-norm estimate of an inverse from a complete-pivoting
// factorization, orthogonality, and eigenvalue refinement by inverse iteration on an 80-bit
// Hessenberg form. Every routine works on copies or reads its inputs only.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>

namespace Rozurad2 {

const long double CheckUnitRoundoff = 0x1p-64L;

namespace {

// gamma(k) = k u / (1 - k u), the classic bound on the relative error of a k-term sum of
// products; infinite once k u reaches 1.
long double Gamma(long double k) {
    const long double ku = k * CheckUnitRoundoff;
    return ku < 1 ? ku / (1 - ku) : std::numeric_limits<long double>::infinity();
}

} // namespace

long double MatNorm1(const RCOMat& M, int32_t rows, int32_t cols) {
    long double best = 0;
    for (int32_t j = 0; j < cols; ++j) {
        long double s = 0;
        for (int32_t i = 0; i < rows; ++i) s += std::fabs(M[i][j]);
        if (!(s <= best)) best = s; // a NaN column sum wins
    }
    return best;
}

ProductResidual MatProductResidual(const RCOMat& X, const RCOMat& Y, const RCOMat* C, int32_t m,
                                   int32_t k, int32_t n, const RCOVec* weights) {
    ProductResidual out;
    RCOVec colSum(static_cast<size_t>(n), 0.0L);
    RCOVec weighted(weights ? static_cast<size_t>(n) : 0, 0.0L);
    // The rows of the residual are independent: threads form them in blocks, and their
    // magnitudes are summed afterwards in order of rows, as one thread would.
    RCOMat R(static_cast<size_t>(std::max(m, 0)), RCOVec(static_cast<size_t>(std::max(n, 0))));
    const int32_t kBlock = 8;
    const int32_t blocks = (m + kBlock - 1) / kBlock;
    const std::atomic<bool>* cancel = CurrentCancelFlag();
    std::atomic<int32_t> next{0};
    RunParts(std::max(0, std::min(ThreadCount(), blocks)), [&](int) {
        for (int32_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            if (CancelRequested(cancel)) return;
            for (int32_t i = b * kBlock; i < std::min(m, (b + 1) * kBlock); ++i) {
                long double* row = R[i].data();
                for (int32_t j = 0; j < n; ++j) row[j] = C ? -(*C)[i][j] : (i == j ? -1.0L : 0.0L);
                const long double* xi = X[i].data();
                for (int32_t l = 0; l < k; ++l) {
                    const long double x = xi[l];
                    if (x == 0) continue; // triangular factors: half the work
                    const long double* yl = Y[l].data();
                    for (int32_t j = 0; j < n; ++j) row[j] += x * yl[j];
                }
            }
        }
    });
    PollCancel();
    for (int32_t i = 0; i < m; ++i) {
        const RCOVec& row = R[i];
        for (int32_t j = 0; j < n; ++j) colSum[j] += std::fabs(row[j]);
        if (weights)
            for (int32_t j = 0; j < n; ++j) weighted[j] += (*weights)[i] * std::fabs(row[j]);
    }
    for (long double s : colSum)
        if (!(s <= out.norm)) out.norm = s;
    for (long double s : weighted)
        if (!(s <= out.weighted)) out.weighted = s;
    // ||(|X||Y|)||_1 exactly enough: column j of |X||Y| sums to sum_l |X|colsum_l * |y_lj|.
    RCOVec absX(static_cast<size_t>(k), 0.0L);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t l = 0; l < k; ++l) absX[l] += std::fabs(X[i][l]);
    long double product = 0;
    for (int32_t j = 0; j < n; ++j) {
        long double s = 0;
        for (int32_t l = 0; l < k; ++l) s += absX[l] * std::fabs(Y[l][j]);
        product = std::max(product, s);
    }
    const long double c = C ? MatNorm1(*C, m, n) : (m > 0 && n > 0 ? 1.0L : 0.0L);
    // Each computed element is a sum of k products and one more addend; the sums of
    // magnitudes above round too, which the factor (1 + gamma(m + k)) covers.
    out.rounding = Gamma(k + 1) * (product + c) * (1 + Gamma(m + k + 2)) + Gamma(m + 1) * out.norm;
    return out;
}

long double GramResidual(const RCOMat& Q, int32_t rows, int32_t cols) {
    // Columns of Q as rows of T, so that every inner product reads contiguous memory.
    RCOMat T(static_cast<size_t>(cols), RCOVec(static_cast<size_t>(rows)));
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) T[j][i] = Q[i][j];
    RCOVec colSum(static_cast<size_t>(cols), 0.0L);
    for (int32_t a = 0; a < cols; ++a) {
        PollCancel();
        for (int32_t b = a; b < cols; ++b) {
            long double s = a == b ? -1.0L : 0.0L;
            const long double *ta = T[a].data(), *tb = T[b].data();
            for (int32_t i = 0; i < rows; ++i) s += ta[i] * tb[i];
            colSum[b] += std::fabs(s);
            if (a != b) colSum[a] += std::fabs(s);
        }
    }
    long double best = 0;
    for (long double s : colSum)
        if (!(s <= best)) best = s;
    return best;
}

bool PartialPivotFactor(RCOMat& A, int32_t n, RCoVecE& piv) {
    piv.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
    for (int32_t k = 0; k < n; ++k) {
        PollCancel();
        int32_t p = k;
        for (int32_t i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        piv[k] = p;
        if (p != k) std::swap(A[k], A[p]);
        const long double* ak = A[k].data();
        if (!(ak[k] != 0)) return false; // 0, or NaN
        for (int32_t i = k + 1; i < n; ++i) {
            long double* ai = A[i].data();
            const long double m = ai[k] / ak[k];
            ai[k] = m;
            if (m != 0)
                for (int32_t j = k + 1; j < n; ++j) ai[j] -= m * ak[j];
        }
    }
    return true;
}

namespace {

// A x = b with P A = L U: b := U^-1 L^-1 P b.
void SolvePlain(const RCOMat& F, int32_t n, const RCoVecE& piv, RCOVec& b) {
    for (int32_t k = 0; k < n; ++k) std::swap(b[k], b[piv[k]]);
    for (int32_t i = 1; i < n; ++i) {
        long double s = b[i];
        for (int32_t j = 0; j < i; ++j) s -= F[i][j] * b[j];
        b[i] = s;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        long double s = b[i];
        for (int32_t j = i + 1; j < n; ++j) s -= F[i][j] * b[j];
        b[i] = s / F[i][i];
    }
}

// A' z = c: A' = U' L' P, so c := P' L^-T U^-T c.
void SolveTransposed(const RCOMat& F, int32_t n, const RCoVecE& piv, RCOVec& c) {
    for (int32_t i = 0; i < n; ++i) {
        long double s = c[i];
        for (int32_t j = 0; j < i; ++j) s -= F[j][i] * c[j];
        c[i] = s / F[i][i];
    }
    for (int32_t i = n - 2; i >= 0; --i) {
        long double s = c[i];
        for (int32_t j = i + 1; j < n; ++j) s -= F[j][i] * c[j];
        c[i] = s;
    }
    for (int32_t k = n - 1; k >= 0; --k) std::swap(c[k], c[piv[k]]);
}

long double Norm1(const RCOVec& v) {
    long double s = 0;
    for (long double x : v) s += std::fabs(x);
    return s;
}

} // namespace

long double InverseNorm1Estimate(const RCOMat& F, int32_t n, const RCoVecE& piv) {
    if (n <= 0) return 0;
    const size_t un = static_cast<size_t>(n);
    RCOVec x(un, 1.0L / n), y, z;
    long double estimate = 0;
    int32_t last = -1;
    for (int iter = 0; iter < 5; ++iter) {
        PollCancel();
        y = x;
        SolvePlain(F, n, piv, y);
        const long double norm = Norm1(y);
        if (iter > 0 && !(norm > estimate)) break;
        estimate = norm;
        z.assign(un, 0.0L);
        for (size_t i = 0; i < un; ++i) z[i] = y[i] < 0 ? -1.0L : 1.0L;
        SolveTransposed(F, n, piv, z);
        int32_t j = 0;
        long double zx = 0;
        for (int32_t i = 0; i < n; ++i) {
            zx += z[i] * x[i];
            if (std::fabs(z[i]) > std::fabs(z[j])) j = i;
        }
        if (!(std::fabs(z[j]) > zx) || j == last) break;
        last = j;
        x.assign(un, 0.0L);
        x[j] = 1;
    }
    // A second guess that catches what the unit vectors miss: alternating signs with a ramp.
    for (int32_t i = 0; i < n; ++i)
        x[i] = (i % 2 ? -1.0L : 1.0L) * (1 + (n > 1 ? static_cast<long double>(i) / (n - 1) : 0));
    SolvePlain(F, n, piv, x);
    return std::max(estimate, 2 * Norm1(x) / (3.0L * n));
}

// ---- Eigenvalue refinement ----------------------------------------------------------------------

namespace {

// The iteration runs in real arithmetic for a real eigenvalue and in complex arithmetic for a
// complex one: T is long double or Cx.
using Cx = std::complex<long double>;

long double Conj(long double x) {
    return x;
}
Cx Conj(const Cx& x) {
    return std::conj(x);
}
long double Magnitude(long double x) {
    return std::fabs(x);
}
long double Magnitude(const Cx& x) {
    return std::abs(x);
}
bool Finite(long double x) {
    return std::isfinite(x);
}
bool Finite(const Cx& x) {
    return std::isfinite(x.real()) && std::isfinite(x.imag());
}

// H - s I of a Hessenberg H, factored by Gaussian elimination with row interchanges between
// neighbouring rows: row k of U, the multiplier m[k] and whether rows k, k+1 were exchanged.
template <class T> struct HessLu {
    int32_t n = 0;
    std::vector<std::vector<T>> U;
    std::vector<T> m;
    std::vector<char> swapped;
    std::vector<T> x, y, hx; // the iteration's vectors
};

template <class T>
void FactorShifted(const RCOMat& H, int32_t n, T s, long double tiny, HessLu<T>& f) {
    f.n = n;
    f.U.resize(static_cast<size_t>(n));
    f.m.assign(static_cast<size_t>(n), T(0));
    f.swapped.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        f.U[i].resize(static_cast<size_t>(n));
        if (i >= 2) f.U[i][i - 2] = T(0); // the only entry below the band that a swap touches
        for (int32_t j = std::max(0, i - 1); j < n; ++j) f.U[i][j] = H[i][j] - (i == j ? s : T(0));
    }
    for (int32_t k = 0; k + 1 < n; ++k) {
        auto& a = f.U[k];
        auto& b = f.U[k + 1];
        if (Magnitude(b[k]) > Magnitude(a[k])) {
            std::swap(a, b);
            f.swapped[k] = 1;
        }
        if (a[k] == T(0)) a[k] = tiny;
        const T mult = b[k] / a[k];
        f.m[k] = mult;
        b[k] = T(0);
        for (int32_t j = k + 1; j < n; ++j) b[j] -= mult * a[j];
    }
    if (n > 0 && f.U[n - 1][n - 1] == T(0)) f.U[n - 1][n - 1] = tiny;
}

template <class T> void SolveShifted(const HessLu<T>& f, std::vector<T>& b) {
    const int32_t n = f.n;
    for (int32_t k = 0; k + 1 < n; ++k) {
        if (f.swapped[k]) std::swap(b[k], b[k + 1]);
        b[k + 1] -= f.m[k] * b[k];
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        T s = b[i];
        for (int32_t j = i + 1; j < n; ++j) s -= f.U[i][j] * b[j];
        b[i] = s / f.U[i][i];
    }
}

// (H - s I)^H z = c: U^H w = c forward, then the interchanges and multipliers in reverse.
// The forward solve goes along U's rows: once w_j is known, it is taken off every later
// element, so each element still loses its terms in order of j, as a sum along the column
// would, but memory is read contiguously.
template <class T> void SolveShiftedAdjoint(const HessLu<T>& f, std::vector<T>& c) {
    const int32_t n = f.n;
    for (int32_t j = 0; j < n; ++j) {
        const T* uj = f.U[j].data();
        const T w = c[j] / Conj(uj[j]);
        c[j] = w;
        for (int32_t i = j + 1; i < n; ++i) c[i] -= Conj(uj[i]) * w;
    }
    for (int32_t k = n - 2; k >= 0; --k) {
        c[k] -= Conj(f.m[k]) * c[k + 1];
        if (f.swapped[k]) std::swap(c[k], c[k + 1]);
    }
}

template <class T> long double Norm2(const std::vector<T>& v) {
    long double scale = 0;
    for (const T& x : v) scale = std::max(scale, Magnitude(x));
    if (scale == 0 || !std::isfinite(scale)) return scale;
    long double s = 0;
    for (const T& x : v) {
        const long double m = Magnitude(x) / scale;
        s += m * m;
    }
    return scale * std::sqrt(s);
}

template <class T> void Normalize(std::vector<T>& v) {
    const long double n = Norm2(v);
    if (n > 0 && std::isfinite(n))
        for (T& x : v) x /= n;
}

// y := H x for a Hessenberg H.
template <class T>
void HessTimes(const RCOMat& H, int32_t n, const std::vector<T>& x, std::vector<T>& y) {
    y.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        T s = 0;
        for (int32_t j = std::max(0, i - 1); j < n; ++j) s += H[i][j] * x[j];
        y[i] = s;
    }
}

template <class T> T Dot(const std::vector<T>& y, const std::vector<T>& x) { // y^H x
    T s = 0;
    for (size_t i = 0; i < x.size(); ++i) s += Conj(y[i]) * x[i];
    return s;
}

// Fixed start vectors with no special relation to any matrix (an imaginary part for the
// complex iteration).
template <class T> void Start(std::vector<T>& x, std::vector<T>& y, int32_t n);
template <> void Start(std::vector<long double>& x, std::vector<long double>& y, int32_t n) {
    x.resize(static_cast<size_t>(n));
    y.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        x[i] = 1 + static_cast<long double>((i * 7919) % 101) / 202;
        y[i] = 1 + static_cast<long double>((i * 104729) % 103) / 206;
    }
}
template <> void Start(std::vector<Cx>& x, std::vector<Cx>& y, int32_t n) {
    x.resize(static_cast<size_t>(n));
    y.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        x[i] = Cx(1 + static_cast<long double>((i * 7919) % 101) / 202,
                  static_cast<long double>((i * 6007) % 97) / 388);
        y[i] = Cx(1 + static_cast<long double>((i * 104729) % 103) / 206,
                  static_cast<long double>((i * 5003) % 89) / 356);
    }
}

template <class T>
EigenRefinement Refine(const RCOMat& H, int32_t n, T s, long double normH, HessLu<T>& f) {
    const long double tiny = std::max(normH, std::numeric_limits<long double>::min()) *
                             CheckUnitRoundoff * CheckUnitRoundoff;
    // Converged once the residual is what the 80-bit arithmetic leaves anyway.
    const long double done = 8 * n * CheckUnitRoundoff * normH;
    std::vector<T>&x = f.x, &y = f.y, &hx = f.hx;
    Start(x, y, n);
    Normalize(x);
    Normalize(y);
    EigenRefinement out;
    for (int iter = 0; iter < kRefineIterations; ++iter) {
        PollCancel();
        FactorShifted(H, n, s, tiny, f);
        SolveShifted(f, x);
        SolveShiftedAdjoint(f, y);
        Normalize(x);
        Normalize(y);
        const T yx = Dot(y, x);
        HessTimes(H, n, x, hx);
        const T next = yx == T(0) ? s : Dot(y, hx) / yx;
        if (Finite(next)) s = next;
        out.condition =
            yx == T(0) ? std::numeric_limits<long double>::infinity() : 1 / Magnitude(yx);
        for (int32_t i = 0; i < n; ++i) hx[i] -= s * x[i];
        out.residual = Norm2(hx);
        // The two-sided quotient's error goes with the product of the right and the left
        // vector's errors: once the square of the residual, times the condition, is below
        // u ||H||^2, another round would not move s in the last bit.
        if (out.residual <= done ||
            out.residual * out.residual * out.condition <= CheckUnitRoundoff * normH * normH)
            break;
    }
    const Cx v(s);
    out.re = v.real();
    out.im = v.imag();
    return out;
}

} // namespace

void HessenbergReduce(RCOMat& H, int32_t n) {
    RCOVec v(static_cast<size_t>(n)), d;
    // Blocks of columns and of rows for the team; small matrices stay on this thread.
    const int32_t kColumns = 32, kRows = 16;
    StepTeam team(n >= 64 ? ThreadCount() : 1);
    for (int32_t k = 0; k + 2 < n; ++k) {
        PollCancel();
        long double scale = 0;
        for (int32_t i = k + 1; i < n; ++i) scale = std::max(scale, std::fabs(H[i][k]));
        if (scale == 0 || !std::isfinite(scale)) continue;
        long double s = 0;
        for (int32_t i = k + 1; i < n; ++i) {
            v[i] = H[i][k] / scale;
            s += v[i] * v[i];
        }
        long double alpha = std::sqrt(s);
        if (v[k + 1] > 0) alpha = -alpha;
        // The reflector I - beta w w' with w = v - alpha e_(k+1) maps v to alpha e_(k+1).
        v[k + 1] -= alpha;
        long double wn = 0;
        for (int32_t i = k + 1; i < n; ++i) wn += v[i] * v[i];
        if (wn == 0) continue;
        const long double beta = 2 / wn;
        // Rows k+1..n-1: H := P H, d' = beta v' H formed along rows. Columns left of k are
        // already zero below row k+1 and stay so. Each column's d_j and update depend on that
        // column alone, so blocks of columns go to the team's threads.
        d.assign(static_cast<size_t>(n), 0.0L);
        const int32_t columnChunks = (n - k + kColumns - 1) / kColumns;
        team.Run(columnChunks, [&](int chunk) {
            const int32_t j0 = k + chunk * kColumns, j1 = std::min(n, j0 + kColumns);
            for (int32_t i = k + 1; i < n; ++i) {
                const long double vi = v[i];
                const long double* hi = H[i].data();
                for (int32_t j = j0; j < j1; ++j) d[j] += vi * hi[j];
            }
            for (int32_t i = k + 1; i < n; ++i) {
                const long double vi = v[i];
                long double* hi = H[i].data();
                for (int32_t j = j0; j < j1; ++j) hi[j] -= beta * d[j] * vi;
            }
        });
        // Columns k+1..n-1: H := H P, each row on its own.
        team.Run((n + kRows - 1) / kRows, [&](int chunk) {
            for (int32_t i = chunk * kRows; i < std::min(n, (chunk + 1) * kRows); ++i) {
                long double* hi = H[i].data();
                long double dot = 0;
                for (int32_t j = k + 1; j < n; ++j) dot += hi[j] * v[j];
                dot *= beta;
                for (int32_t j = k + 1; j < n; ++j) hi[j] -= dot * v[j];
            }
        });
        H[k + 1][k] = alpha * scale;
        for (int32_t i = k + 2; i < n; ++i) H[i][k] = 0;
    }
}

EigenRefinement RefineEigenvalue(const RCOMat& H, int32_t n, long double re, long double im,
                                 long double normH) {
    if (n <= 0 || !(normH > 0)) { // nothing to refine; a zero matrix's eigenvalues are 0
        EigenRefinement out;
        out.re = re;
        out.im = im;
        return out;
    }
    // The work vectors are kept from call to call: a check refines n eigenvalues in a row.
    thread_local HessLu<long double> real;
    thread_local HessLu<Cx> complex;
    return im == 0 ? Refine(H, n, re, normH, real) : Refine(H, n, Cx(re, im), normH, complex);
}

std::vector<EigenRefinement> RefineEigenvalues(const RCOMat& H, int32_t n,
                                               const std::vector<long double>& re,
                                               const std::vector<long double>& im,
                                               long double normH) {
    const size_t count = std::min(re.size(), im.size());
    std::vector<EigenRefinement> out(count);
    // Each eigenvalue is refined on its own, from the same start vectors, by whichever thread
    // claims it next: the results do not depend on the threads.
    const std::atomic<bool>* cancel = CurrentCancelFlag();
    std::atomic<size_t> next{0};
    // A small matrix's refinements cost less than starting a thread.
    const int parts =
        n < 32 ? 1 : static_cast<int>(std::min<size_t>(static_cast<size_t>(ThreadCount()), count));
    RunParts(parts, [&](int) {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            if (CancelRequested(cancel)) return;
            const CancelScope none(nullptr); // the caller polls after every part has finished
            out[k] = RefineEigenvalue(H, n, re[k], im[k], normH);
        }
    });
    PollCancel();
    return out;
}

} // namespace Rozurad2
