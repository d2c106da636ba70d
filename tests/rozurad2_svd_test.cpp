// SingularValueDecompose.
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace Rozurad2;
using testsupport::Filled;
using testsupport::kEps64;
using testsupport::Product;
using testsupport::RandomMatrix;
using testsupport::SameBits;

namespace {

using Ext = long double;
const Ext kTightTol = std::ldexp(1.0L, -63);
const Ext kSentinel = 7.25L; // what the caller "passes in" where nothing is to be written

// ---- A plain transcription, 1-based and column by column --------------------------------
// 1-based, column operations on U and V in their plain layout, V transposed at the end.
// The library keeps other memory layouts; its results must be bit-identical to these.
struct RefStats {
    int sweeps = 0, deflations = 0, splits = 0;
};

// sqrt(x1^2 + ... + xk^2), summed plainly; only when that sum underflows (below 2^-16300) or
// overflows are the values scaled by 2^-ilogb(max |x|) first.
Ext RefLength(const std::vector<Ext>& x) {
    Ext sum = 0;
    for (Ext v : x) sum = sum + v * v;
    if (std::isnan(sum) || (sum >= std::ldexp(1.0L, -16300) && !std::isinf(sum)))
        return std::sqrt(sum);
    Ext big = 0;
    for (Ext v : x) big = std::max(big, std::fabs(v));
    if (big == 0 || std::isinf(big)) return std::sqrt(sum);
    const int k = std::ilogb(big);
    Ext scaled = 0;
    for (Ext v : x) scaled = scaled + std::scalbn(v, -k) * std::scalbn(v, -k);
    return std::scalbn(std::sqrt(scaled), k);
}

void RefRot(Ext a, Ext b, Ext& cs, Ext& sn, Ext& r) {
    if (std::fabs(a) + std::fabs(b) == 0) {
        cs = 1, sn = 0, r = 0;
        return;
    }
    r = RefLength({a, b});
    if ((std::fabs(a) > std::fabs(b) ? a : b) < 0) r = -r;
    cs = a / r;
    sn = b / r;
}

bool ReferenceSvd(RCOMat& Am, RCOMat& Um, RCOMat& Vm, Ext tol, int n, int p, RefStats& st) {
    auto A = [&](int i, int j) -> Ext& { return Am[i - 1][j - 1]; };
    auto U = [&](int i, int j) -> Ext& { return Um[i - 1][j - 1]; };
    auto V = [&](int i, int j) -> Ext& { return Vm[i - 1][j - 1]; };
    auto rotCols = [](auto M, int rows, int x, int y, Ext cs, Ext sn) {
        if (cs == 1 && sn == 0) return;
        for (int i = 1; i <= rows; ++i) {
            const Ext mx = M(i, x), my = M(i, y);
            M(i, x) = cs * mx + sn * my;
            M(i, y) = -sn * mx + cs * my;
        }
    };
    std::vector<Ext> s(std::max(n, p) + 1), e(s.size()), work(s.size());
    for (int i = 1; i <= n; ++i) U(i, n) = 0;
    const int nct = std::min(n - 1, p), nrt = std::max(0, std::min(p - 2, n));
    for (int l = 1; l <= std::max(nct, nrt); ++l) {
        if (l <= nct) {
            std::vector<Ext> column;
            for (int i = l; i <= n; ++i) column.push_back(A(i, l));
            s[l] = RefLength(column);
            if (s[l] != 0) {
                if (A(l, l) != 0) s[l] = A(l, l) < 0 ? -std::fabs(s[l]) : std::fabs(s[l]);
                for (int i = l; i <= n; ++i) A(i, l) = A(i, l) / s[l];
                A(l, l) = A(l, l) + 1;
            }
            s[l] = -s[l];
        }
        for (int j = l + 1; j <= p; ++j) {
            if (l <= nct && s[l] != 0) {
                Ext dot = 0;
                for (int i = l; i <= n; ++i) dot = dot + A(i, l) * A(i, j);
                const Ext t = -dot / A(l, l);
                for (int i = l; i <= n; ++i) A(i, j) = A(i, j) + t * A(i, l);
            }
            e[j] = A(l, j);
        }
        if (l <= nct)
            for (int i = l; i <= n; ++i) U(i, l) = A(i, l);
        if (l <= nrt) {
            e[l] = RefLength(std::vector<Ext>(e.begin() + l + 1, e.begin() + p + 1));
            if (e[l] != 0) {
                if (e[l + 1] != 0) e[l] = e[l + 1] < 0 ? -std::fabs(e[l]) : std::fabs(e[l]);
                for (int j = l + 1; j <= p; ++j) e[j] = e[j] / e[l];
                e[l + 1] = e[l + 1] + 1;
            }
            e[l] = -e[l];
            if (l + 1 <= n && e[l] != 0) {
                for (int i = l + 1; i <= n; ++i) work[i] = 0;
                for (int j = l + 1; j <= p; ++j)
                    for (int i = l + 1; i <= n; ++i) work[i] = work[i] + e[j] * A(i, j);
                for (int j = l + 1; j <= p; ++j)
                    for (int i = l + 1; i <= n; ++i) A(i, j) = A(i, j) - work[i] * e[j] / e[l + 1];
            }
            for (int i = l + 1; i <= p; ++i) V(i, l) = e[i];
        }
    }
    int m = std::min(p, n + 1);
    if (nct < p) s[nct + 1] = A(nct + 1, nct + 1);
    if (n < m) s[m] = 0;
    if (nrt + 1 < m) e[nrt + 1] = A(nrt + 1, m);
    e[m] = 0;
    const int ncu = std::min(n, p);
    for (int j = nct + 1; j <= ncu; ++j) {
        for (int i = 1; i <= n; ++i) U(i, j) = 0;
        U(j, j) = 1;
    }
    for (int l = nct; l >= 1; --l) {
        if (s[l] != 0) {
            for (int j = l + 1; j <= ncu; ++j) {
                Ext sum = 0;
                for (int i = l; i <= n; ++i) sum = sum + U(i, l) * U(i, j) / U(l, l);
                const Ext t = -sum;
                for (int i = l; i <= n; ++i) U(i, j) = U(i, j) + t * U(i, l);
            }
            for (int i = l; i <= n; ++i) U(i, l) = -U(i, l);
            U(l, l) = U(l, l) + 1;
            for (int i = 1; i <= l - 1; ++i) U(i, l) = 0;
        } else {
            for (int i = 1; i <= n; ++i) U(i, l) = 0;
            U(l, l) = 1;
        }
    }
    for (int l = p; l >= 1; --l) {
        if (l <= nrt && e[l] != 0)
            for (int j = l + 1; j <= p; ++j) {
                Ext sum = 0;
                for (int i = l + 1; i <= p; ++i) sum = sum + V(i, l) * V(i, j) / V(l + 1, l);
                const Ext t = -sum;
                for (int i = l + 1; i <= p; ++i) V(i, j) = V(i, j) + t * V(i, l);
            }
        for (int i = 1; i <= p; ++i) V(i, l) = 0;
        V(l, l) = 1;
    }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= p; ++j) A(i, j) = 0;
    const int pp = m;
    int counter = 60;
    bool result;
    for (;;) {
        if (m == 0) {
            result = true;
            break;
        }
        if (counter == 0) {
            result = false;
            break;
        }
        int l = m - 1;
        while (l != 0 && e[l] != 0) {
            if (std::fabs(e[l]) <= tol * (std::fabs(s[l]) + std::fabs(s[l + 1]))) {
                e[l] = 0;
                break;
            }
            l = l - 1;
        }
        if (l == m - 1) {
            l = m;
            if (s[l] < 0) {
                s[l] = -s[l];
                for (int i = 1; i <= p; ++i) V(i, l) = -V(i, l);
            }
            while (l != pp && s[l + 1] > s[l]) {
                std::swap(s[l], s[l + 1]);
                if (l < p)
                    for (int i = 1; i <= p; ++i) std::swap(V(i, l), V(i, l + 1));
                if (l < n)
                    for (int i = 1; i <= n; ++i) std::swap(U(i, l), U(i, l + 1));
                l = l + 1;
            }
            counter = 60;
            m = m - 1;
            continue;
        }
        int ls = m;
        while (l < ls && s[ls] != 0) {
            const Ext test =
                (ls != m ? std::fabs(e[ls]) : 0) + (ls != l + 1 ? std::fabs(e[ls - 1]) : 0);
            if (std::fabs(s[ls]) <= tol * test) {
                s[ls] = 0;
                break;
            }
            ls = ls - 1;
        }
        Ext cs, sn, r;
        if (ls == m) {
            ++st.deflations;
            l = l + 1;
            Ext f = e[m - 1];
            e[m - 1] = 0;
            for (int k = m - 1; k >= l; --k) {
                RefRot(s[k], f, cs, sn, r);
                s[k] = r;
                if (k != l) {
                    f = -sn * e[k - 1];
                    e[k - 1] = cs * e[k - 1];
                }
                rotCols(V, p, k, m, cs, sn);
            }
        } else if (ls != l) {
            ++st.splits;
            l = ls + 1;
            Ext f = e[ls];
            e[ls] = 0;
            for (int k = l; k <= m; ++k) {
                RefRot(s[k], f, cs, sn, r);
                s[k] = r;
                f = -sn * e[k];
                e[k] = cs * e[k];
                rotCols(U, n, k, ls, cs, sn);
            }
        } else {
            ++st.sweeps;
            l = l + 1;
            const Ext scale = std::max({std::fabs(s[m]), std::fabs(s[m - 1]), std::fabs(e[m - 1]),
                                        std::fabs(s[l]), std::fabs(e[l])});
            const Ext sm = s[m] / scale, smm1 = s[m - 1] / scale, emm1 = e[m - 1] / scale;
            const Ext sl = s[l] / scale, el = e[l] / scale;
            const Ext b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2;
            const Ext q = (sm * emm1) * (sm * emm1);
            Ext shift = 0;
            if (b != 0 || q != 0) {
                shift = std::sqrt(b * b + q);
                if (b < 0) shift = -shift;
                shift = q / (b + shift);
            }
            Ext f = (sl + sm) * (sl - sm) - shift, g = sl * el;
            for (int k = l; k <= m - 1; ++k) {
                RefRot(f, g, cs, sn, r);
                if (k != l) e[k - 1] = r;
                f = cs * s[k] + sn * e[k];
                e[k] = cs * e[k] - sn * s[k];
                g = sn * s[k + 1];
                s[k + 1] = cs * s[k + 1];
                rotCols(V, p, k, k + 1, cs, sn);
                RefRot(f, g, cs, sn, r);
                s[k] = r;
                f = cs * e[k] + sn * s[k + 1];
                s[k + 1] = -sn * e[k] + cs * s[k + 1];
                g = sn * e[k + 1];
                e[k + 1] = cs * e[k + 1];
                if (k < n) rotCols(U, n, k, k + 1, cs, sn);
            }
            e[m - 1] = f;
            counter = counter - 1;
        }
    }
    const int mn = std::min(n, p);
    for (int d = 1; d <= mn - 1; ++d) {
        A(d, d) = s[d];
        A(d, d + 1) = e[d];
    }
    A(mn, mn) = s[mn];
    if (n < p) A(mn, mn + 1) = e[mn];
    for (int i = 1; i <= p; ++i)
        for (int j = i + 1; j <= p; ++j) std::swap(V(i, j), V(j, i));
    return result;
}

