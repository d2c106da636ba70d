// The extended-precision routines of the More menu (eigenvectors, PLU, Cholesky, pseudo-inverse,
// least squares, RREF), checked by residuals in units of n * 2^-64 * ||A|| on random, graded,
// rank-deficient, Hilbert and defective matrices, and by exact results on small fixtures.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Rozurad2;
using testsupport::Filled;
using testsupport::Identity;
using testsupport::kEps64;
using testsupport::MaxAbs;
using testsupport::MaxAbsDiff;
using testsupport::NormInf;
using testsupport::Product;
using testsupport::RandomMatrix;
using testsupport::Rng;
using testsupport::Special;
using testsupport::SpecialMatrix;
using testsupport::Transposed;

namespace {

using Ext = long double;

RCOMat Hilbert(int n) {
    RCOMat H = Filled(static_cast<size_t>(n), static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) H[i][j] = 1.0L / (i + j + 1);
    return H;
}

// Upper triangular with repeated diagonal values (blocks of equal eigenvalues with a coupling
// above them, so not diagonalisable), its rows and columns then permuted alike: an exact
// similarity that hides the structure.
RCOMat Defective(int n, uint64_t seed) {
    Rng rng(seed);
    RCOMat T = Filled(static_cast<size_t>(n), static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        T[i][i] = 1 + i / 3; // each value three times
        for (int j = i + 1; j < n; ++j) T[i][j] = rng.Uniform();
    }
    std::vector<int> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<size_t>(i)] = i;
    rng.Shuffle(p);
    RCOMat A = T;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A[i][j] = T[p[i]][p[j]];
    return A;
}

// A symmetric positive definite matrix M M' + I, and its graded version D (M M' + I) D.
RCOMat Spd(int n, uint64_t seed, bool graded) {
    const RCOMat M = RandomMatrix(n, n, seed);
    RCOMat A = Product(M, Transposed(M));
    for (int i = 0; i < n; ++i) A[i][i] += 1;
    if (graded)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) A[i][j] = std::ldexp(A[i][j], -2 * (i + j));
    return A;
}

struct Operand {
    std::string name;
    RCOMat a;
};

// The square operands every factorization is checked on.
std::vector<Operand> SquareOperands() {
    return {
        {"random 1", SpecialMatrix(Special::Random, 1, 1, 1)},
        {"random 2", SpecialMatrix(Special::Random, 2, 2, 2)},
        {"random 7", SpecialMatrix(Special::Random, 7, 7, 3)},
        {"random 60", SpecialMatrix(Special::Random, 60, 60, 4)},
        {"graded 20", SpecialMatrix(Special::Graded, 20, 20, 5)},
        {"rank-deficient 16", SpecialMatrix(Special::RankDeficient, 16, 16, 6)},
        {"sparse 25", SpecialMatrix(Special::Sparse, 25, 25, 7)},
        {"hilbert 12", Hilbert(12)},
        {"defective 9", Defective(9, 8)},
        {"zero 4", SpecialMatrix(Special::Zero, 4, 4, 9)},
    };
}

// residual in units of n * 2^-64 * norm; an exact 0 is 0 units whatever the norm.
Ext Units(Ext residual, size_t n, Ext norm) {
    if (residual == 0) return 0;
    return residual / (static_cast<Ext>(std::max<size_t>(n, 1)) * kEps64 * norm);
}

} // namespace

// ---- Eigenvectors -------------------------------------------------------------------------------

