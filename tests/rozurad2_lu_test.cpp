// LU factorization without pivoting: result codes, the factors and the packed matrix.
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

using namespace Rozurad2;
using testsupport::BitEqual;
using testsupport::Filled;
using testsupport::kEps64;
using testsupport::Product;
using testsupport::Rng;

// Factors with exact values. L and U are handed over one row and two columns larger than
// the operand and pre-filled with 7: only their leading n x n block may change.
TEST(LuDecompose, FactorsExactly) {
    struct Case {
        const char* name;
        RCOMat a, l, u;
    } cases[] = {
        {"2x2", {{4, 3}, {6, 3}}, {{1, 0}, {1.5L, 1}}, {{4, 3}, {0, -1.5L}}},
        {"3x3",
         {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}},
         {{1, 0, 0}, {2, 1, 0}, {-1, -1, 1}},
         {{2, 1, 1}, {0, -8, -2}, {0, 0, 1}}},
        // The last diagonal element is never a divisor: a singular matrix still factors.
        {"singular", {{1, 2}, {2, 4}}, {{1, 0}, {2, 1}}, {{1, 2}, {0, 0}}},
        {"1x1", {{-2.5L}}, {{1}}, {{-2.5L}}},
        {"1x1 zero", {{0}}, {{1}}, {{0}}},
        // Multipliers are rounded extended quotients: 1/3 and 2/3 of the pivot row.
        {"thirds", {{3, 1}, {1, 2}}, {{1, 0}, {1.0L / 3, 1}}, {{3, 1}, {0, 2 - (1.0L / 3) * 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.a.size();
        RCOMat a = c.a, l = Filled(n + 1, n + 2, 7), u = Filled(n + 1, n + 2, 7);
        ASSERT_EQ(LuDecompose(a, l, u, n, n), 1);
        RCOMat wantL = Filled(n + 1, n + 2, 7), wantU = wantL, packed = c.u;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                wantL[i][j] = c.l[i][j];
                wantU[i][j] = c.u[i][j];
                if (j < i) packed[i][j] = c.l[i][j];
            }
        EXPECT_TRUE(BitEqual(l, wantL));
        EXPECT_TRUE(BitEqual(u, wantU));
        EXPECT_TRUE(BitEqual(a, packed)); // multipliers below the diagonal, U on and above
    }
}

TEST(LuDecompose, RefusalsLeaveFactorsUnwritten) {
    struct Case {
        const char* name;
        RCOMat a;
        int32_t rows, cols, code;
        RCOMat aAfter; // the elimination steps done before the stop
    } cases[] = {
        {"not square", {{1, 2, 3}, {4, 5, 6}}, 2, 3, -1, {{1, 2, 3}, {4, 5, 6}}},
        {"not square, tall", {{1, 2}, {3, 4}, {5, 6}}, 3, 2, -1, {{1, 2}, {3, 4}, {5, 6}}},
        // Needs a row interchange, which this factorization never does.
        {"zero first pivot", {{0, 1}, {1, 0}}, 2, 2, 0, {{0, 1}, {1, 0}}},
        // The first elimination runs (multipliers 2 and 1), then the pivot 4 - 2*2 is exactly zero.
        {"zero second pivot",
         {{1, 2, 3}, {2, 4, 5}, {1, 1, 1}},
         3,
         3,
         0,
         {{1, 2, 3}, {2, 0, -1}, {1, -1, -2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat a = c.a, l = Filled(3, 3, 7), u = Filled(3, 3, 7);
        EXPECT_EQ(LuDecompose(a, l, u, c.rows, c.cols), c.code);
        EXPECT_TRUE(BitEqual(a, c.aAfter));
        EXPECT_TRUE(BitEqual(l, Filled(3, 3, 7)));
        EXPECT_TRUE(BitEqual(u, Filled(3, 3, 7)));
    }

    RCOMat empty, l = Filled(1, 1, 7), u = Filled(1, 1, 7);
    EXPECT_EQ(LuDecompose(empty, l, u, 0, 0), 1); // nothing to factor, nothing written
    EXPECT_TRUE(BitEqual(l, Filled(1, 1, 7)));
    EXPECT_TRUE(BitEqual(u, Filled(1, 1, 7)));
}

// ||A - L*U||_F / (n * eps * ||A||_F) with eps = 2^-64 on diagonally dominant random
// matrices (no zero pivot can occur).
TEST(LuDecompose, ResidualIsAFewUnitsOfRounding) {
    const long double eps = kEps64;
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Rng rng(1000 + n);
        RCOMat a(n, RCOVec(n));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) a[i][j] = rng.Uniform() / 7;
            a[i][i] += (rng.Uniform() < 0 ? -1 : 1) * n;
        }
        RCOMat work = a, l = Filled(n, n, 0), u = Filled(n, n, 0);
        ASSERT_EQ(LuDecompose(work, l, u, n, n), 1);

        long double err = 0, norm = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                long double lu = 0;
                for (int k = 0; k < n; ++k) lu += l[i][k] * u[k][j];
                err += (a[i][j] - lu) * (a[i][j] - lu);
                norm += a[i][j] * a[i][j];
                EXPECT_TRUE(j <= i || l[i][j] == 0);
                EXPECT_TRUE(j >= i || u[i][j] == 0);
            }
        EXPECT_EQ(l[n - 1][n - 1], 1);
        EXPECT_LE(std::sqrt(err) / (n * eps * std::sqrt(norm)), 30);
    }
}

