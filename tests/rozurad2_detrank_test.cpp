// Determinant and rank by complete pivoting: the listed small cases, the empty matrix,
// determinants of random matrices with a known value, and ranks of random matrices built
// with exactly dependent rows or columns.
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace Rozurad2;
using testsupport::kEps64;
using testsupport::NormInf;
using testsupport::Rng;

namespace {

int32_t Rows(const RCOMat& m) {
    return static_cast<int32_t>(m.size());
}
int32_t Cols(const RCOMat& m) {
    return m.empty() ? 0 : static_cast<int32_t>(m[0].size());
}

} // namespace

TEST(Determinant, SmallMatrices) {
    struct Case {
        const char* name;
        RCOMat m;
        long double det;
    } cases[] = {
        {"both interchanges, exact", {{1, 2}, {3, 4}}, -2},
        // One row interchange (sign -1), pivot 3, then the last element 2 - (1/3)*1.
        {"row interchange", {{1, 2}, {3, 1}}, (-1.0L * 3.0L) * (2.0L - (1.0L / 3.0L) * 1.0L)},
        {"column interchange", {{0, 1}, {1, 0}}, -1},
        {"1 x 1", {{-2.5L}}, -2.5L},
        {"1 x 1 zero", {{0}}, 0},
        {"3 x 3 with both interchanges", {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}}, -16},
        {"zero block after the first step", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0},
        {"zero matrix", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0},
        {"zero last diagonal element", {{1, 2}, {2, 4}}, 0},
        {"upper triangular", {{2, 5, -7}, {0, 3, 1}, {0, 0, -0.5L}}, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat m = c.m;
        const long double d = Determinant(m, Rows(m), Cols(m));
        if (c.det == 0)
            EXPECT_EQ(d, 0.0L);
        else
            EXPECT_NEAR(static_cast<double>(d / c.det), 1.0, 4e-19);
    }
    RCOMat m{{1, 2}, {3, 1}};
    EXPECT_EQ(Determinant(m, 2, 2), cases[1].det); // the exact order of the final product
}

TEST(Determinant, EmptyMatrixIsOne) {
    RCOMat m;
    EXPECT_EQ(Determinant(m, 0, 0), 1.0L);
}

TEST(Determinant, RandomAgainstKnownProduct) {
    // A = P * L * U * Q with dyadic L (unit lower) and integer U, so every element of A is
    // exact and det(A) = sign(P) * sign(Q) * prod(diag U); rows are then scaled by powers of
    // two, which scales the determinant exactly. The relative error is measured against
    // n * eps * cond(A) (infinity norm, the inverse from a copy of A).
    Rng rng(2024);
    for (int scaled = 0; scaled < 2; ++scaled) {
        for (int n = 1; n <= 40; ++n) {
            SCOPED_TRACE("n = " + std::to_string(n) + (scaled ? ", scaled" : ""));
            RCOMat L(n, RCOVec(n, 0.0L)), U(n, RCOVec(n, 0.0L));
            long double want = 1;
            for (int i = 0; i < n; ++i) {
                L[i][i] = 1;
                for (int j = 0; j < i; ++j) L[i][j] = rng.Int(-4, 4) / 8.0L;
                U[i][i] = rng.Int(1, 5) * (rng.Int(0, 1) ? -1.0L : 1.0L);
                want *= U[i][i];
                for (int j = i + 1; j < n; ++j) U[i][j] = rng.Int(-6, 6);
            }
            std::vector<int> p(n), q(n);
            for (int i = 0; i < n; ++i) p[i] = q[i] = i;
            rng.Shuffle(p);
            rng.Shuffle(q);
            auto parity = [](std::vector<int> v) {
                int s = 1;
                for (size_t i = 0; i < v.size(); ++i)
                    while (v[i] != static_cast<int>(i)) {
                        std::swap(v[i], v[v[i]]);
                        s = -s;
                    }
                return s;
            };
            want *= parity(p) * parity(q);
            RCOMat a(n, RCOVec(n));
            for (int i = 0; i < n; ++i) {
                const int rowExp = scaled ? rng.Int(-60, 60) : 0;
                want = std::ldexp(want, rowExp);
                for (int j = 0; j < n; ++j) {
                    long double s = 0;
                    for (int k = 0; k < n; ++k) s += L[p[i]][k] * U[k][q[j]];
                    a[i][j] = std::ldexp(s, rowExp);
                }
            }
            RCOMat work = a, inv;
            MatInverse(work, inv);
            ASSERT_EQ(MatError, meOk);
            const long double cond = NormInf(a) * NormInf(inv);
            const long double got = Determinant(a, n, n);
            EXPECT_LE(std::fabs(got / want - 1) / (n * kEps64 * cond), 30.0L)
                << static_cast<double>(got) << " vs " << static_cast<double>(want);
        }
    }
}