// ||A v - lambda v||_2 for every eigenpair, with v of unit 2-norm and its largest component
// real and positive; complex pairs come as conjugates, the positive imaginary part first.
TEST(EigenVectors, ResidualsAndNormalisation) {
    std::vector<Operand> ops = SquareOperands();
    ops.push_back({"rotation", {{0, -1}, {1, 0}}});
    ops.push_back({"random 120", SpecialMatrix(Special::Random, 120, 120, 10)});
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const size_t n = op.a.size();
        RCOVec wr, wi;
        RCOMat V;
        ASSERT_TRUE(EigenVectors(op.a, static_cast<int32_t>(n), wr, wi, V));
        const Ext norm = std::max(NormInf(op.a), std::numeric_limits<Ext>::min());
        for (size_t k = 0; k < n; ++k) {
            SCOPED_TRACE(k);
            const bool complex = wi[k] != 0;
            const size_t c = complex && wi[k] < 0 ? k - 1 : k; // the pair's real-part column
            if (complex) {
                ASSERT_GT(wi[c], 0);
                EXPECT_EQ(wr[c], wr[c + 1]);
                EXPECT_EQ(wi[c], -wi[c + 1]);
            }
            const Ext sign = wi[k] < 0 ? -1 : 1; // the conjugate's vector is the conjugate
            Ext res = 0, len = 0, big = -1, bigIm = 0;
            for (size_t i = 0; i < n; ++i) {
                Ext sr = 0, si = 0;
                for (size_t j = 0; j < n; ++j) {
                    sr += op.a[i][j] * V[j][c];
                    if (complex) si += op.a[i][j] * sign * V[j][c + 1];
                }
                const Ext vr = V[i][c], vi = complex ? sign * V[i][c + 1] : 0;
                sr -= wr[k] * vr - wi[k] * vi;
                si -= wr[k] * vi + wi[k] * vr;
                res += sr * sr + si * si;
                const Ext m2 = vr * vr + vi * vi;
                len += m2;
                if (m2 > big) {
                    big = m2;
                    bigIm = vi;
                    if (vr <= 0) big = -2; // flagged: the largest component is not positive
                }
            }
            EXPECT_LE(Units(std::sqrt(res), n, norm), 10);
            EXPECT_NEAR(static_cast<double>(len), 1.0, 1e-17);
            EXPECT_GE(big, 0);
            EXPECT_EQ(bigIm, 0);
        }
    }
}

// Values that are known exactly: a diagonal matrix keeps its values and the unit vectors; the
// Jordan block's single eigenvector is e1; a rotation by 90 degrees has +-i with (1, -i)/sqrt 2.
TEST(EigenVectors, KnownPairs) {
    RCOVec wr, wi;
    RCOMat V;
    ASSERT_TRUE(EigenVectors({{3, 0}, {0, -5}}, 2, wr, wi, V));
    EXPECT_EQ(wr, (RCOVec{3, -5}));
    EXPECT_EQ(wi, (RCOVec{0, 0}));
    EXPECT_EQ(V, Identity(2));

    ASSERT_TRUE(EigenVectors({{2, 1}, {0, 2}}, 2, wr, wi, V));
    EXPECT_EQ(wr, (RCOVec{2, 2}));
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(V[0][k], 1);
        EXPECT_LE(std::fabs(V[1][k]), 4 * kEps64);
    }

    ASSERT_TRUE(EigenVectors({{0, -1}, {1, 0}}, 2, wr, wi, V));
    EXPECT_EQ(wr, (RCOVec{0, 0}));
    EXPECT_EQ(wi, (RCOVec{1, -1}));
    const Ext h = std::sqrt(0.5L);
    EXPECT_LE(MaxAbsDiff(V, {{h, 0}, {0, -h}}), 2 * kEps64);

    // Powers of two far outside the double range scale exactly and come back.
    ASSERT_TRUE(EigenVectors({{0x1p-9000L, 0}, {0, -0x1p-9001L}}, 2, wr, wi, V));
    EXPECT_EQ(wr, (RCOVec{0x1p-9000L, -0x1p-9001L}));
    ASSERT_TRUE(EigenVectors({{0x1p9000L, 0}, {0, 0x1p8999L}}, 2, wr, wi, V));
    EXPECT_EQ(wr, (RCOVec{0x1p9000L, 0x1p8999L}));
}