// ---- Helpers --------------------------------------------------------------------------------

struct SvdRun {
    RCOMat A, U, V; // A holds S on return
    bool ok;
};

SvdRun Decompose(const RCOMat& A0, Ext tol) {
    const int n = A0.size(), p = A0[0].size();
    SvdRun r{A0, Filled(n, n, kSentinel), Filled(p, p, kSentinel), false};
    r.ok = SingularValueDecompose(r.A, r.U, r.V, tol, n, p);
    return r;
}

// Bit-for-bit agreement with the literal transcription; returns the transcription's counts.
RefStats ExpectMatchesReference(const RCOMat& A0, Ext tol, const SvdRun& got) {
    const int n = A0.size(), p = A0[0].size();
    SvdRun ref{A0, Filled(n, n, kSentinel), Filled(p, p, kSentinel), false};
    RefStats st;
    ref.ok = ReferenceSvd(ref.A, ref.U, ref.V, tol, n, p, st);
    EXPECT_EQ(got.ok, ref.ok);
    int mismatches = 0;
    auto cmp = [&](const RCOMat& X, const RCOMat& Y) {
        for (size_t i = 0; i < X.size(); ++i)
            for (size_t j = 0; j < X[i].size(); ++j) mismatches += !SameBits(X[i][j], Y[i][j]);
    };
    cmp(got.A, ref.A);
    cmp(got.U, ref.U);
    cmp(got.V, ref.V);
    EXPECT_EQ(mismatches, 0) << "elements differing from the literal column-wise order";
    return st;
}

