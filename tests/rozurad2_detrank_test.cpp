// Determinant and rank by complete pivoting: the listed small cases, the empty matrix,
// determinants of random matrices with a known value, and ranks of random matrices built
// with exactly dependent rows or columns.
#include "Rozurad2/Parallel.h"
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

namespace {

// A plain transcription of both eliminations: at every step a separate row-major scan of the
// remaining block picks the first element of largest magnitude (compared in double for the
// rank), interchanges move the block's part of a row and of a column, and each row below the
// pivot is updated from column k+1 on. The library searches while it eliminates and shares
// rows among threads; its results must be these bits.
long double ReferenceEliminate(RCOMat& M, int rows, int cols, bool rank) {
    const int p = std::min(rows, cols);
    long double d = 1.0L;
    int sign = 1, r = 0;
    for (int k = 0; k < (rank ? p : rows - 1); ++k) {
        long double best = 0;
        double bestDouble = 0;
        int pr = -1, pc = -1;
        for (int i = k; i < rows; ++i)
            for (int j = k; j < cols; ++j) {
                const long double v = std::fabs(M[i][j]);
                if (rank ? static_cast<double>(v) > bestDouble : v > best) {
                    best = v;
                    bestDouble = static_cast<double>(v);
                    pr = i;
                    pc = j;
                }
            }
        if (pr < 0) {
            if (!rank) return 0;
            break;
        }
        if (rank) {
            ++r;
            if (k == p - 1) break;
        }
        if (pr != k) {
            for (int j = k; j < cols; ++j) std::swap(M[k][j], M[pr][j]);
            sign = -sign;
        }
        if (pc != k) {
            for (int i = k; i < rows; ++i) std::swap(M[i][k], M[i][pc]);
            sign = -sign;
        }
        const long double piv = M[k][k];
        d = d * piv;
        for (int i = k + 1; i < rows; ++i) {
            long double f = M[i][k] / piv;
            if (rank) f = static_cast<long double>(static_cast<double>(f));
            for (int j = k + 1; j < cols; ++j) M[i][j] = M[i][j] - f * M[k][j];
        }
    }
    if (rank) return r;
    return (static_cast<long double>(sign) * d) * M[rows - 1][cols - 1];
}

} // namespace

// Every kind of special operand, small and large enough for the steps to be shared among
// threads: the result and every element left in M match the transcription, with one thread
// and with all.
TEST(DetRank, MatchesPlainEliminationOnOneAndManyThreads) {
    struct Shape {
        int rows, cols;
    };
    const Shape shapes[] = {{1, 1}, {6, 6}, {30, 30}, {97, 97}, {120, 120}, {90, 130}, {130, 90}};
    uint64_t seed = 600;
    struct Operand {
        std::string name;
        RCOMat m;
    };
    std::vector<Operand> operands;
    for (const Shape& sh : shapes) {
        const std::string shape = std::to_string(sh.rows) + " x " + std::to_string(sh.cols);
        for (const testsupport::Special kind : testsupport::kSpecialKinds)
            operands.push_back({shape + " " + testsupport::Name(kind),
                                testsupport::SpecialMatrix(kind, sh.rows, sh.cols, ++seed)});
        // Exact zero pivots after an odd and after an even number of steps.
        for (const int rank : {std::min(sh.rows, sh.cols) / 2, std::min(sh.rows, sh.cols) / 2 + 1})
            if (rank < std::min(sh.rows, sh.cols))
                operands.push_back({shape + " rank " + std::to_string(rank),
                                    testsupport::DependentRows(sh.rows, sh.cols, rank, ++seed)});
    }
    for (const Operand& op : operands) {
        const RCOMat& m0 = op.m;
        const Shape sh{static_cast<int>(m0.size()), static_cast<int>(m0[0].size())};
        SCOPED_TRACE(op.name);
        for (const bool rank : {false, true}) {
            if (!rank && sh.rows != sh.cols) continue;
            RCOMat want = m0;
            const long double expected = ReferenceEliminate(want, sh.rows, sh.cols, rank);
            for (const int threads : {1, 0}) {
                SCOPED_TRACE(std::string(rank ? "rank" : "det") +
                             (threads == 1 ? ", one thread" : ", all threads"));
                SetThreadLimit(threads);
                RCOMat m = m0;
                const long double got =
                    rank ? MatRank(m, sh.rows, sh.cols) : Determinant(m, sh.rows, sh.cols);
                EXPECT_TRUE(testsupport::SameBits(got, expected))
                    << testsupport::Show(got) << " vs " << testsupport::Show(expected);
                EXPECT_TRUE(testsupport::BitEqual(m, want));
            }
            SetThreadLimit(0);
        }
    }
}