TEST(EigenVectors, StopsAtTheIterationLimitOnNaN) {
    RCOMat A = SpecialMatrix(Special::Random, 5, 5, 11);
    A[3][1] = std::numeric_limits<Ext>::quiet_NaN();
    RCOVec wr, wi;
    RCOMat V;
    EXPECT_FALSE(EigenVectors(A, 5, wr, wi, V));
    RCOMat empty;
    EXPECT_TRUE(EigenVectors(empty, 0, wr, wi, V));
    EXPECT_TRUE(V.empty());
}

// ---- LU with partial pivoting and Cholesky ------------------------------------------------------

TEST(PluDecompose, ReproducesTheRowPermutedOperand) {
    for (const auto& op : SquareOperands()) {
        SCOPED_TRACE(op.name);
        const size_t n = op.a.size();
        RCOMat P, L, U;
        PluDecompose(op.a, static_cast<int32_t>(n), P, L, U);
        for (size_t i = 0; i < n; ++i) {
            Ext rowSum = 0;
            for (size_t j = 0; j < n; ++j) {
                rowSum += P[i][j];
                EXPECT_TRUE(P[i][j] == 0 || P[i][j] == 1);
                if (j > i) {
                    EXPECT_EQ(L[i][j], 0);
                } else if (j < i) {
                    EXPECT_EQ(U[i][j], 0);
                }
                EXPECT_LE(std::fabs(L[i][j]), 1);
            }
            EXPECT_EQ(rowSum, 1);
            EXPECT_EQ(L[i][i], 1);
        }
        const Ext norm = std::max(NormInf(op.a), std::numeric_limits<Ext>::min());
        EXPECT_LE(Units(MaxAbsDiff(Product(P, op.a), Product(L, U)), n, norm), 10);
    }
    // The pivot is the first largest magnitude; a zero column is passed over.
    RCOMat P, L, U;
    PluDecompose({{1, 2}, {-3, 4}}, 2, P, L, U);
    EXPECT_EQ(P, (RCOMat{{0, 1}, {1, 0}}));
    PluDecompose({{0, 1}, {0, 2}}, 2, P, L, U);
    EXPECT_EQ(U, (RCOMat{{0, 1}, {0, 2}}));
    EXPECT_EQ(L, Identity(2));
}

TEST(CholeskyDecompose, ResidualsAndTheFailingPivot) {
    const std::vector<Operand> ops = {
        {"spd 1", Spd(1, 20, false)},   {"spd 10", Spd(10, 21, false)},
        {"spd 50", Spd(50, 22, false)}, {"graded spd 12", Spd(12, 23, true)},
        {"hilbert 12", Hilbert(12)},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const int32_t n = static_cast<int32_t>(op.a.size());
        ASSERT_TRUE(IsSymmetric(op.a, n));
        RCOMat L;
        Ext pivot = 0;
        ASSERT_EQ(CholeskyDecompose(op.a, n, L, pivot), -1);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_GT(L[i][i], 0);
            for (int32_t j = i + 1; j < n; ++j) EXPECT_EQ(L[i][j], 0);
        }
        EXPECT_LE(Units(MaxAbsDiff(Product(L, Transposed(L)), op.a), op.a.size(), NormInf(op.a)),
                  10);
    }
    struct Failure {
        RCOMat a;
        int32_t index;
        Ext pivot;
    } failures[] = {
        {{{1, 2}, {2, 1}}, 1, -3},
        {{{0, 0}, {0, 1}}, 0, 0},
        {{{-4}}, 0, -4},
        {{{1, 1, 0}, {1, 1, 0}, {0, 0, 1}}, 1, 0}, // semi-definite
    };
    for (const auto& f : failures) {
        RCOMat L;
        Ext pivot = 1;
        EXPECT_EQ(CholeskyDecompose(f.a, static_cast<int32_t>(f.a.size()), L, pivot), f.index);
        EXPECT_EQ(pivot, f.pivot);
    }
    EXPECT_FALSE(IsSymmetric({{1, 2}, {2.0000001L, 1}}, 2));
    EXPECT_FALSE(IsSymmetric({{std::numeric_limits<Ext>::quiet_NaN()}}, 1));
}

