#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

using namespace Rozurad2;

namespace {

using Dense = std::vector<std::vector<double>>; // 0-based, row by row
using Cx = std::complex<long double>;

// Placed in row 0, column 0 and element 0 of every operand. It is huge, so a routine that
// read it would spoil its results, and a routine that wrote there is caught afterwards.
constexpr double kSentinel = 1.0e300;

struct Eigenvalues {
    bool ok = false;
    std::vector<double> re, im; // positions 1..n
};

matrx2 ToStorage(const Dense& A) {
    const size_t n = A.size();
    matrx2 a(n + 1, std::vector<double>(n + 1, kSentinel));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) a[i + 1][j + 1] = A[i][j];
    return a;
}

void ExpectBorderUntouched(const matrx2& a) {
    for (size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[0][k], kSentinel) << "row 0, column " << k;
        ASSERT_EQ(a[k][0], kSentinel) << "column 0, row " << k;
    }
}

// The calculator's sequence: balance, reduce, iterate.
Eigenvalues Solve(const Dense& A) {
    const int32_t n = static_cast<int32_t>(A.size());
    matrx2 a = ToStorage(A);
    Eigenvalues e;
    e.re.assign(n + 1, kSentinel);
    e.im.assign(n + 1, kSentinel);
    BalanceMatrix(a, n);
    ReduceToHessenberg(a, n);
    e.ok = HessenbergQrEigenvalues(a, n, e.re, e.im);
    ExpectBorderUntouched(a);
    EXPECT_EQ(e.re[0], kSentinel);
    EXPECT_EQ(e.im[0], kSentinel);
    return e;
}

struct Case {
    const char* name;
    Dense A;
    std::vector<std::pair<double, double>> expected; // output order, position 1 first
};

TEST(EigenvaluesTest, KnownMatricesInOutputOrder) {
    const Case cases[] = {
        {"1x1", {{5}}, {{5, 0}}},
        {"empty", {}, {}},
        {"diagonal", {{2, 0}, {0, 3}}, {{2, 0}, {3, 0}}},
        {"Jordan block", {{4, 1}, {0, 4}}, {{4, 0}, {4, 0}}},
        {"real 2x2 block", {{1, 2}, {3, 4}}, {{-0.372281, 0}, {5.372281, 0}}},
        {"rotation", {{0, -1}, {1, 0}}, {{0, -1}, {0, 1}}},
        {"needs balancing", {{1, 1000}, {0.001, 1}}, {{2, 0}, {0, 0}}},
        {"3x3",
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}},
         {{16.707493, 0}, {-0.905740, 0}, {0.198247, 0}}},
        {"3x3 cyclic (exceptional shift)",
         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
         {{-0.5, -0.866025}, {-0.5, 0.866025}, {1, 0}}},
        {"tridiagonal (exceptional shift)",
         {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}},
         {{0.585786, 0}, {2, 0}, {3.414214, 0}}},
        {"4x4 cyclic",
         {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}},
         {{-1, 0}, {0, -1}, {0, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigenvalues e = Solve(c.A);
        ASSERT_TRUE(e.ok);
        ASSERT_EQ(e.re.size(), c.expected.size() + 1);
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_NEAR(e.re[k + 1], c.expected[k].first, 5e-7) << "position " << k + 1;
            EXPECT_NEAR(e.im[k + 1], c.expected[k].second, 5e-7) << "position " << k + 1;
        }
    }
}

TEST(EigenvaluesTest, EmptyOperandWritesNothing) {
    matrx2 a(1, std::vector<double>(1, kSentinel));
    std::vector<double> wr(1, kSentinel), wi(1, kSentinel);
    BalanceMatrix(a, 0);
    ReduceToHessenberg(a, 0);
    EXPECT_TRUE(HessenbergQrEigenvalues(a, 0, wr, wi));
    EXPECT_EQ(a[0][0], kSentinel);
    EXPECT_EQ(wr[0], kSentinel);
    EXPECT_EQ(wi[0], kSentinel);
}

TEST(EigenvaluesTest, IterationLimitLeavesUnfoundPositionsUnwritten) {
    // Defective multiple eigenvalues: the diagonal of the trailing block shrinks to the size
    // of the eigenvalue perturbation while its subdiagonal stays at rounding level, so the
    // subdiagonal is never negligible against it. Characteristic polynomials x^3 and
    // x^3 (x - 1); the latter first deflates its simple eigenvalue 1.
    {
        const Eigenvalues e = Solve({{0, 1, 0}, {-1, 1, -1}, {-1, 0, -1}});
        EXPECT_FALSE(e.ok);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(e.re[k], kSentinel) << "position " << k;
            EXPECT_EQ(e.im[k], kSentinel) << "position " << k;
        }
    }
    {
        const Eigenvalues e = Solve({{0, 0, -1, 1}, {0, 0, 1, -1}, {0, 0, 1, 0}, {-1, -1, -1, 0}});
        EXPECT_FALSE(e.ok);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(e.re[k], kSentinel) << "position " << k;
            EXPECT_EQ(e.im[k], kSentinel) << "position " << k;
        }
        EXPECT_NEAR(e.re[4], 1.0, 1e-12);
        EXPECT_EQ(e.im[4], 0.0);
    }
}