// Largest deviation from orthonormality of the first k columns of U and of the rows of V.
Ext OrthoError(const RCOMat& U, int k, const RCOMat& V) {
    Ext worst = 0;
    const int n = U.size(), p = V.size();
    for (int a = 0; a < k; ++a)
        for (int b = a; b < k; ++b) {
            Ext g = 0;
            for (int i = 0; i < n; ++i) g += U[i][a] * U[i][b];
            worst = std::max(worst, std::fabs(g - (a == b)));
        }
    for (int a = 0; a < p; ++a)
        for (int b = a; b < p; ++b) {
            Ext g = 0;
            for (int j = 0; j < p; ++j) g += V[a][j] * V[b][j];
            worst = std::max(worst, std::fabs(g - (a == b)));
        }
    return worst;
}

Ext ReconstructionError(const SvdRun& r, const RCOMat& A0) {
    const RCOMat R = Product(Product(r.U, r.A), r.V);
    Ext worst = 0;
    for (size_t i = 0; i < A0.size(); ++i)
        for (size_t j = 0; j < A0[0].size(); ++j)
            worst = std::max(worst, std::fabs(R[i][j] - A0[i][j]));
    return worst;
}

// S is diagonal, non-negative, non-increasing.
void ExpectSingularValueShape(const RCOMat& S) {
    for (size_t i = 0; i < S.size(); ++i)
        for (size_t j = 0; j < S[0].size(); ++j) {
            if (i != j) {
                EXPECT_EQ(S[i][j], 0) << "(" << i << "," << j << ")";
            } else {
                EXPECT_GE(S[i][i], 0);
                if (i > 0) {
                    EXPECT_LE(S[i][i], S[i - 1][i - 1]);
                }
            }
        }
}

} // namespace

