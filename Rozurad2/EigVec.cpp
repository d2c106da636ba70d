// Eigenvalues and eigenvectors in extended precision: Householder reduction to Hessenberg form
// with the transformations accumulated, the Francis double-shift QR iteration to the real
// Schur form A = Z T Z', back substitution for the eigenvectors of T, and V = Z X.
//
// The operand is first scaled by a power of two so that its largest row sum lies in [1, 2):
// the scaling is exact, keeps every square and product of the iteration inside the extended
// range, and is undone on the eigenvalues at the end (the eigenvectors do not change).
// Everything is row-major: a reflection from the left runs along rows, one from the right
// touches two or three neighbouring elements of each row.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace Rozurad2 {

namespace {

using Ext = long double;
using Cx = std::complex<Ext>;

const Ext kEps = 0x1p-64L;
const int kIterationsPerValue = 40;
// The back substitution rescales a vector whose component passes this bound.
const Ext kBig = 0x1p4096L;

Ext RowSumNorm(const RCOMat& M, size_t n) {
    Ext norm = 0;
    for (size_t i = 0; i < n; ++i) {
        Ext sum = 0;
        for (size_t j = 0; j < n; ++j) sum += std::fabs(M[i][j]);
        if (!(sum <= norm)) norm = sum; // NaN wins, so that it is seen
    }
    return norm;
}

// The reflection I - tau v v' with v = (1, v[1], ..) that maps x (len values) onto beta e1.
// tau = 0 when x is already a multiple of e1.
struct Reflector {
    Ext v[3] = {1, 0, 0};
    Ext tau = 0;
    Ext beta = 0;
};

Reflector MakeReflector(const Ext* x, int len) {
    Reflector r;
    Ext sigma = 0;
    for (int i = 1; i < len; ++i) sigma += x[i] * x[i];
    r.beta = x[0];
    if (sigma == 0) return r;
    const Ext norm = std::sqrt(x[0] * x[0] + sigma);
    r.beta = x[0] > 0 ? -norm : norm;
    const Ext d = x[0] - r.beta;
    for (int i = 1; i < len; ++i) r.v[i] = x[i] / d;
    r.tau = (r.beta - x[0]) / r.beta;
    return r;
}

// Rows r of M in [r0, r1]: columns c .. c+len-1 reflected from the right.
void ReflectRight(RCOMat& M, const Reflector& h, size_t c, int len, size_t r0, size_t r1) {
    if (h.tau == 0) return;
    for (size_t r = r0; r <= r1; ++r) {
        Ext* m = M[r].data() + c;
        if (len == 3) {
            const Ext w = h.tau * (m[0] + h.v[1] * m[1] + h.v[2] * m[2]);
            m[0] -= w;
            m[1] -= w * h.v[1];
            m[2] -= w * h.v[2];
        } else {
            const Ext w = h.tau * (m[0] + h.v[1] * m[1]);
            m[0] -= w;
            m[1] -= w * h.v[1];
        }
    }
}

// Rows row .. row+len-1 of M reflected from the left over columns [c0, c1).
void ReflectLeft(RCOMat& M, const Reflector& h, size_t row, int len, size_t c0, size_t c1) {
    if (h.tau == 0) return;
    Ext* a = M[row].data();
    Ext* b = M[row + 1].data();
    if (len == 3) {
        Ext* c = M[row + 2].data();
        for (size_t j = c0; j < c1; ++j) {
            const Ext w = h.tau * (a[j] + h.v[1] * b[j] + h.v[2] * c[j]);
            a[j] -= w;
            b[j] -= w * h.v[1];
            c[j] -= w * h.v[2];
        }
    } else {
        for (size_t j = c0; j < c1; ++j) {
            const Ext w = h.tau * (a[j] + h.v[1] * b[j]);
            a[j] -= w;
            b[j] -= w * h.v[1];
        }
    }
}

// H = Q' A Q upper Hessenberg, Q accumulated into Z (which starts as the identity).
void Hessenberg(RCOMat& H, RCOMat& Z, size_t n) {
    std::vector<Ext> v(n), w(n);
    for (size_t k = 0; k + 2 < n; ++k) {
        PollCancel();
        // x = H[k+1 .. n-1][k]
        const size_t len = n - k - 1;
        Ext sigma = 0;
        for (size_t i = 1; i < len; ++i) sigma += H[k + 1 + i][k] * H[k + 1 + i][k];
        if (sigma == 0) continue;
        const Ext x0 = H[k + 1][k];
        const Ext norm = std::sqrt(x0 * x0 + sigma);
        const Ext beta = x0 > 0 ? -norm : norm;
        const Ext d = x0 - beta;
        const Ext tau = (beta - x0) / beta;
        v[0] = 1;
        for (size_t i = 1; i < len; ++i) v[i] = H[k + 1 + i][k] / d;
        H[k + 1][k] = beta;
        for (size_t i = 1; i < len; ++i) H[k + 1 + i][k] = 0;
        // From the left, columns k+1 .. n-1: w = v' H, H -= tau v w.
        std::fill(w.begin() + static_cast<std::ptrdiff_t>(k + 1), w.end(), 0.0L);
        for (size_t i = 0; i < len; ++i) {
            const Ext* hr = H[k + 1 + i].data();
            const Ext vi = v[i];
            for (size_t j = k + 1; j < n; ++j) w[j] += vi * hr[j];
        }
        for (size_t i = 0; i < len; ++i) {
            Ext* hr = H[k + 1 + i].data();
            const Ext tv = tau * v[i];
            for (size_t j = k + 1; j < n; ++j) hr[j] -= tv * w[j];
        }
        // From the right on every row of H and of Z: M -= tau (M v) v'.
        for (RCOMat* M : {&H, &Z}) {
            for (size_t r = 0; r < n; ++r) {
                Ext* m = (*M)[r].data() + k + 1;
                Ext s = 0;
                for (size_t i = 0; i < len; ++i) s += m[i] * v[i];
                s *= tau;
                if (s == 0) continue;
                for (size_t i = 0; i < len; ++i) m[i] -= s * v[i];
            }
        }
    }
}

// The 2 x 2 diagonal block at rows p, p+1 of the Schur form: a pair of real eigenvalues is
// rotated to triangular form (on the whole of T and Z), a complex pair stays.
void Standardize(RCOMat& T, RCOMat& Z, size_t n, size_t p, RCOVec& wr, RCOVec& wi) {
    const size_t q = p + 1;
    const Ext a = T[p][p], b = T[p][q], c = T[q][p], d = T[q][q];
    const Ext scale = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d);
    if (c == 0 || scale == 0) {
        wr[p] = a;
        wr[q] = d;
        wi[p] = wi[q] = 0;
        T[q][p] = 0;
        return;
    }
    const Ext as = a / scale, bs = b / scale, cs_ = c / scale, ds = d / scale;
    const Ext half = (as - ds) / 2;
    const Ext disc = half * half + bs * cs_;
    if (disc < 0) {
        wr[p] = wr[q] = (ds + half) * scale;
        wi[p] = std::sqrt(-disc) * scale;
        wi[q] = -wi[p];
        return;
    }
    // (z, c) is an eigenvector of the block for the eigenvalue d + z; rotating it onto e1
    // makes the block triangular.
    const Ext z = half + std::copysign(std::sqrt(disc), half);
    const Ext r = std::hypot(z, cs_);
    const Ext cs = z / r, sn = cs_ / r;
    Ext* tp = T[p].data();
    Ext* tq = T[q].data();
    for (size_t j = p; j < n; ++j) {
        const Ext x = tp[j], y = tq[j];
        tp[j] = cs * x + sn * y;
        tq[j] = -sn * x + cs * y;
    }
    for (size_t i = 0; i <= q; ++i) {
        const Ext x = T[i][p], y = T[i][q];
        T[i][p] = cs * x + sn * y;
        T[i][q] = -sn * x + cs * y;
    }
    for (size_t i = 0; i < n; ++i) {
        const Ext x = Z[i][p], y = Z[i][q];
        Z[i][p] = cs * x + sn * y;
        Z[i][q] = -sn * x + cs * y;
    }
    T[q][p] = 0;
    wr[p] = T[p][p];
    wr[q] = T[q][q];
    wi[p] = wi[q] = 0;
}