TEST(EigenvaluesTest, SubdiagonalNegligibleOnlyAtExtendedPrecision) {
    // 2 + 1e-17 rounds to 2 in double but not in extended precision, so the block is not
    // split and its eigenvalues 1 +- sqrt(1e-17) are resolved. Balancing would hide the case.
    matrx2 a = ToStorage({{1, 1}, {1e-17, 1}});
    std::vector<double> wr(3, kSentinel), wi(3, kSentinel);
    ReduceToHessenberg(a, 2);
    ASSERT_TRUE(HessenbergQrEigenvalues(a, 2, wr, wi));
    const double root = std::sqrt(1e-17);
    EXPECT_NEAR(wr[1], 1 + root, 1e-16);
    EXPECT_NEAR(wr[2], 1 - root, 1e-16);
    EXPECT_EQ(wi[1], 0.0);
    EXPECT_EQ(wi[2], 0.0);
}

TEST(BalanceMatrixTest, ScalesByPowersOfTwoExactly) {
    matrx2 a = ToStorage({{1, 1000}, {0.001, 1}});
    BalanceMatrix(a, 2);
    EXPECT_EQ(a[1][1], 1.0);
    EXPECT_EQ(a[1][2], 0.9765625);
    EXPECT_EQ(a[2][1], 1.024);
    EXPECT_EQ(a[2][2], 1.0);
    ExpectBorderUntouched(a);
}

TEST(ReduceToHessenbergTest, PivotsAndKeepsMultiplierBelowSubdiagonal) {
    // Column 1 pivots on row 3 (7 > 4): rows and columns 2 and 3 are exchanged, then row 3
    // is eliminated with multiplier 4/7, which stays in position (3, 1).
    matrx2 a = ToStorage({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
    ReduceToHessenberg(a, 3);
    const double expected[3][3] = {
        {1, 29.0 / 7, 2}, {7, 102.0 / 7, 8}, {4.0 / 7, 26.0 / 49, 3.0 / 7}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a[i + 1][j + 1], expected[i][j], 1e-15)
                << "(" << i + 1 << ", " << j + 1 << ")";
    ExpectBorderUntouched(a);
}

// ---- Random matrices, checked by similarity invariants ------------------------------------

// n x n uniform values in [-1, 1), each a double.
Dense RandomMatrix(int n, uint64_t seed) {
    const RCOMat M = testsupport::RandomMatrix(n, n, seed);
    Dense A(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A[i][j] = static_cast<double>(M[i][j]);
    return A;
}

long double FrobeniusNorm(const Dense& A) {
    long double s = 0;
    for (const auto& row : A)
        for (double v : row) s += (long double)v * v;
    return std::sqrt(s);
}

long double Trace(const Dense& A) {
    long double s = 0;
    for (size_t i = 0; i < A.size(); ++i) s += A[i][i];
    return s;
}

// Determinant by Gaussian elimination with partial pivoting.
long double Det(const Dense& A) {
    const size_t n = A.size();
    std::vector<std::vector<long double>> m(n, std::vector<long double>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) m[i][j] = A[i][j];
    long double det = 1;
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(m[i][k]) > std::fabs(m[p][k])) p = i;
        if (m[p][k] == 0) return 0;
        if (p != k) {
            std::swap(m[p], m[k]);
            det = -det;
        }
        det *= m[k][k];
        for (size_t i = k + 1; i < n; ++i) {
            const long double f = m[i][k] / m[k][k];
            for (size_t j = k; j < n; ++j) m[i][j] -= f * m[k][j];
        }
    }
    return det;
}

std::vector<Cx> AsComplex(const Eigenvalues& e) {
    std::vector<Cx> v;
    for (size_t k = 1; k < e.re.size(); ++k) v.emplace_back(e.re[k], e.im[k]);
    return v;
}

// Complex eigenvalues come as adjacent conjugates, the negative imaginary part first.
void ExpectConjugatePairs(const Eigenvalues& e) {
    const size_t n = e.re.size() - 1;
    for (size_t k = 1; k <= n; ++k) {
        if (e.im[k] == 0) continue;
        ASSERT_LT(e.im[k], 0) << "position " << k;
        ASSERT_LT(k, n);
        EXPECT_EQ(e.re[k + 1], e.re[k]) << "position " << k;
        EXPECT_EQ(e.im[k + 1], -e.im[k]) << "position " << k;
        ++k;
    }
}

// Sum and product of the eigenvalues against trace and determinant. The errors are expressed
// in units of n * eps * unit; the product's error is first divided by the sensitivity of the
// product to each eigenvalue, sum over k of |prod over j != k of lambda_j|.
void ExpectInvariants(const Dense& A, const Eigenvalues& e, long double unit) {
    const std::vector<Cx> lambda = AsComplex(e);
    const long double n = lambda.size();
    const long double scale = n * testsupport::kEps53 * unit;

    Cx sum = 0, prod = 1;
    for (const Cx& l : lambda) {
        sum += l;
        prod *= l;
    }
    EXPECT_LE(std::abs(sum - Cx(Trace(A))) / scale, 30.0L);

    long double sensitivity = 0;
    for (size_t k = 0; k < lambda.size(); ++k) {
        Cx others = 1;
        for (size_t j = 0; j < lambda.size(); ++j)
            if (j != k) others *= lambda[j];
        sensitivity += std::abs(others);
    }
    EXPECT_LE(std::abs(prod - Cx(Det(A))) / (scale * sensitivity), 30.0L);
}

TEST(EigenvaluesTest, RandomMatricesKeepTraceAndDeterminant) {
    for (int n : {2, 3, 4, 5, 8, 13, 21, 30, 40}) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", seed = " << seed);
            const Dense A = RandomMatrix(n, seed * 1000 + n);
            const long double norm = FrobeniusNorm(A);
            const Eigenvalues e = Solve(A);
            ASSERT_TRUE(e.ok);
            ExpectConjugatePairs(e);
            ExpectInvariants(A, e, norm);

            // The same matrix under a diagonal similarity by powers of 2 from 2^-48 to 2^48:
            // only balancing brings the error back to the scale of the original matrix.
            Dense B = A;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    B[i][j] = std::ldexp(A[i][j], ((i * 7) % 13 - (j * 7) % 13) * 4);
            const Eigenvalues eb = Solve(B);
            ASSERT_TRUE(eb.ok);
            ExpectConjugatePairs(eb);
            ExpectInvariants(B, eb, norm);
        }
    }
}