TEST(SvdToleranceTest, IsTheExtendedValueNearestTenToTheMinus15) {
    unsigned char bytes[10];
    std::memcpy(bytes, &SvdTolerance, 10);
    uint64_t significand;
    uint16_t signExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signExponent, bytes + 8, 2);
    EXPECT_EQ(significand, 0x901D7CF73AB0ACD9ull);
    EXPECT_EQ(signExponent, 0x3FCD);
}

// Small operands whose decomposition is known by hand: S, U and V to six decimals, signs
// included. Where the vectors are not fixed by hand (the 1 x 3 row beyond its first V row, 3 x 2,
// 2 x 3, 3 x 3) they are this routine's, which is bit-identical to the literal transcription
// above. kSentinel marks a column of U left as passed in.
TEST(SvdEdgeCaseTest, Table) {
    const Ext P = kSentinel;
    const Ext t = 1.0L / 3, tt = 2.0L / 3;
    struct Case {
        std::string name;
        RCOMat A, S, U, V;
    };
    const std::vector<Case> cases = {
        {"[[3,0],[4,5]]",
         {{3, 0}, {4, 5}},
         {{6.708204, 0}, {0, 2.236068}},
         {{-0.316228, -0.948683}, {-0.948683, 0.316228}},
         {{-0.707107, -0.707107}, {-0.707107, 0.707107}}},
        {"[[-3]]", {{-3}}, {{3}}, {{1}}, {{-1}}},
        {"[[2,0],[0,-3]]",
         {{2, 0}, {0, -3}},
         {{3, 0}, {0, 2}},
         {{0, -1}, {1, 0}},
         {{0, -1}, {-1, 0}}},
        {"column (1,2,2)'",
         {{1}, {2}, {2}},
         {{3}, {0}, {0}},
         {{-t, P, 0}, {-tt, P, 0}, {-tt, P, 0}},
         {{-1}}},
        {"row (1,2,2)",
         {{1, 2, 2}},
         {{3, 0, 0}},
         {{1}},
         {{t, tt, tt}, {-0.942809, 0.235702, 0.235702}, {0, -0.707107, 0.707107}}},
        {"3 x 2",
         {{1, 2}, {3, 4}, {5, 6}},
         {{9.525518, 0}, {0, 0.514301}, {0, 0}},
         {{-0.229848, 0.883461, 0}, {-0.524745, 0.240782, 0}, {-0.819642, -0.401896, 0}},
         {{-0.619629, -0.784894}, {-0.784894, 0.619629}}},
        {"2 x 3",
         {{1, 2, 3}, {4, 5, 6}},
         {{9.508032, 0, 0}, {0, 0.772870, 0}},
         {{-0.386318, -0.922366}, {-0.922366, 0.386318}},
         {{-0.428667, -0.566307, -0.703947},
          {0.805964, 0.112382, -0.581199},
          {0.408248, -0.816497, 0.408248}}},
        {"3 x 3",
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}},
         {{17.412505, 0, 0}, {0, 0.875161, 0}, {0, 0, 0.196867}},
         {{-0.209337, 0.964385, 0.161676},
          {-0.503849, 0.035321, -0.863070},
          {-0.838042, -0.262133, 0.478510}},
         {{-0.464668, -0.553755, -0.690970},
          {-0.833286, 0.009499, 0.552760},
          {0.299530, -0.832626, 0.465850}}},
        {"zero 2 x 3",
         {{0, 0, 0}, {0, 0, 0}},
         {{0, 0, 0}, {0, 0, 0}},
         {{1, 0}, {0, 1}},
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    auto near6 = [](const RCOMat& got, const RCOMat& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i)
            for (size_t j = 0; j < want[i].size(); ++j)
                EXPECT_NEAR(static_cast<double>(got[i][j]), static_cast<double>(want[i][j]), 5.0e-7)
                    << what << "(" << i + 1 << "," << j + 1 << ")";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SvdRun r = Decompose(c.A, SvdTolerance);
        EXPECT_TRUE(r.ok);
        near6(r.A, c.S, "S");
        near6(r.U, c.U, "U");
        near6(r.V, c.V, "V");
        ExpectMatchesReference(c.A, SvdTolerance, r);
        const Ext big = std::max(c.A.size(), c.A[0].size());
        EXPECT_LE(ReconstructionError(r, c.A), big * SvdTolerance * r.A[0][0]);
    }
}

