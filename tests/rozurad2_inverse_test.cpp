// Inverse by complete pivoting: values, pivot choices, the factored contents of A, the
// permutations, singular and shape failures, and the accuracy on random matrices.
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

using namespace Rozurad2;
using testsupport::BitEqual;
using testsupport::kEps64;
using testsupport::Near;
using testsupport::NormInf;
using testsupport::Show;

namespace {

const RCOMat kSentinel{{7, 7, 7}};

} // namespace

TEST(Inverse, KnownInverses) {
    struct Case {
        const char* name;
        RCOMat a, inv;
    } cases[] = {
        {"column interchange only", {{4, 7}, {2, 6}}, {{0.6L, -0.7L}, {-0.2L, 0.4L}}},
        {"zero on the diagonal", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        {"both interchanges",
         {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}},
         {{0.75L, -0.3125L, -0.375L}, {0.5L, -0.375L, -0.25L}, {-1, 1, 1}}},
        {"1 x 1", {{4}}, {{0.25L}}},
        {"diagonal",
         {{2, 0, 0}, {0, -8, 0}, {0, 0, 0.5L}},
         {{0.5L, 0, 0}, {0, -0.125L, 0}, {0, 0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat a = c.a, r = kSentinel;
        MatError = meSingular;
        MatInverse(a, r);
        EXPECT_EQ(MatError, meOk);
        EXPECT_TRUE(Near(r, c.inv, 8 * kEps64));
    }
}

TEST(Inverse, SignedZerosOfExactInverses) {
    // [[4, 0], [0, -2]]: the multiplier 0/4 is stored as -0; the solve adds it to the zero
    // sum, giving +0, and +0 / -2 puts -0 below the diagonal of the inverse.
    struct Case {
        const char* name;
        RCOMat a, inv;
    } cases[] = {
        {"stored -0 multiplier", {{4, 0}, {0, -2}}, {{0.25L, 0}, {-0.0L, -0.5L}}},
        {"zero on the diagonal", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        {"1 x 1", {{4}}, {{0.25L}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat a = c.a, r;
        MatInverse(a, r);
        EXPECT_EQ(MatError, meOk);
        EXPECT_TRUE(BitEqual(r, c.inv));
    }
}

TEST(Inverse, FactoredContentsAndPermutations) {
    // 7 is the pivot: columns 0 and 1 change places, no row interchange; then
    // m = 6/7 leaves U = [[7, 4], [0, 2 - m*4]] with -m stored below the diagonal.
    RCOMat a{{4, 7}, {2, 6}}, r;
    MatInverse(a, r);
    ASSERT_EQ(MatError, meOk);
    const long double m = 6.0L / 7.0L;
    EXPECT_TRUE(BitEqual(a, {{7, 4}, {-m, 2.0L - m * 4.0L}}));
    EXPECT_NEAR(static_cast<double>(a[1][1]), -10.0 / 7.0, 1e-15);

    // First pivot 7 at (2, 1): the column interchange, then the row interchange.
    RCoVecE colperm, rowperm;
    const RCOMat in{{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
    RCOMat b = in;
    MatError = meOk;
    FullPivotFactor(3, b, colperm, rowperm);
    ASSERT_EQ(MatError, meOk);
    EXPECT_EQ(colperm[0], 1);
    EXPECT_EQ(rowperm[0], 2);
    EXPECT_TRUE(BitEqual({b[0]}, {{7, -2, 2}}));
    // The stored lower part is L^-1 itself: (unit lower of A) * P * in * Q = upper of A.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            long double s = 0;
            for (int k = 0; k <= i; ++k)
                s += (k == i ? 1.0L : b[i][k]) * in[rowperm[k]][colperm[j]];
            EXPECT_NEAR(static_cast<double>(s), j >= i ? static_cast<double>(b[i][j]) : 0.0, 1e-17)
                << i << "," << j;
        }
}

TEST(Inverse, PivotChoiceAndTies) {
    struct Case {
        const char* name;
        RCOMat a;
        RCoVecE colperm, rowperm;
    } cases[] = {
        {"diagonal wins a tie", {{-3, 3}, {1, 1}}, {0, 1}, {0, 1}},
        {"first maximum in row-major order", {{1, 3}, {3, 1}}, {1, 0}, {0, 1}},
        {"row interchange only", {{1, 2}, {-3, 3}}, {0, 1}, {1, 0}},
        {"both interchanges", {{1, 2}, {3, 4}}, {1, 0}, {1, 0}},
        {"tie in the later block", {{2, 0, 0}, {0, 1, -2}, {0, 2, 1}}, {0, 2, 1}, {0, 1, 2}},
        {"diagonal wins in the later block",
         {{3, 0, 0}, {0, -2, 2}, {0, 2, 1}},
         {0, 1, 2},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat a = c.a;
        RCoVecE colperm, rowperm;
        MatError = meOk;
        FullPivotFactor(static_cast<int32_t>(a.size()), a, colperm, rowperm);
        EXPECT_EQ(MatError, meOk);
        EXPECT_EQ(colperm, c.colperm);
        EXPECT_EQ(rowperm, c.rowperm);
    }
}

TEST(Inverse, FailuresLeaveResultUntouched) {
    struct Case {
        const char* name;
        RCOMat a;
        int32_t err;
        RCOMat aAfter; // contents of A after the call
    } cases[] = {
        // Pivot 4 after both interchanges, then the last diagonal element is exactly 0.
        {"zero last diagonal", {{1, 2}, {2, 4}}, meSingular, {{4, 2}, {-0.5L, 0}}},
        {"zero block at the first step", {{0, 0}, {0, 0}}, meSingular, {{0, 0}, {0, 0}}},
        // The first step runs; the remaining 2 x 2 block is all zero.
        {"zero block at a later step",
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         meSingular,
         {{1, 1, 1}, {-1, 0, 0}, {-1, 0, 0}}},
        {"1 x 1 zero", {{0}}, meSingular, {{0}}},
        {"not square", {{1, 2, 3}, {4, 5, 6}}, meShape, {{1, 2, 3}, {4, 5, 6}}},
        {"empty", {}, meEmpty, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat a = c.a, r = kSentinel;
        MatError = meOk;
        MatInverse(a, r);
        EXPECT_EQ(MatError, c.err);
        EXPECT_TRUE(BitEqual(r, kSentinel));
        EXPECT_TRUE(BitEqual(a, c.aAfter));
    }
}

TEST(Inverse, SolveFactoredSolvesOneSystem) {
    // A x = b for A = [[2, 1, 1], [4, -6, 0], [-2, 7, 2]], x = (1, -2, 3).
    RCOMat a{{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
    RCoVecE colperm, rowperm;
    MatError = meOk;
    FullPivotFactor(3, a, colperm, rowperm);
    ASSERT_EQ(MatError, meOk);
    RCOVec b{3, 16, -10};
    MatError = meShape;
    SolveFactored(a, 3, b, colperm, rowperm);
    EXPECT_EQ(MatError, meOk);
    EXPECT_TRUE(Near({b}, {{1, -2, 3}}, 8 * kEps64));
}

namespace {

// Random values of 64 significant bits, rows and columns scaled by 2^e with |e| <= scaleExp,
// a share of them replaced by signed zeros, and a diagonal nudged away from zero.
RCOMat RandomMatrix(testsupport::Rng& rng, int n, int scaleExp, double zeroShare) {
    std::vector<int> rowExp(n), colExp(n);
    for (int i = 0; i < n; ++i) {
        rowExp[i] = rng.Int(-scaleExp, scaleExp);
        colExp[i] = rng.Int(-scaleExp, scaleExp);
    }
    RCOMat a(n, RCOVec(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            long double v = rng.Uniform64();
            if (rng.Unit() < zeroShare) v = rng.Unit() < 0.5 ? 0.0L : -0.0L;
            a[i][j] = std::ldexp(v, rowExp[i] + colExp[j]);
        }
    for (int i = 0; i < n; ++i) a[i][i] += std::ldexp(0.0625L, rowExp[i] + colExp[i]);
    return a;
}

} // namespace

TEST(Inverse, RandomResidualWithinConditionBound) {
    // |A*inv(A) - I| / (cond(A) * n * eps) in the infinity norm, cond(A) = |A| |inv(A)|.
    for (int scaleExp : {0, 40}) {
        testsupport::Rng gen(1234 + scaleExp);
        for (int n = 1; n <= 40; ++n) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", scale 2^" + std::to_string(scaleExp));
            const RCOMat a = RandomMatrix(gen, n, scaleExp, 0.0);
            RCOMat work = a, x;
            MatInverse(work, x);
            ASSERT_EQ(MatError, meOk);
            long double res = 0;
            for (int i = 0; i < n; ++i) {
                long double rowSum = 0;
                for (int j = 0; j < n; ++j) {
                    long double s = 0;
                    for (int k = 0; k < n; ++k) s += a[i][k] * x[k][j];
                    rowSum += std::fabs(s - (i == j ? 1.0L : 0.0L));
                }
                res = std::max(res, rowSum);
            }
            const long double units = res / (NormInf(a) * NormInf(x) * n * kEps64);
            EXPECT_LE(units, 30.0L);
        }
    }
}

TEST(Inverse, RandomMatchesColumnByColumnSolves) {
    // The inverse equals, bit for bit, n solves of the factored matrix with the columns of
    // the identity, also for sparse matrices with signed zeros.
    testsupport::Rng gen(99);
    for (int n : {1, 2, 3, 5, 8, 13, 21}) {
        for (double zeros : {0.0, 0.6, 0.9}) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", zeros " + std::to_string(zeros));
            RCOMat a = RandomMatrix(gen, n, 3, zeros), r;
            RCOMat f = a;
            RCoVecE colperm, rowperm;
            MatError = meOk;
            FullPivotFactor(n, f, colperm, rowperm);
            MatInverse(a, r);
            ASSERT_EQ(MatError, meOk);
            EXPECT_TRUE(BitEqual(a, f));
            RCOMat want(n, RCOVec(n));
            for (int k = 0; k < n; ++k) {
                RCOVec b(n, 0.0L);
                b[k] = 1;
                SolveFactored(f, n, b, colperm, rowperm);
                for (int i = 0; i < n; ++i) want[i][k] = b[i];
            }
            EXPECT_TRUE(BitEqual(r, want));
        }
    }
}

namespace {

// A plain transcription of the factorization: a separate row-major scan of the block for each
// pivot (the diagonal element kept on ties), whole rows and columns interchanged, the
// multiplier kept where it eliminates, then each row's entries of L^-1 formed in increasing
// row order as -m_j minus m_k * A[k][j] for k = j+1 .. t-1.
void ReferenceFactor(int n, RCOMat& A, RCoVecE& colperm, RCoVecE& rowperm) {
    colperm.resize(n);
    rowperm.resize(n);
    for (int i = 0; i < n; ++i) colperm[i] = rowperm[i] = i;
    int steps = 0;
    bool singular = false;
    for (int k = 0; k <= n - 2; ++k) {
        long double best = std::fabs(A[k][k]);
        int pr = k, pc = k;
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(A[i][j]) > best) {
                    best = std::fabs(A[i][j]);
                    pr = i;
                    pc = j;
                }
        if (best == 0) {
            singular = true;
            break;
        }
        for (int i = 0; i < n; ++i) std::swap(A[i][k], A[i][pc]);
        std::swap(colperm[k], colperm[pc]);
        std::swap(A[k], A[pr]);
        std::swap(rowperm[k], rowperm[pr]);
        for (int i = k + 1; i < n; ++i) {
            const long double f = A[i][k] / A[k][k];
            A[i][k] = f;
            for (int j = k + 1; j < n; ++j) A[i][j] = A[i][j] - f * A[k][j];
        }
        steps = k + 1;
    }
    for (int i = 1; i < n; ++i) {
        const int t = std::min(i, steps);
        for (int j = 0; j < t; ++j) {
            long double x = -A[i][j];
            for (int k = j + 1; k < t; ++k) x = x - A[i][k] * A[k][j];
            A[i][j] = x;
        }
    }
    MatError = singular ? meSingular : meOk;
    for (int i = 0; i < n && MatError == meOk; ++i)
        if (A[i][i] == 0) MatError = meSingular;
}

} // namespace

// The factorization against the transcription and the inverse with one thread against all,
// on every kind of special operand, small and large enough for rows and columns to be shared.
TEST(Inverse, MatchesPlainFactorizationOnOneAndManyThreads) {
    uint64_t seed = 900;
    std::vector<std::pair<std::string, RCOMat>> operands;
    for (const int n : {1, 7, 40, 97, 130}) {
        for (const testsupport::Special kind : testsupport::kSpecialKinds)
            operands.emplace_back("n = " + std::to_string(n) + " " + testsupport::Name(kind),
                                  testsupport::SpecialMatrix(kind, n, n, ++seed));
        // Exact zero pivots after an odd and after an even number of steps.
        for (const int rank : {n / 2, n / 2 + 1})
            if (rank < n)
                operands.emplace_back("n = " + std::to_string(n) + " rank " + std::to_string(rank),
                                      testsupport::DependentRows(n, n, rank, ++seed));
    }
    for (const auto& [name, a] : operands) {
        const int n = static_cast<int>(a.size());
        SCOPED_TRACE(name);
        RCOMat want = a;
        RCoVecE wantCol, wantRow;
        ReferenceFactor(n, want, wantCol, wantRow);
        const int32_t wantError = MatError;
        RCOMat inverseOneThread;
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "all threads");
            SetThreadLimit(threads);
            RCOMat f = a;
            RCoVecE colperm, rowperm;
            MatError = meOk;
            FullPivotFactor(n, f, colperm, rowperm);
            EXPECT_EQ(MatError, wantError);
            EXPECT_TRUE(BitEqual(f, want));
            EXPECT_EQ(colperm, wantCol);
            EXPECT_EQ(rowperm, wantRow);
            RCOMat work = a, r;
            MatInverse(work, r);
            EXPECT_TRUE(BitEqual(work, want));
            if (threads == 1)
                inverseOneThread = r;
            else
                EXPECT_TRUE(BitEqual(r, inverseOneThread));
        }
        SetThreadLimit(0);
    }
}