// One Francis double-shift step on the unreduced block [l, hi] (hi - l >= 2), with the shifts
// given by their sum s and product t; T is kept whole (rows to the right, columns above).
void FrancisStep(RCOMat& T, RCOMat& Z, size_t n, size_t l, size_t hi, Ext s, Ext t) {
    Ext x[3];
    x[0] = T[l][l] * T[l][l] + T[l][l + 1] * T[l + 1][l] - s * T[l][l] + t;
    x[1] = T[l + 1][l] * (T[l][l] + T[l + 1][l + 1] - s);
    x[2] = T[l + 1][l] * T[l + 2][l + 1];
    for (size_t k = l; k + 1 <= hi; ++k) {
        const int len = k + 2 <= hi ? 3 : 2;
        const Reflector h = MakeReflector(x, len);
        size_t c0 = k;
        if (k > l) {
            // The bulge in column k-1 becomes (beta, 0, 0).
            T[k][k - 1] = h.beta;
            T[k + 1][k - 1] = 0;
            if (len == 3) T[k + 2][k - 1] = 0;
        }
        ReflectLeft(T, h, k, len, c0, n);
        ReflectRight(T, h, k, len, 0, std::min(k + 3, hi));
        ReflectRight(Z, h, k, len, 0, n - 1);
        if (k + 1 < hi) {
            x[0] = T[k + 1][k];
            x[1] = T[k + 2][k];
            x[2] = k + 3 <= hi ? T[k + 3][k] : 0;
        }
    }
}