// Random matrices, square and rectangular, full rank and rank-deficient.
TEST(SvdRandomTest, OrthogonalityAndReconstruction) {
    struct Shape {
        int n, p, rank; // rank 0: full
    };
    const std::vector<Shape> shapes = {
        {1, 1, 0},  {2, 2, 0},   {3, 3, 0},   {8, 8, 0},   {40, 40, 0}, {7, 3, 0},
        {3, 7, 0},  {40, 25, 0}, {25, 40, 0}, {12, 1, 0},  {1, 12, 0},  {2, 30, 0},
        {30, 2, 0}, {39, 40, 0}, {40, 39, 0}, {20, 15, 5}, {15, 20, 4}, {30, 30, 29}};
    uint64_t seed = 20240611;
    for (const Shape& sh : shapes) {
        const std::string name = std::to_string(sh.n) + " x " + std::to_string(sh.p) +
                                 (sh.rank ? " rank " + std::to_string(sh.rank) : "");
        SCOPED_TRACE(name);
        seed += 2;
        const RCOMat A0 = sh.rank ? Product(RandomMatrix(sh.n, sh.rank, seed),
                                            RandomMatrix(sh.rank, sh.p, seed + 1))
                                  : RandomMatrix(sh.n, sh.p, seed);
        const int big = std::max(sh.n, sh.p);
        for (const Ext tol : {SvdTolerance, kTightTol}) {
            const SvdRun r = Decompose(A0, tol);
            ASSERT_TRUE(r.ok);
            ExpectSingularValueShape(r.A);
            const Ext norm = r.A[0][0];
            EXPECT_LE(OrthoError(r.U, std::min(sh.n, sh.p), r.V) / (big * kEps64), 10);
            const Ext rec = ReconstructionError(r, A0);
            if (tol == SvdTolerance) {
                EXPECT_LE(rec / (big * tol * norm), 1);
            } else {
                EXPECT_LE(rec / (big * kEps64 * norm), 10);
            }
            ExpectMatchesReference(A0, tol, r);
        }
    }
}

