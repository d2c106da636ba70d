// Householder QR: R in place, Q with Q*A = R, the sign rule and the skipped zero column.
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Rozurad2;
using testsupport::Bits;
using testsupport::kEps53;
using testsupport::Near;
using testsupport::Rng;
using testsupport::Show;

namespace {

RCOMat Garbage(int n) {
    return RCOMat(n, RCOVec(n, -9));
}

// Entries below the diagonal of R are written as +0, not computed.
::testing::AssertionResult ExactZerosBelowDiagonal(const RCOMat& r, int cols) {
    for (size_t i = 0; i < r.size(); ++i)
        for (int j = 0; j < cols && j < static_cast<int>(i); ++j)
            if (Bits(r[i][j]) != Bits(0.0L))
                return ::testing::AssertionFailure()
                       << "R(" << i << "," << j << ") is " << Show(r[i][j]);
    return ::testing::AssertionSuccess();
}

} // namespace

// Small factorizations with known results. The working scalars are doubles, so values that
// are not exact binary fractions are checked to a few units of 2^-53.
TEST(QrDecompose, KnownFactors) {
    const long double t = 1.0L / 3, tol = 1e-15L;
    struct Case {
        const char* name;
        RCOMat a, q, r; // q empty: checked through Q*A = R only
        long double tol;
    } cases[] = {
        {"1x1", {{-2.5L}}, {{1}}, {{-2.5L}}, 0},
        // Positive pivot: R[0][0] = -norm.
        {"(3,4)", {{3}, {4}}, {{-0.6L, -0.8L}, {-0.8L, 0.6L}}, {{-5}, {0}}, tol},
        // Negative pivot: R[0][0] = +norm.
        {"(-3,4)", {{-3}, {4}}, {{-0.6L, 0.8L}, {0.8L, 0.6L}}, {{5}, {0}}, tol},
        // A zero pivot counts as positive; every value here is exact.
        {"(0,3)", {{0}, {3}}, {{0, -1}, {-1, 0}}, {{-3}, {0}}, 0},
        {"(1,2,2), one step",
         {{1}, {2}, {2}},
         {{-t, -2 * t, -2 * t}, {-2 * t, 2 * t, -t}, {-2 * t, -t, 2 * t}},
         {{-3}, {0}, {0}},
         tol},
        // Zero first column: the only step is skipped, nothing changes.
        {"skipped step", {{0, 1}, {0, 2}}, {{1, 0}, {0, 1}}, {{0, 1}, {0, 2}}, 0},
        // The last diagonal element is reflected by no step and comes out positive; Q is
        // not symmetric.
        {"3x3",
         {{2, 0, 0}, {1, 1, 0}, {2, 2, 3}},
         {{-2 * t, -t, -2 * t},
          {0.74535599249992989880L, -0.29814239699997195952L, -0.59628479399994391904L},
          {0, -0.89442719099991587856L, 0.44721359549995793928L}},
         {{-3, -5 * t, -2},
          {0, -1.4907119849998597976L, -1.7888543819998317571L},
          {0, 0, 1.3416407864998738178L}},
         tol},
        // Two steps; the second meets a negative pivot and gives a positive R[1][1].
        {"3x2",
         {{1, 2}, {2, 1}, {2, 2}},
         {},
         {{-3, -8 * t}, {0, 1.3743685418725535829L}, {0, 0}},
         tol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = static_cast<int>(c.a.size()), cols = static_cast<int>(c.a[0].size());
        RCOMat r = c.a, q = Garbage(rows);
        QrDecompose(r, rows, cols, q);
        EXPECT_TRUE(ExactZerosBelowDiagonal(r, cols));
        EXPECT_TRUE(Near(r, c.r, c.tol));
        if (!c.q.empty()) {
            EXPECT_TRUE(Near(q, c.q, c.tol));
        }
        for (int i = 0; i < rows; ++i) // Q * A = R
            for (int j = 0; j < cols; ++j) {
                long double s = 0;
                for (int k = 0; k < rows; ++k) s += q[i][k] * c.a[k][j];
                EXPECT_NEAR(s, r[i][j], tol) << i << "," << j;
            }
    }
}

// The column scale, the sums, sigma, h and t are doubles, each running sum rounded after
// every addition. With e = 2^-60 the extended elements carry what the doubles drop:
// - [[0, 1], [1, e]]: t = 1 + e rounds to 1, so R[0][1] = 1 - t = 0 (not -e) and
//   R[1][1] = e - 1 (not -1).
// - [[e], [1]]: the scale and h round to 1 while v[0] = 1 + e stays exact, so
//   Q[0][1] = -(1 + e) and Q[1][1] = 0.
// - [[1], [1]]: sigma = -sqrt(0.5) as a double, R[0][0] = 2 * sigma = -(double)sqrt(2).
TEST(QrDecompose, WorkingScalarsAreDoubles) {
    const long double e = std::ldexp(1.0L, -60);
    struct Case {
        const char* name;
        RCOMat a, q, r; // q empty: not checked
    } cases[] = {
        {"rounded t", {{0, 1}, {1, e}}, {{0, -1}, {-1, 0}}, {{-1, 0}, {0, e - 1}}},
        {"rounded scale and h", {{e}, {1}}, {{-e, -(1 + e)}, {-1, 0}}, {{-1}, {0}}},
        {"rounded sigma", {{1}, {1}}, {}, {{-static_cast<long double>(std::sqrt(2.0))}, {0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = static_cast<int>(c.a.size()), cols = static_cast<int>(c.a[0].size());
        RCOMat r = c.a, q = Garbage(rows);
        QrDecompose(r, rows, cols, q);
        EXPECT_TRUE(Near(r, c.r, 0));
        if (!c.q.empty()) {
            EXPECT_TRUE(Near(q, c.q, 0));
        }
    }
}

// p = min(rows - 1, cols) steps. Each row is one element longer than cols, holding a NaN
// that would spread into R or Q if a column past the last were read, and must stay put.
TEST(QrDecompose, StepsStopAtTheLastColumn) {
    const long double nan = std::nanl("");
    RCOMat a{{1, 2, nan}, {2, 1, nan}, {2, 2, nan}, {4, 0, nan}};
    const RCOMat input = a;
    RCOMat q = Garbage(4);
    QrDecompose(a, 4, 2, q);
    EXPECT_TRUE(ExactZerosBelowDiagonal(a, 2));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isnan(a[i][2]));
        for (int j = 0; j < 4; ++j) EXPECT_FALSE(std::isnan(q[i][j]));
        for (int j = 0; j < 2; ++j) { // Q * A = R on the real columns
            long double s = 0;
            for (int k = 0; k < 4; ++k) s += q[i][k] * input[k][j];
            EXPECT_NEAR(s, a[i][j], 1e-15L) << i << "," << j;
        }
    }
    EXPECT_NEAR(a[0][0], -5, 1e-15L);
}

// No step runs for a single row, for rows without columns and for no rows at all: Q is the
// identity of order rows (every element overwritten) and the operand is unchanged.
TEST(QrDecompose, NoStepGivesIdentity) {
    struct Case {
        const char* name;
        RCOMat a;
        int rows, cols;
    } cases[] = {
        {"1x3", {{3, -4, 5}}, 1, 3}, // callers refuse it; still no step
        {"3x0", {{}, {}, {}}, 3, 0},
        {"0x0", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat a = c.a, q = Garbage(c.rows), eye(c.rows, RCOVec(c.rows, 0));
        for (int i = 0; i < c.rows; ++i) eye[i][i] = 1;
        QrDecompose(a, c.rows, c.cols, q);
        EXPECT_TRUE(Near(q, eye, 0));
        EXPECT_TRUE(Near(a, c.a, 0));
    }
    // A zero column in a later step is skipped too: column 1 is zero below row 0.
    RCOMat a{{1, 1}, {0, 0}, {0, 0}}, q = Garbage(3);
    QrDecompose(a, 3, 2, q);
    EXPECT_TRUE(Near(a, {{-1, -1}, {0, 0}, {0, 0}}, 0));
    EXPECT_TRUE(Near(q, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0));
}

// ||Q'*R - A||_F / (n eps ||A||_F) and ||Q*Q' - I||_F / (n eps) with eps = 2^-53 and
// n = rows, on random matrices up to 40 x 40.
TEST(QrDecompose, ResidualsAreAFewUnitsOfRounding) {
    const long double eps = kEps53;
    Rng rng(77);
    for (int trial = 0; trial < 60; ++trial) {
        int rows = rng.Int(1, 40), cols = rng.Int(1, 40);
        if (cols > rows) std::swap(rows, cols);
        if (trial == 0) rows = cols = 40;
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
        RCOMat a(rows, RCOVec(cols));
        for (auto& row : a)
            for (auto& v : row) v = rng.Uniform() / 3;
        RCOMat r = a, q = Garbage(rows);
        QrDecompose(r, rows, cols, q);
        EXPECT_TRUE(ExactZerosBelowDiagonal(r, cols));

        long double err = 0, norm = 0, orth = 0;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                long double s = 0;
                for (int k = 0; k < rows; ++k) s += q[k][i] * r[k][j];
                err += (s - a[i][j]) * (s - a[i][j]);
                norm += a[i][j] * a[i][j];
            }
            for (int j = 0; j < rows; ++j) {
                long double s = i == j ? -1 : 0;
                for (int k = 0; k < rows; ++k) s += q[i][k] * q[j][k];
                orth += s * s;
            }
        }
        EXPECT_LE(std::sqrt(err) / (rows * eps * std::sqrt(norm)), 30);
        EXPECT_LE(std::sqrt(orth) / (rows * eps), 30);
    }
}

namespace {

// A plain transcription of the factorization: one reflection at a time, first over the
// columns of A to the right of the step, then over Q, each as a pass of double sums
// t[j] = sum_i v[i] * M[i][j] (rounded after every addition) and a pass of updates.
void ReferenceQr(RCOMat& A, int rows, int cols, RCOMat& Q) {
    Q.assign(rows, RCOVec(rows, 0.0L));
    for (int i = 0; i < rows; ++i) Q[i][i] = 1.0L;
    const int steps = std::min(rows - 1, cols);
    auto reflect = [&](int k, double h, RCOMat& M, int first, int last) {
        for (int j = first; j < last; ++j) {
            double t = 0.0;
            for (int i = k; i < rows; ++i) t = static_cast<double>(t + A[i][k] * M[i][j]);
            t = static_cast<double>(static_cast<long double>(t) / h);
            for (int i = k; i < rows; ++i) M[i][j] = M[i][j] - A[i][k] * t;
        }
    };
    for (int k = 0; k < steps; ++k) {
        double scale = 0.0;
        for (int i = k; i < rows; ++i) scale = static_cast<double>(scale + std::fabs(A[i][k]));
        if (scale == 0.0) continue;
        double s = 0.0;
        for (int i = k; i < rows; ++i) {
            A[i][k] = A[i][k] / scale;
            s = static_cast<double>(s + A[i][k] * A[i][k]);
        }
        const long double root = std::sqrt(static_cast<long double>(s));
        const double sigma = static_cast<double>(A[k][k] >= 0 ? -root : root);
        A[k][k] = A[k][k] - sigma;
        const double h = static_cast<double>(-sigma * A[k][k]);
        reflect(k, h, A, k + 1, cols);
        reflect(k, h, Q, 0, rows);
        A[k][k] = sigma * static_cast<long double>(scale);
        for (int i = k + 1; i < rows; ++i) A[i][k] = 0.0L;
    }
}

} // namespace

// R and Q bit for bit against the transcription, on every kind of special operand, square,
// tall and wide, with even and odd step counts, and with zero columns that skip a step at
// either place of a pair of steps.
TEST(QrDecompose, MatchesPlainTranscription) {
    uint64_t seed = 4100;
    std::vector<std::pair<std::string, RCOMat>> operands;
    for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{
             {1, 1}, {2, 2}, {3, 3}, {6, 6}, {9, 4}, {30, 17}, {4, 9}, {41, 41}, {64, 63}}) {
        const std::string shape = std::to_string(rows) + "x" + std::to_string(cols) + " ";
        for (const testsupport::Special kind : testsupport::kSpecialKinds)
            operands.emplace_back(shape + testsupport::Name(kind),
                                  testsupport::SpecialMatrix(kind, rows, cols, ++seed));
        for (const int zero : {0, 1, 2, 5}) {
            if (zero >= cols) continue;
            RCOMat a = testsupport::SpecialMatrix(testsupport::Special::Random, rows, cols, ++seed);
            for (auto& row : a) row[zero] = 0.0L;
            operands.emplace_back(shape + "zero column " + std::to_string(zero), a);
        }
    }
    for (const auto& [name, a] : operands) {
        SCOPED_TRACE(name);
        const int rows = static_cast<int>(a.size()), cols = static_cast<int>(a[0].size());
        RCOMat wantR = a, wantQ;
        ReferenceQr(wantR, rows, cols, wantQ);
        RCOMat r = a, q = Garbage(rows);
        QrDecompose(r, rows, cols, q);
        EXPECT_TRUE(testsupport::BitEqual(r, wantR));
        EXPECT_TRUE(testsupport::BitEqual(q, wantQ));
    }
}