// Reduces the Hessenberg T to real Schur form, accumulating into Z. False at the limit.
bool Schur(RCOMat& T, RCOMat& Z, size_t n, RCOVec& wr, RCOVec& wi) {
    const Ext norm = RowSumNorm(T, n);
    size_t end = n; // eigenvalues end .. n-1 are found
    int iter = 0;
    while (end > 0) {
        PollCancel();
        const size_t hi = end - 1;
        size_t l = hi;
        while (l > 0) {
            Ext s = std::fabs(T[l - 1][l - 1]) + std::fabs(T[l][l]);
            if (s == 0) s = norm;
            if (std::fabs(T[l][l - 1]) <= kEps * s) {
                T[l][l - 1] = 0;
                break;
            }
            --l;
        }
        if (l == hi) {
            wr[hi] = T[hi][hi];
            wi[hi] = 0;
            end = hi;
            iter = 0;
            continue;
        }
        if (l + 1 == hi) {
            Standardize(T, Z, n, l, wr, wi);
            end = l;
            iter = 0;
            continue;
        }
        if (iter == kIterationsPerValue) return false;
        ++iter;
        Ext s, t;
        if (iter == 10 || iter == 20) {
            // An exceptional double shift at one real value, to break a cycle.
            const Ext mu =
                T[hi][hi] + 0.75L * (std::fabs(T[hi][hi - 1]) + std::fabs(T[hi - 1][hi - 2]));
            s = 2 * mu;
            t = mu * mu;
        } else {
            s = T[hi - 1][hi - 1] + T[hi][hi];
            t = T[hi - 1][hi - 1] * T[hi][hi] - T[hi - 1][hi] * T[hi][hi - 1];
        }
        FrancisStep(T, Z, n, l, hi, s, t);
    }
    return true;
}

// A divisor that is exactly 0 (a repeated eigenvalue) becomes the smallest perturbation the
// computed T cannot tell from 0.
template <class S> S Guard(S d, Ext small) {
    if (std::abs(d) == 0) return S(small);
    return d;
}

// The eigenvector x of T for lambda, components 0 .. top (those above top are 0), given
// x[top] (and x[top-1] for a complex pair, then top-1 is first). Back substitution upwards,
// solving 2 x 2 diagonal blocks whole; x is rescaled when a component grows past kBig.
template <class S>
void BackSubstitute(const RCOMat& T, size_t first, S lambda, Ext small, std::vector<S>& x) {
    size_t i = first;
    while (i-- > 0) {
        const bool block = i > 0 && T[i][i - 1] != 0;
        const size_t top = x.size();
        auto rhs = [&](size_t row) {
            S sum = 0;
            const Ext* tr = T[row].data();
            for (size_t j = i + 1; j < top; ++j) sum += tr[j] * x[j];
            return -sum;
        };
        if (!block) {
            x[i] = rhs(i) / Guard<S>(S(T[i][i]) - lambda, small);
        } else {
            const size_t h = i - 1;
            const S r0 = rhs(h); // rows h and i together: x[h] and x[i] are the unknowns
            const S r1 = rhs(i);
            const S a = S(T[h][h]) - lambda, b = S(T[h][i]);
            const S c = S(T[i][h]), d = S(T[i][i]) - lambda;
            const S det = Guard<S>(a * d - b * c, small * small);
            x[h] = (r0 * d - b * r1) / det;
            x[i] = (a * r1 - c * r0) / det;
            i = h;
        }
        Ext big = 0;
        for (size_t j = i; j < top; ++j) big = std::max(big, std::abs(x[j]));
        if (big > kBig)
            for (size_t j = i; j < top; ++j) x[j] /= big;
    }
}

// Scales x to largest magnitude 1.
template <class S> void ScaleToUnitMax(std::vector<S>& x) {
    Ext big = 0;
    for (const S& v : x) big = std::max(big, std::abs(v));
    if (big > 0)
        for (S& v : x) v /= big;
}