// An upper bidiagonal matrix with a zero on the diagonal: the iteration must split there
// (the split case of the iteration), and the zero singular value comes out last.
TEST(SvdSplitTest, ZeroDiagonalElementInTheMiddle) {
    const RCOMat A0 = {
        {4, 1, 0, 0, 0}, {0, 3, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 2, 1}, {0, 0, 0, 0, 1}};
    const SvdRun r = Decompose(A0, SvdTolerance);
    EXPECT_TRUE(r.ok);
    ExpectSingularValueShape(r.A);
    EXPECT_LE(r.A[4][4], 5 * SvdTolerance * r.A[0][0]);
    EXPECT_LE(ReconstructionError(r, A0), 5 * SvdTolerance * r.A[0][0]);
    EXPECT_LE(OrthoError(r.U, 5, r.V), 10 * 5 * kEps64);
    const RefStats st = ExpectMatchesReference(A0, SvdTolerance, r);
    EXPECT_GE(st.splits, 1);
}

// With tol = 0 only an exact zero is negligible: 60 sweeps pass without convergence and the
// routine returns false, A holding the current bidiagonal (still A = U * S * V).
TEST(SvdFailureTest, CounterRunsOutAtZeroTolerance) {
    const RCOMat A0 = RandomMatrix(6, 6, 5);
    const SvdRun r = Decompose(A0, 0);
    EXPECT_FALSE(r.ok);
    Ext superdiagonal = 0, largest = 0;
    for (int d = 0; d < 6; ++d) {
        largest = std::max(largest, std::fabs(r.A[d][d]));
        if (d < 5) superdiagonal = std::max(superdiagonal, std::fabs(r.A[d][d + 1]));
    }
    EXPECT_GT(superdiagonal, 0);
    EXPECT_LE(ReconstructionError(r, A0) / (6 * kEps64 * largest), 10);
    ExpectMatchesReference(A0, 0, r);
}

