#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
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

// ---- Bit-for-bit against a plain transcription ----------------------------------------------

namespace {

using Ext = long double;

double St(Ext v) {
    return static_cast<double>(v);
}

Ext WithSignOf(Ext magnitude, double sign) {
    return sign >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// The reduction and the iteration written plainly, one loop nest each, indexing a[i][j] and
// testing for a three-row reflector inside the loops. The library splits them into phases,
// lifts the tests out of the loops and works through row pointers; every stored double, the
// eigenvalues and the matrix left behind must be these bits.
void RefReduce(matrx2& a, int32_t n) {
    for (int32_t m = 2; m < n; ++m) {
        // Largest element of column m - 1 on or below row m; the first one wins ties.
        double x = 0;
        int32_t i = m;
        for (int32_t j = m; j <= n; ++j) {
            if (std::fabs(a[j][m - 1]) > std::fabs(x)) {
                x = a[j][m - 1];
                i = j;
            }
        }
        if (i != m) {
            // Exchange rows i and m, then columns i and m, so the similarity is preserved.
            for (int32_t j = m - 1; j <= n; ++j) std::swap(a[i][j], a[m][j]);
            for (int32_t j = 1; j <= n; ++j) std::swap(a[j][i], a[j][m]);
        }
        if (x == 0) continue;
        const std::vector<double>& pivotRow = a[m];
        for (i = m + 1; i <= n; ++i) {
            double y = a[i][m - 1];
            if (y == 0) continue;
            y = St(Ext(y) / x);
            // The multiplier stays in the eliminated position; later steps never read it as
            // a matrix entry.
            std::vector<double>& row = a[i];
            row[m - 1] = y;
            for (int32_t j = m; j <= n; ++j) row[j] = St(Ext(row[j]) - Ext(y) * pivotRow[j]);
            // The inverse column operation: add y times column i to column m.
            for (int32_t j = 1; j <= n; ++j) a[j][m] = St(Ext(a[j][m]) + Ext(y) * a[j][i]);
        }
    }
}

bool RefQr(matrx2& a, int32_t n, std::vector<double>& wr, std::vector<double>& wi) {
    if (n < 1) return true;

    // Norm of the Hessenberg part, the scale for a subdiagonal element next to zero diagonals.
    double anorm = std::fabs(a[1][1]);
    for (int32_t i = 2; i <= n; ++i)
        for (int32_t j = i - 1; j <= n; ++j) anorm = St(Ext(anorm) + std::fabs(a[i][j]));

    int32_t nn = n;
    double t = 0; // sum of the exceptional shifts, added back to every eigenvalue found
    double p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, z = 0;
    while (nn >= 1) {
        int32_t its = 0;
        for (;;) {
            // Find the lowest l such that a(l, l-1) is negligible against its diagonal
            // neighbours; the test is done on the unrounded extended sum.
            int32_t l;
            for (l = nn; l >= 2; --l) {
                s = St(Ext(std::fabs(a[l - 1][l - 1])) + std::fabs(a[l][l]));
                if (s == 0) s = anorm;
                if (Ext(s) + std::fabs(a[l][l - 1]) == s) break;
            }
            if (l < 2) l = 1;

            x = a[nn][nn];
            if (l == nn) {
                // One real eigenvalue has split off.
                wr[nn] = St(Ext(x) + t);
                wi[nn] = 0;
                --nn;
                break;
            }
            y = a[nn - 1][nn - 1];
            w = St(Ext(a[nn][nn - 1]) * a[nn - 1][nn]);
            if (l == nn - 1) {
                // A 2 x 2 block has split off: two real eigenvalues or a complex pair.
                p = St(0.5L * (Ext(y) - x));
                q = St(Ext(p) * p + w);
                z = St(std::sqrt(std::fabs(Ext(q))));
                x = St(Ext(x) + t);
                if (q >= 0) {
                    z = St(Ext(p) + WithSignOf(z, p));
                    wr[nn - 1] = St(Ext(x) + z);
                    wr[nn] = wr[nn - 1];
                    if (z != 0) wr[nn] = St(Ext(x) - Ext(w) / z);
                    wi[nn - 1] = 0;
                    wi[nn] = 0;
                } else {
                    wr[nn - 1] = St(Ext(x) + p);
                    wr[nn] = wr[nn - 1];
                    wi[nn - 1] = St(-Ext(z));
                    wi[nn] = z;
                }
                nn -= 2;
                break;
            }

            if (its == 30) return false;
            if (its == 10 || its == 20) {
                // Exceptional shift, to break a cycle that the standard shifts cannot.
                t = St(Ext(t) + x);
                for (int32_t i = 1; i <= nn; ++i) a[i][i] = St(Ext(a[i][i]) - x);
                s = St(Ext(std::fabs(a[nn][nn - 1])) + std::fabs(a[nn - 1][nn - 2]));
                x = St(0.75L * s);
                y = x;
                w = St(-0.4375L * (Ext(s) * s));
            }
            ++its;

            // Start the double-shift step at the lowest m above l where two consecutive
            // small subdiagonal elements make the bulge negligible.
            int32_t m;
            for (m = nn - 2; m >= l; --m) {
                z = a[m][m];
                r = St(Ext(x) - z);
                s = St(Ext(y) - z);
                p = St((Ext(r) * s - w) / a[m + 1][m] + a[m][m + 1]);
                q = St(Ext(a[m + 1][m + 1]) - z - r - s);
                r = a[m + 2][m + 1];
                s = St(Ext(std::fabs(p)) + std::fabs(q) + std::fabs(r));
                p = St(Ext(p) / s);
                q = St(Ext(q) / s);
                r = St(Ext(r) / s);
                if (m == l) break;
                const double u =
                    St(Ext(std::fabs(a[m][m - 1])) * (Ext(std::fabs(q)) + std::fabs(r)));
                const double v =
                    St(Ext(std::fabs(p)) * (Ext(std::fabs(a[m - 1][m - 1])) + std::fabs(z) +
                                            std::fabs(a[m + 1][m + 1])));
                if (Ext(u) + v == v) break;
            }

            // Clear the positions below the subdiagonal that the bulge will run through.
            for (int32_t i = m + 2; i <= nn; ++i) {
                a[i][i - 2] = 0;
                if (i != m + 2) a[i][i - 3] = 0;
            }

            // Chase the bulge from row m down to the bottom of the active block.
            for (int32_t k = m; k <= nn - 1; ++k) {
                const bool three = k != nn - 1; // the reflector spans three rows
                if (k != m) {
                    p = a[k][k - 1];
                    q = a[k + 1][k - 1];
                    r = three ? a[k + 2][k - 1] : 0;
                    x = St(Ext(std::fabs(p)) + std::fabs(q) + std::fabs(r));
                    if (x != 0) {
                        p = St(Ext(p) / x);
                        q = St(Ext(q) / x);
                        r = St(Ext(r) / x);
                    }
                }
                s = St(WithSignOf(std::sqrt(Ext(p) * p + Ext(q) * q + Ext(r) * r), p));
                if (s == 0) continue;
                if (k == m) {
                    if (l != m) a[k][k - 1] = -a[k][k - 1];
                } else {
                    a[k][k - 1] = St(-Ext(s) * x);
                }
                p = St(Ext(p) + s);
                x = St(Ext(p) / s);
                y = St(Ext(q) / s);
                z = St(Ext(r) / s);
                q = St(Ext(q) / p);
                r = St(Ext(r) / p);

                double* r0 = a[k].data();
                double* r1 = a[k + 1].data();
                double* r2 = three ? a[k + 2].data() : nullptr;
                for (int32_t j = k; j <= nn; ++j) {
                    p = St(Ext(r0[j]) + Ext(q) * r1[j]);
                    if (three) {
                        p = St(Ext(p) + Ext(r) * r2[j]);
                        r2[j] = St(Ext(r2[j]) - Ext(p) * z);
                    }
                    r1[j] = St(Ext(r1[j]) - Ext(p) * y);
                    r0[j] = St(Ext(r0[j]) - Ext(p) * x);
                }
                const int32_t last = nn < k + 3 ? nn : k + 3;
                for (int32_t i = l; i <= last; ++i) {
                    std::vector<double>& row = a[i];
                    p = St(Ext(x) * row[k] + Ext(y) * row[k + 1]);
                    if (three) {
                        p = St(Ext(p) + Ext(z) * row[k + 2]);
                        row[k + 2] = St(Ext(row[k + 2]) - Ext(p) * r);
                    }
                    row[k + 1] = St(Ext(row[k + 1]) - Ext(p) * q);
                    row[k] = St(Ext(row[k]) - p);
                }
            }
        }
    }
    return true;
}

} // namespace

TEST(EigenvaluesTest, MatchesPlainTranscriptionBitForBit) {
    uint64_t seed = 300;
    // From 300 rows on the reduction gathers its eliminations into groups.
    for (const int n : {1, 2, 3, 6, 17, 40, 90, 300})
        for (const testsupport::Special kind : testsupport::kSpecialKinds) {
            if (kind == testsupport::Special::Tiny || kind == testsupport::Special::Huge ||
                kind == testsupport::Special::InfNaN)
                continue; // not doubles; the double-range cases follow
            if (n == 300 && kind != testsupport::Special::Random &&
                kind != testsupport::Special::Sparse && kind != testsupport::Special::Graded)
                continue;
            SCOPED_TRACE(std::to_string(n) + " " + testsupport::Name(kind));
            const RCOMat m = testsupport::SpecialMatrix(kind, n, n, ++seed);
            Dense A(n, std::vector<double>(n));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) A[i][j] = static_cast<double>(m[i][j]);
            if (kind == testsupport::Special::Random && n > 2) // tiny and huge doubles
                for (int i = 0; i < n; ++i) A[i][(i + 1) % n] *= (i % 2 ? 1e-300 : 1e300);
            matrx2 got = ToStorage(A), want = ToStorage(A);
            std::vector<double> wr(n + 1, kSentinel), wi(n + 1, kSentinel), rr = wr, ri = wi;
            BalanceMatrix(got, n);
            BalanceMatrix(want, n);
            ReduceToHessenberg(got, n);
            RefReduce(want, n);
            ASSERT_EQ(got, want) << "after the reduction";
            const bool ok = HessenbergQrEigenvalues(got, n, wr, wi);
            EXPECT_EQ(ok, RefQr(want, n, rr, ri));
            auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
                return x.size() == y.size() &&
                       std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
            };
            EXPECT_TRUE(same(wr, rr) && same(wi, ri));
            for (int i = 0; i <= n; ++i) EXPECT_TRUE(same(got[i], want[i])) << "row " << i;
        }
}