// Unit 2-norm with the largest |component| real and positive, for the real column c of V or
// for the complex one held in columns c (real part) and c+1 (imaginary part).
void Normalize(RCOMat& V, size_t n, size_t c, bool complex) {
    Ext big = 0;
    for (size_t i = 0; i < n; ++i) {
        big = std::max(big, std::fabs(V[i][c]));
        if (complex) big = std::max(big, std::fabs(V[i][c + 1]));
    }
    if (big == 0 || !std::isfinite(big)) return;
    Ext sum = 0, best = -1;
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const Ext re = V[i][c] / big, im = complex ? V[i][c + 1] / big : 0;
        const Ext m2 = re * re + im * im;
        sum += m2;
        if (m2 > best) {
            best = m2;
            at = i;
        }
    }
    const Ext norm = std::sqrt(sum) * big;
    if (!complex) {
        const Ext f = V[at][c] < 0 ? -norm : norm;
        for (size_t i = 0; i < n; ++i) V[i][c] /= f;
        return;
    }
    // Multiply by conj(w_at) / |w_at| / norm.
    const Cx wat(V[at][c] / big, V[at][c + 1] / big);
    const Cx phase = std::conj(wat) / std::sqrt(best);
    for (size_t i = 0; i < n; ++i) {
        const Cx w = Cx(V[i][c], V[i][c + 1]) * phase / norm;
        V[i][c] = w.real();
        V[i][c + 1] = w.imag();
    }
    V[at][c + 1] = 0; // real by construction; the rounding of the product is dropped
}

} // namespace

bool EigenVectors(const RCOMat& A, int32_t nn, RCOVec& wr, RCOVec& wi, RCOMat& V) {
    const size_t n = static_cast<size_t>(nn);
    wr.assign(n, 0.0L);
    wi.assign(n, 0.0L);
    V.assign(n, RCOVec(n, 0.0L));
    if (n == 0) return true;

    // T = A * 2^-e with its largest row sum in [1, 2).
    RCOMat T(n, RCOVec(n, 0.0L));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) T[i][j] = A[i][j];
    const Ext anorm = RowSumNorm(T, n);
    int e = 0;
    if (anorm > 0 && std::isfinite(anorm)) {
        std::frexp(anorm, &e);
        e -= 1;
        for (auto& row : T)
            for (Ext& v : row) v = std::ldexp(v, -e);
    }
    RCOMat Z(n, RCOVec(n, 0.0L));
    for (size_t i = 0; i < n; ++i) Z[i][i] = 1;

    Hessenberg(T, Z, n);
    if (!Schur(T, Z, n, wr, wi)) return false;

    const Ext tnorm = RowSumNorm(T, n);
    Ext small = kEps * tnorm;
    if (!(small > 0)) small = std::numeric_limits<Ext>::min();

    // X: the eigenvectors of T, stored transposed (row c is column c of X), then V = Z X.
    RCOMat Xt(n, RCOVec(n, 0.0L));
    std::vector<size_t> length(n, 0); // components 0 .. length-1 of row c may be non-zero
    for (size_t k = 0; k < n; ++k) {
        PollCancel();
        if (wi[k] == 0) {
            std::vector<Ext> x(k + 1, 0.0L);
            x[k] = 1;
            BackSubstitute<Ext>(T, k, wr[k], small, x);
            ScaleToUnitMax(x);
            std::copy(x.begin(), x.end(), Xt[k].begin());
            length[k] = k + 1;
            continue;
        }
        // The pair (k, k+1): the vector of wr[k] + i wi[k] from the block's two rows, the
        // better conditioned one chosen by the larger off-diagonal element.
        const size_t q = k + 1;
        const Cx lambda(wr[k], wi[k]);
        std::vector<Cx> x(q + 1, Cx(0));
        if (std::fabs(T[k][q]) >= std::fabs(T[q][k])) {
            x[k] = T[k][q];
            x[q] = lambda - T[k][k];
        } else {
            x[k] = lambda - T[q][q];
            x[q] = T[q][k];
        }
        BackSubstitute<Cx>(T, k, lambda, small, x);
        ScaleToUnitMax(x);
        for (size_t j = 0; j <= q; ++j) {
            Xt[k][j] = x[j].real();
            Xt[q][j] = x[j].imag();
        }
        length[k] = length[q] = q + 1;
        ++k;
    }
    for (size_t i = 0; i < n; ++i) {
        PollCancel();
        const Ext* zi = Z[i].data();
        for (size_t c = 0; c < n; ++c) {
            const Ext* xc = Xt[c].data();
            Ext sum = 0;
            for (size_t j = 0; j < length[c]; ++j) sum += zi[j] * xc[j];
            V[i][c] = sum;
        }
    }
    for (size_t c = 0; c < n; ++c) {
        const bool complex = wi[c] != 0;
        Normalize(V, n, c, complex);
        if (complex) ++c;
    }
    for (size_t k = 0; k < n; ++k) {
        wr[k] = std::ldexp(wr[k], e);
        wi[k] = std::ldexp(wi[k], e);
    }
    return true;
}

} // namespace Rozurad2