// Roots of the monic polynomial with coefficients c (c[0] leading = 1), by the simultaneous
// Weierstrass iteration followed by Newton polishing.
std::vector<Cx> PolynomialRoots(const std::vector<long double>& c) {
    const size_t n = c.size() - 1;
    auto eval = [&](Cx z) {
        Cx v = 0;
        for (long double ck : c) v = v * z + ck;
        return v;
    };
    auto deriv = [&](Cx z) {
        Cx v = 0;
        for (size_t k = 0; k < n; ++k) v = v * z + c[k] * (long double)(n - k);
        return v;
    };
    std::vector<Cx> z(n);
    for (size_t k = 0; k < n; ++k) z[k] = std::pow(Cx(0.4L, 0.9L), (long double)k);
    for (int it = 0; it < 500; ++it) {
        for (size_t k = 0; k < n; ++k) {
            Cx d = 1;
            for (size_t j = 0; j < n; ++j)
                if (j != k) d *= z[k] - z[j];
            z[k] -= eval(z[k]) / d;
        }
    }
    for (Cx& r : z)
        for (int it = 0; it < 5; ++it) {
            const Cx d = deriv(r);
            if (d != Cx(0)) r -= eval(r) / d;
        }
    return z;
}

TEST(EigenvaluesTest, SmallRandomMatricesMatchCharacteristicPolynomial) {
    for (int n : {2, 3}) {
        for (uint64_t seed = 11; seed < 19; ++seed) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", seed = " << seed);
            const Dense A = RandomMatrix(n, seed);
            // x^n - tr x^(n-1) + (sum of principal 2x2 minors) x^(n-2) - det.
            std::vector<long double> c = {1, -Trace(A)};
            long double minors = 0;
            for (int i = 0; i < n; ++i)
                for (int j = i + 1; j < n; ++j)
                    minors += (long double)A[i][i] * A[j][j] - (long double)A[i][j] * A[j][i];
            c.push_back(n == 2 ? Det(A) : minors);
            if (n == 3) c.push_back(-Det(A));
            std::vector<Cx> roots = PolynomialRoots(c);

            const Eigenvalues e = Solve(A);
            ASSERT_TRUE(e.ok);
            const long double scale = n * testsupport::kEps53 * FrobeniusNorm(A);
            for (const Cx& l : AsComplex(e)) {
                size_t best = 0;
                for (size_t k = 1; k < roots.size(); ++k)
                    if (std::abs(roots[k] - l) < std::abs(roots[best] - l)) best = k;
                EXPECT_LE(std::abs(roots[best] - l) / scale, 30.0L)
                    << "eigenvalue " << l.real() << " " << l.imag();
                roots.erase(roots.begin() + best);
            }
        }
    }
}

} // namespace