// n > p: columns p+1 .. n-1 of U keep what was passed in, column n is zero.
TEST(SvdShapeTest, UnwrittenColumnsOfUKeepTheirValues) {
    const int n = 10, p = 4;
    const RCOMat A0 = RandomMatrix(n, p, 77);
    const SvdRun r = Decompose(A0, SvdTolerance);
    EXPECT_TRUE(r.ok);
    for (int i = 0; i < n; ++i) {
        for (int j = p; j < n - 1; ++j) EXPECT_TRUE(SameBits(r.U[i][j], kSentinel));
        EXPECT_TRUE(SameBits(r.U[i][n - 1], 0.0L));
    }
    EXPECT_LE(ReconstructionError(r, A0), n * SvdTolerance * r.A[0][0]);
}

TEST(SvdShapeTest, NoRowsOrNoColumnsReturnsTrueAndWritesNothing) {
    {
        RCOMat A, U, V = Filled(2, 2, kSentinel);
        EXPECT_TRUE(SingularValueDecompose(A, U, V, SvdTolerance, 0, 2));
        EXPECT_TRUE(A.empty());
        EXPECT_TRUE(U.empty());
        EXPECT_EQ(V, Filled(2, 2, kSentinel));
    }
    {
        RCOMat A(3, RCOVec()), U = Filled(3, 3, kSentinel), V;
        EXPECT_TRUE(SingularValueDecompose(A, U, V, SvdTolerance, 3, 0));
        EXPECT_EQ(A, RCOMat(3, RCOVec()));
        EXPECT_EQ(U, Filled(3, 3, kSentinel));
        EXPECT_TRUE(V.empty());
    }
}

// The decomposition (replayed rotation logs, U and V built on two threads from order 64 on)
// and the values-only path against the column-wise transcription, on every kind of special
// operand in several shapes, with one thread and with all: every element of A, U and V, and
// the result, bit for bit. The values-only path must leave A exactly as the full one does.
TEST(SvdBitIdentityTest, SpecialOperandsOneAndManyThreads) {
    struct Shape {
        int n, p;
    };
    const std::vector<Shape> shapes = {{1, 1},   {5, 5},   {9, 4},    {4, 9},   {70, 70},
                                       {80, 66}, {66, 80}, {100, 90}, {90, 100}};
    const testsupport::Special kinds[] = {
        testsupport::Special::Random,        testsupport::Special::Zero,
        testsupport::Special::RankDeficient, testsupport::Special::Graded,
        testsupport::Special::Tiny,          testsupport::Special::Huge,
        testsupport::Special::Sparse};
    uint64_t seed = 4100;
    std::vector<std::pair<std::string, RCOMat>> operands;
    for (const Shape& sh : shapes)
        for (const testsupport::Special kind : kinds)
            operands.emplace_back(std::to_string(sh.n) + " x " + std::to_string(sh.p) + " " +
                                      testsupport::Name(kind),
                                  testsupport::SpecialMatrix(kind, sh.n, sh.p, ++seed));
    // A first column of zeros: the first row reflection without a column reflection. A first
    // row and column of zeros but for the corner: the first column reflection without a row
    // reflection.
    RCOMat zeroColumn = RandomMatrix(70, 70, ++seed), corner = RandomMatrix(70, 70, ++seed);
    for (int i = 1; i < 70; ++i) {
        zeroColumn[i][0] = 0;
        corner[i][0] = corner[0][i] = 0;
    }
    zeroColumn[0][0] = 0;
    operands.emplace_back("70 x 70 first column zero", zeroColumn);
    operands.emplace_back("70 x 70 first row and column zero but the corner", corner);
    // Zero rows or columns from the middle on: the later reflections are skipped, after many
    // that are applied, when A is reduced and when U and V are accumulated.
    RCOMat lowRowsZero = RandomMatrix(70, 70, ++seed),
           lastColumnsZero = RandomMatrix(70, 70, ++seed);
    for (int i = 0; i < 70; ++i)
        for (int j = 37; j < 70; ++j) {
            lowRowsZero[j][i] = 0;
            lastColumnsZero[i][j] = 0;
        }
    operands.emplace_back("70 x 70 rows from 38 on zero", lowRowsZero);
    operands.emplace_back("70 x 70 columns from 38 on zero", lastColumnsZero);
    // Rows scaled from 1 down to 2^-2415: U and V take elements and rotations far below the
    // double range, where the replay's split form of a row is not exact and the row must be
    // replayed in place.
    auto steep = [&](int n, int p) {
        RCOMat M = RandomMatrix(n, p, ++seed);
        for (int i = 0; i < n; ++i)
            for (Ext& x : M[static_cast<size_t>(i)]) x = std::ldexp(x, -35 * i);
        return M;
    };
    operands.emplace_back("70 x 70 rows scaled down to 2^-2415", steep(70, 70));
    operands.emplace_back("66 x 80 rows scaled down to 2^-2275", steep(66, 80));
    // An infinity, and a NaN whose payload fills its last 11 bits (which a double cannot
    // hold): the rotations are NaN, and the replay keeps to the rows in place.
    RCOMat nan = RandomMatrix(70, 70, ++seed);
    nan[3][5] = std::nanl("2047");
    nan[10][2] = std::numeric_limits<Ext>::infinity();
    operands.emplace_back("70 x 70 with an infinity and a NaN", nan);
    for (const auto& [name, A0] : operands) {
        const int n = static_cast<int>(A0.size()), p = static_cast<int>(A0[0].size());
        SCOPED_TRACE(name);
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
            SetThreadLimit(threads);
            const SvdRun r = Decompose(A0, SvdTolerance);
            ExpectMatchesReference(A0, SvdTolerance, r);
            RCOMat values = A0;
            EXPECT_EQ(SingularValues(values, SvdTolerance, n, p), r.ok);
            EXPECT_TRUE(testsupport::BitEqual(values, r.A));
        }
        SetThreadLimit(0);
    }
}