// Against the plain elimination, one step and one pass at a time: random matrices bit for
// bit, and matrices L*U of small integers whose U has a zero at diagonal position p, which
// must stop at step p with A in the state the plain loop leaves it.
TEST(LuDecompose, MatchesPlainEliminationBitForBit) {
    auto plain = [](RCOMat& a, int n) {
        for (int i = 0; i + 1 < n; ++i) {
            if (a[i][i] == 0) return 0;
            for (int j = i + 1; j < n; ++j) a[j][i] = a[j][i] / a[i][i];
            for (int j = i + 1; j < n; ++j)
                for (int k = i + 1; k < n; ++k) a[j][k] = a[j][k] - a[j][i] * a[i][k];
        }
        return 1;
    };
    Rng rng(99);
    for (int n : {2, 3, 4, 5, 6, 7, 16, 33}) {
        SCOPED_TRACE("random, n = " + std::to_string(n));
        RCOMat a(n, RCOVec(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i][j] = rng.Uniform() / 3 + (i == j);
        RCOMat want = a, l = Filled(n, n, 7), u = Filled(n, n, 7);
        ASSERT_EQ(plain(want, n), 1);
        ASSERT_EQ(LuDecompose(a, l, u, n, n), 1);
        EXPECT_TRUE(BitEqual(a, want));
    }
    auto small = [&rng] { return rng.Int(-3, 3); };
    for (int n : {3, 4, 5, 6})
        for (int p = 0; p + 1 < n; ++p) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", zero pivot at " + std::to_string(p));
            RCOMat lo = Filled(n, n, 0), up = Filled(n, n, 0);
            for (int i = 0; i < n; ++i) {
                lo[i][i] = 1;
                for (int j = 0; j < i; ++j) lo[i][j] = small();
                up[i][i] = i == p ? 0 : 1 + (small() & 1);
                for (int j = i + 1; j < n; ++j) up[i][j] = small();
            }
            RCOMat a = Product(lo, up);
            RCOMat want = a, l = Filled(n, n, 7), u = Filled(n, n, 7);
            ASSERT_EQ(plain(want, n), 0);
            EXPECT_EQ(LuDecompose(a, l, u, n, n), 0);
            EXPECT_TRUE(BitEqual(a, want));
            EXPECT_TRUE(BitEqual(l, Filled(n, n, 7)));
        }
}