// ---- Row echelon form
// -----------------------------------------------------------------------------

TEST(ReducedRowEchelon, SmallFixtures) {
    struct Case {
        const char* name;
        RCOMat a, r;
        int32_t pivots;
    } cases[] = {
        {"rank 2", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{1, 0, -1}, {0, 1, 2}, {0, 0, 0}}, 2},
        {"zero column first", {{0, 2, 4}, {0, 1, 1}}, {{0, 1, 0}, {0, 0, 1}}, 2},
        {"zero", {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, 0},
        {"tall", {{2}, {4}, {-8}}, {{1}, {0}, {0}}, 1},
        {"identity", {{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat R = c.a;
        EXPECT_EQ(
            ReducedRowEchelon(R, static_cast<int32_t>(R.size()), static_cast<int32_t>(R[0].size())),
            c.pivots);
        EXPECT_LE(MaxAbsDiff(R, c.r), 8 * kEps64);
    }
}

// A wide operand whose leading square block A1 is regular reduces to [I | A1^-1 A2], so that
// A1 * R reproduces A; a rank-deficient one has as many pivots as its rank.
TEST(ReducedRowEchelon, WideAndRankDeficientOperands) {
    for (int m : {3, 8, 20}) {
        SCOPED_TRACE(m);
        const RCOMat A = SpecialMatrix(Special::Random, m, m + 4, 30 + static_cast<uint64_t>(m));
        RCOMat R = A;
        ASSERT_EQ(ReducedRowEchelon(R, m, m + 4), m);
        RCOMat A1 = Filled(static_cast<size_t>(m), static_cast<size_t>(m), 0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                A1[i][j] = A[i][j];
                EXPECT_EQ(R[i][j], i == j ? 1 : 0);
            }
        EXPECT_LE(Units(MaxAbsDiff(Product(A1, R), A), static_cast<size_t>(m), NormInf(A)), 100);
    }
    RCOMat D = SpecialMatrix(Special::RankDeficient, 12, 9, 40); // rank 4
    EXPECT_EQ(ReducedRowEchelon(D, 12, 9), 4);
}

// ---- From the SVD: pseudo-inverse, null space, rank, condition ---------------------------------

TEST(PseudoInverse, SatisfiesThePenroseConditions) {
    const std::vector<Operand> ops = {
        {"random 9x9", SpecialMatrix(Special::Random, 9, 9, 50)},
        {"tall 14x6", SpecialMatrix(Special::Random, 14, 6, 51)},
        {"wide 5x11", SpecialMatrix(Special::Random, 5, 11, 52)},
        {"rank-deficient 12x10", SpecialMatrix(Special::RankDeficient, 12, 10, 53)},
        {"rank-deficient 7x13", SpecialMatrix(Special::RankDeficient, 7, 13, 54)},
        {"graded 10x10", SpecialMatrix(Special::Graded, 10, 10, 55)},
        {"hilbert 8", Hilbert(8)},
        {"rank 2", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"zero 3x2", SpecialMatrix(Special::Zero, 3, 2, 56)},
        // Far outside the double range: the decomposition works on an exactly scaled copy.
        {"huge 6x4", SpecialMatrix(Special::Huge, 6, 4, 57)},
        {"tiny 4x6", SpecialMatrix(Special::Tiny, 4, 6, 58)},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const int32_t m = static_cast<int32_t>(op.a.size());
        const int32_t n = static_cast<int32_t>(op.a[0].size());
        RCOMat X;
        ASSERT_TRUE(PseudoInverse(op.a, m, n, X));
        ASSERT_EQ(X.size(), static_cast<size_t>(n));
        ASSERT_EQ(X[0].size(), static_cast<size_t>(m));
        const size_t size = static_cast<size_t>(std::max(m, n));
        // Storing X rounds it by eps ||X||, so A X A - A is relative to ||A|| ||X|| ||A||.
        const Ext a = NormInf(op.a), x = NormInf(X);
        const RCOMat AX = Product(op.a, X), XA = Product(X, op.a);
        EXPECT_LE(Units(MaxAbsDiff(Product(AX, op.a), op.a), size, a * x * a), 100);
        EXPECT_LE(Units(MaxAbsDiff(Product(XA, X), X), size, x * a * x), 100);
        EXPECT_LE(Units(MaxAbsDiff(Transposed(AX), AX), size, a * x), 100);
        EXPECT_LE(Units(MaxAbsDiff(Transposed(XA), XA), size, a * x), 100);
    }
}

TEST(NullSpaceAndRank, BasisIsOrthonormalAndAnnihilated) {
    struct Case {
        const char* name;
        RCOMat a;
        int32_t rank;
    } cases[] = {
        {"rank 2", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2},
        {"rank-deficient 10x8", SpecialMatrix(Special::RankDeficient, 10, 8, 60), 4},
        {"wide 4x9", SpecialMatrix(Special::Random, 4, 9, 61), 4},
        {"random 6x6", SpecialMatrix(Special::Random, 6, 6, 62), 6},
        {"hilbert 12", Hilbert(12), 12},
        {"zero 2x3", SpecialMatrix(Special::Zero, 2, 3, 63), 0},
        {"one row", {{0, 3}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t m = static_cast<int32_t>(c.a.size());
        const int32_t n = static_cast<int32_t>(c.a[0].size());
        RCOMat U, Vt, N;
        RCOVec s;
        ASSERT_TRUE(SvdFactors(c.a, m, n, U, s, Vt));
        EXPECT_EQ(NumericalRank(s, m, n), c.rank);
        ASSERT_TRUE(NullSpace(c.a, m, n, N));
        ASSERT_EQ(N.size(), static_cast<size_t>(n));
        const size_t k = static_cast<size_t>(n - c.rank);
        for (const auto& row : N) ASSERT_EQ(row.size(), k);
        if (k == 0) continue;
        EXPECT_LE(MaxAbsDiff(Product(Transposed(N), N), Identity(k)), 100 * n * kEps64);
        const Ext a = std::max(NormInf(c.a), std::numeric_limits<Ext>::min());
        EXPECT_LE(Units(MaxAbs(Product(c.a, N)), static_cast<size_t>(n), a), 100);
    }
}

TEST(ConditionNumber, RatioOfExtremeSingularValues) {
    Ext cond = 0;
    ASSERT_TRUE(ConditionNumber(Identity(4), 4, cond));
    EXPECT_EQ(cond, 1);
    // diag(2, 1e-12) rotated by 45 degrees: 2e12, to a few units.
    const Ext h = std::sqrt(0.5L);
    const RCOMat Q = {{h, -h}, {h, h}};
    const RCOMat A = Product(Product(Q, RCOMat{{2, 0}, {0, 1e-12L}}), Transposed(Q));
    ASSERT_TRUE(ConditionNumber(A, 2, cond));
    EXPECT_NEAR(static_cast<double>(cond / 2e12L), 1.0, 1e-6);
    ASSERT_TRUE(ConditionNumber({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 3, cond));
    EXPECT_TRUE(std::isinf(cond));
    ASSERT_TRUE(ConditionNumber(Filled(2, 2, 0), 2, cond));
    EXPECT_TRUE(std::isinf(cond));
    // Hilbert 10 has condition 1.6025e13.
    ASSERT_TRUE(ConditionNumber(Hilbert(10), 10, cond));
    EXPECT_NEAR(static_cast<double>(cond / 1.6025e13L), 1.0, 1e-4);
}

// ---- A \ B
// ------------------------------------------------------------------------------------------

// Square regular operands are solved, tall ones in the least squares sense (residual orthogonal
// to A's columns), wide and singular ones with the minimum-norm solution (no part in A's null
// space).
TEST(SolveLeastSquares, ResidualsOrthogonalAndMinimumNorm) {
    const std::vector<Operand> ops = {
        {"random 10", SpecialMatrix(Special::Random, 10, 10, 70)},
        {"hilbert 10", Hilbert(10)},
        {"graded 12", SpecialMatrix(Special::Graded, 12, 12, 71)},
        {"tall 20x7", SpecialMatrix(Special::Random, 20, 7, 72)},
        {"wide 6x15", SpecialMatrix(Special::Random, 6, 15, 73)},
        {"rank-deficient 10x10", SpecialMatrix(Special::RankDeficient, 10, 10, 74)},
        {"rank 2", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        const int32_t m = static_cast<int32_t>(op.a.size());
        const int32_t n = static_cast<int32_t>(op.a[0].size());
        const RCOMat B = RandomMatrix(m, 3, 75);
        RCOMat X;
        ASSERT_TRUE(SolveLeastSquares(op.a, B, m, n, 3, X));
        ASSERT_EQ(X.size(), static_cast<size_t>(n));
        const size_t size = static_cast<size_t>(std::max(m, n));
        RCOMat R = Product(op.a, X);
        for (size_t i = 0; i < R.size(); ++i)
            for (size_t j = 0; j < 3; ++j) R[i][j] = B[i][j] - R[i][j];
        const Ext a = NormInf(op.a);
        const Ext scale = a * (a * NormInf(X) + NormInf(B));
        EXPECT_LE(Units(MaxAbs(Product(Transposed(op.a), R)), size, scale), 100);
        RCOMat N;
        ASSERT_TRUE(NullSpace(op.a, m, n, N));
        if (!N[0].empty()) {
            EXPECT_LE(Units(MaxAbs(Product(Transposed(N), X)), size, NormInf(X)), 100);
        }
    }
    // A regular square system is solved exactly where the arithmetic allows.
    RCOMat X;
    ASSERT_TRUE(SolveLeastSquares({{2, 0}, {0, 4}}, {{1, 2}, {1, 2}}, 2, 2, 2, X));
    EXPECT_EQ(X, (RCOMat{{0.5L, 1}, {0.25L, 0.5L}}));
}

// ---- Cancellation -------------------------------------------------------------------------------

// With the thread's cancel flag set every routine stops at its first outer step.
TEST(MoreRoutines, StopWhenCancelled) {
    const RCOMat A = SpecialMatrix(Special::Random, 6, 6, 90);
    std::atomic<bool> flag{true};
    CancelScope scope(&flag);
    RCOMat X, Y, Z;
    RCOVec s, t;
    RCoVecE perm;
    Ext value = 0;
    const struct {
        const char* name;
        std::function<void()> run;
    } routines[] = {
        {"EigenVectors", [&] { EigenVectors(A, 6, s, t, X); }},
        {"PluFactor", [&] { PluFactor(A, 6, X, perm); }},
        {"CholeskyDecompose", [&] { CholeskyDecompose(Identity(6), 6, X, value); }},
        {"ReducedRowEchelon",
         [&] {
             X = A;
             ReducedRowEchelon(X, 6, 6);
         }},
        {"PseudoInverse", [&] { PseudoInverse(A, 6, 6, X); }},
        {"NullSpace", [&] { NullSpace(A, 6, 6, X); }},
        {"ConditionNumber", [&] { ConditionNumber(A, 6, value); }},
        {"SolveLeastSquares", [&] { SolveLeastSquares(A, A, 6, 6, 6, X); }},
    };
    for (const auto& r : routines) EXPECT_THROW(r.run(), Cancelled) << r.name;
}