// Without convergence the values-only path stops at the same bidiagonal.
TEST(SvdBitIdentityTest, ValuesOnlyStopsWhereTheDecompositionStops) {
    const RCOMat A0 = RandomMatrix(7, 6, 5);
    const SvdRun r = Decompose(A0, 0);
    RCOMat values = A0;
    EXPECT_FALSE(SingularValues(values, 0, 7, 6));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(testsupport::BitEqual(values, r.A));
}

// Entries whose squares leave the extended range: the lengths are then formed on scaled values,
// so S is right instead of losing the smaller value or dividing by a zero length.
TEST(SvdExtremeScaleTest, LengthsBeyondTheRangeOfSquares) {
    struct Case {
        std::string name;
        RCOMat A;
        Ext s1, s2; // the singular values, before the factor below
        Ext scale;
    };
    const std::vector<Case> cases = {
        {"diag(3e-3000, 4e-3000)", {{3e-3000L, 0}, {0, 4e-3000L}}, 4, 3, 1e-3000L},
        {"[1 2; 3 4] * 1e-2500",
         {{1e-2500L, 2e-2500L}, {3e-2500L, 4e-2500L}},
         5.46498570421904L,
         0.365966190626258L,
         1e-2500L},
        {"[1 2; 3 4] * 1e4900",
         {{1e4900L, 2e4900L}, {3e4900L, 4e4900L}},
         5.46498570421904L,
         0.365966190626258L,
         1e4900L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::feclearexcept(FE_ALL_EXCEPT);
        const SvdRun r = Decompose(c.A, SvdTolerance);
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID));
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(static_cast<double>(r.A[0][0] / c.scale), static_cast<double>(c.s1), 1e-13);
        EXPECT_NEAR(static_cast<double>(r.A[1][1] / c.scale), static_cast<double>(c.s2), 1e-13);
        EXPECT_LE(ReconstructionError(r, c.A), 4 * kEps64 * r.A[0][0]);
        ExpectMatchesReference(c.A, SvdTolerance, r);
    }
}