TEST(DetRank, EliminatedContents) {
    // The matrix is left as the elimination made it: interchanges move only the part of a
    // row or column inside the block still in use, column k below the diagonal keeps its
    // value, and a tie of largest magnitudes goes to the first in row-major order. For
    // [[4, 1, 2], [1, 1, 0], [2, 0, 3]] the second pivot 2 sits at (2, 2): rows 1 and 2
    // change places over columns 1..2 only, columns 1 and 2 over rows 1..2 only.
    const RCOMat threeIn{{4, 1, 2}, {1, 1, 0}, {2, 0, 3}};
    const RCOMat threeOut{{4, 1, 2}, {1, 2, -0.5L}, {2, -0.5L, 0.625L}};
    // [[1, 3], [3, 2]]: 3 at (0, 1) comes before 3 at (1, 0); a column interchange.
    const RCOMat tieIn{{1, 3}, {3, 2}};
    {
        RCOMat m = threeIn;
        EXPECT_EQ(Determinant(m, 3, 3), 5.0L);
        EXPECT_EQ(m, threeOut);
        m = tieIn;
        EXPECT_EQ(Determinant(m, 2, 2), (-1.0L * 3.0L) * (3.0L - (2.0L / 3.0L) * 1.0L));
        EXPECT_EQ(m, (RCOMat{{3, 1}, {2, 3.0L - (2.0L / 3.0L) * 1.0L}}));
    }
    {
        RCOMat m = threeIn;
        EXPECT_EQ(MatRank(m, 3, 3), 3);
        EXPECT_EQ(m, threeOut);
        m = tieIn;
        EXPECT_EQ(MatRank(m, 2, 2), 2);
        // The multiplier is rounded to double before it is used.
        const double f = static_cast<double>(2.0L / 3.0L);
        EXPECT_EQ(m, (RCOMat{{3, 1}, {2, 3.0L - 1.0L * f}}));
    }
}

TEST(Rank, SmallMatrices) {
    struct Case {
        const char* name;
        RCOMat m;
        int rank;
    } cases[] = {
        {"dependent rows", {{1, 2}, {2, 4}}, 1},
        {"permutation", {{0, 1}, {1, 0}}, 2},
        {"2 x 3 dependent", {{1, 2, 3}, {2, 4, 6}}, 1},
        {"zero matrix", {{0, 0}, {0, 0}, {0, 0}}, 0},
        {"single row", {{5, 7, 9}}, 1},
        {"3 x 2", {{1, 2}, {3, 4}, {5, 6}}, 2},
        {"below the range of a double", {{1e-400L}}, 0},
        {"tiny but a double", {{1e-300L}}, 1},
        {"full rank 3 x 3", {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat m = c.m;
        EXPECT_EQ(MatRank(m, Rows(m), Cols(m)), c.rank);
    }
    RCOMat empty;
    EXPECT_EQ(MatRank(empty, 0, 0), 0);
    RCOMat noCols{{}, {}};
    EXPECT_EQ(MatRank(noCols, 2, 0), 0);
}

TEST(Rank, RandomWithExactDependencies) {
    // r random rows; every further row is a power-of-two multiple of one of them or zero.
    // Such rows stay exact multiples through the elimination and end as exact zeros.
    Rng rng(77);
    for (int trial = 0; trial < 40; ++trial) {
        const int rows = rng.Int(1, 30), cols = rng.Int(1, 30);
        const int r = rng.Int(0, std::min(rows, cols));
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + ", rank " +
                     std::to_string(r));
        RCOMat m(rows, RCOVec(cols, 0.0L));
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < cols; ++j) m[i][j] = rng.Uniform();
        for (int i = r; i < rows; ++i) {
            if (r == 0) continue;
            const int src = rng.Int(0, r - 1);
            const int e = rng.Int(-3, 3);
            for (int j = 0; j < cols; ++j) m[i][j] = std::ldexp(m[src][j], e);
        }
        rng.Shuffle(m);
        EXPECT_EQ(MatRank(m, rows, cols), r);
    }
}
