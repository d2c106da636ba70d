// The routines behind the accuracy checks: the residual's rounding bound holds against a
// residual computed in 113-bit arithmetic, the inverse norm estimate stays within its factor
// of the truth, orthogonality and the Hessenberg reduction are what they claim, and the
// eigenvalue refinement reaches the 80-bit answer.
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

using namespace Rozurad2;
using testsupport::Product;
using testsupport::RandomMatrix;
using testsupport::Special;
using testsupport::SpecialMatrix;

namespace {

// ||X Y - C||_1 in quadruple precision (113-bit significand); C null is the identity.
long double QuadResidual(const RCOMat& X, const RCOMat& Y, const RCOMat* C) {
    const size_t m = X.size(), k = Y.size(), n = Y[0].size();
    __float128 best = 0;
    for (size_t j = 0; j < n; ++j) {
        __float128 col = 0;
        for (size_t i = 0; i < m; ++i) {
            __float128 s = C ? -static_cast<__float128>((*C)[i][j]) : (i == j ? -1 : 0);
            for (size_t l = 0; l < k; ++l)
                s += static_cast<__float128>(X[i][l]) * static_cast<__float128>(Y[l][j]);
            col += s < 0 ? -s : s;
        }
        if (col > best) best = col;
    }
    return static_cast<long double>(best);
}

} // namespace

TEST(CheckRoutines, ResidualRoundingBoundHolds) {
    for (Special kind : {Special::Random, Special::Graded, Special::RankDeficient}) {
        for (int n : {3, 17, 40}) {
            SCOPED_TRACE(std::string(testsupport::Name(kind)) + " n=" + std::to_string(n));
            RCOMat A = SpecialMatrix(kind, n, n, 100 + n), W = A, X;
            MatInverse(W, X);
            if (MatError != meOk) continue;
            // A X - I: the residual of an inverse, where the computed one is mostly rounding.
            const ProductResidual r = MatProductResidual(A, X, nullptr, n, n, n);
            EXPECT_LE(std::fabs(r.norm - QuadResidual(A, X, nullptr)), r.rounding);
            // X B - C with a general C.
            const RCOMat B = RandomMatrix(n, n, 7), C = Product(X, B);
            const ProductResidual q = MatProductResidual(X, B, &C, n, n, n);
            EXPECT_LE(std::fabs(q.norm - QuadResidual(X, B, &C)), q.rounding);
        }
    }
    // Exact products: the residual is exact and 0.
    const RCOMat I2 = {{1, 0}, {0, 1}}, P = {{0, 1}, {1, 0}};
    EXPECT_EQ(MatProductResidual(P, P, nullptr, 2, 2, 2).norm, 0);
    EXPECT_EQ(MatProductResidual(P, I2, &P, 2, 2, 2).norm, 0);
}

TEST(CheckRoutines, InverseNormEstimateWithinAFactorOfThree) {
    for (Special kind : {Special::Random, Special::Graded, Special::Sparse}) {
        for (int n : {1, 4, 12, 30}) {
            SCOPED_TRACE(std::string(testsupport::Name(kind)) + " n=" + std::to_string(n));
            RCOMat A = SpecialMatrix(kind, n, n, 200 + n), W = A, X, F = A;
            MatInverse(W, X);
            RCoVecE piv;
            if (MatError != meOk) {
                EXPECT_FALSE(PartialPivotFactor(F, n, piv));
                continue;
            }
            ASSERT_TRUE(PartialPivotFactor(F, n, piv));
            const long double exact = MatNorm1(X, n, n);
            const long double estimate = InverseNorm1Estimate(F, n, piv);
            EXPECT_LE(estimate, exact * (1 + 1e-10L));
            EXPECT_GE(estimate, exact / 3);
        }
    }
    RCOMat singular = {{1, 2}, {2, 4}};
    RCoVecE piv;
    EXPECT_FALSE(PartialPivotFactor(singular, 2, piv));
}

TEST(CheckRoutines, Orthogonality) {
    const RCOMat perm = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(GramResidual(perm, 3, 3), 0);
    const long double e = 0x1p-20L;
    const RCOMat sheared = {{1, e}, {0, 1}}; // Q'Q - I = [[0, e], [e, e^2]]
    EXPECT_EQ(GramResidual(sheared, 2, 2), e + e * e);
    // A tall matrix with orthonormal columns.
    const RCOMat tall = {{0.6L, 0}, {0.8L, 0}, {0, 1}};
    EXPECT_LE(GramResidual(tall, 3, 2), 4 * CheckUnitRoundoff);
}

TEST(CheckRoutines, HessenbergReductionKeepsTraceAndNorm) {
    for (int n : {1, 2, 5, 20}) {
        const RCOMat A = RandomMatrix(n, n, 300 + n);
        RCOMat H = A;
        HessenbergReduce(H, n);
        long double traceA = 0, traceH = 0, frobA = 0, frobH = 0;
        for (int i = 0; i < n; ++i) {
            traceA += A[i][i];
            traceH += H[i][i];
            for (int j = 0; j < n; ++j) {
                frobA += A[i][j] * A[i][j];
                frobH += H[i][j] * H[i][j];
                if (i > j + 1) {
                    EXPECT_EQ(H[i][j], 0) << i << "," << j;
                }
            }
        }
        EXPECT_NEAR(static_cast<double>(traceH), static_cast<double>(traceA), 1e-15 * n);
        EXPECT_NEAR(static_cast<double>(frobH), static_cast<double>(frobA), 1e-15 * n * frobA);
    }
}

TEST(CheckRoutines, RefinementReachesTheEigenvalue) {
    // Upper triangular: the eigenvalues are the diagonal; Hessenberg already.
    const RCOMat T = {{2, 1, 3, 0.5L}, {0, -1, 4, 2}, {0, 0, 5, 1}, {0, 0, 0, 0.25L}};
    for (long double lambda : {2.0L, -1.0L, 5.0L, 0.25L}) {
        const EigenRefinement r = RefineEigenvalue(T, 4, lambda + 1e-9L, 0, 8);
        EXPECT_LE(std::fabs(r.re - lambda), 16 * CheckUnitRoundoff * 8) << lambda;
        EXPECT_EQ(r.im, 0);
        EXPECT_GE(r.condition, 1 - 1e-12L);
        EXPECT_LT(r.condition, 100);
    }
    // A rotation block: +-i, refined in complex arithmetic; a normal matrix has condition 1.
    const RCOMat R = {{0, -1}, {1, 0}};
    const EigenRefinement r = RefineEigenvalue(R, 2, 1e-9L, 1 + 1e-9L, 1);
    EXPECT_LE(std::abs(std::complex<long double>(r.re, r.im - 1)), 8 * CheckUnitRoundoff);
    EXPECT_NEAR(static_cast<double>(r.condition), 1, 1e-12);
    // A Jordan block: the condition is huge.
    const RCOMat J = {{3, 1}, {0, 3}};
    EXPECT_GT(RefineEigenvalue(J, 2, 3 + 1e-9L, 0, 4).condition, 1e6L);
}

// The residual's rows and the eigenvalue refinements are shared between threads: on any
// number of threads they must give the bits of one thread working in order.
TEST(CheckRoutines, ThreadsChangeNoBit) {
    using testsupport::SameBits;
    // The residual's norms as one pass over the rows forms them.
    auto plainResidual = [](const RCOMat& X, const RCOMat& Y, const RCOMat& C, const RCOVec& w) {
        const size_t m = X.size(), k = Y.size(), n = Y[0].size();
        RCOVec row(n), colSum(n, 0.0L), weighted(n, 0.0L);
        for (size_t i = 0; i < m; ++i) {
            for (size_t j = 0; j < n; ++j) row[j] = -C[i][j];
            for (size_t l = 0; l < k; ++l) {
                if (X[i][l] == 0) continue;
                for (size_t j = 0; j < n; ++j) row[j] += X[i][l] * Y[l][j];
            }
            for (size_t j = 0; j < n; ++j) {
                colSum[j] += std::fabs(row[j]);
                weighted[j] += w[i] * std::fabs(row[j]);
            }
        }
        long double norm = 0, wnorm = 0;
        for (size_t j = 0; j < n; ++j) {
            if (!(colSum[j] <= norm)) norm = colSum[j];
            if (!(weighted[j] <= wnorm)) wnorm = weighted[j];
        }
        return std::pair<long double, long double>(norm, wnorm);
    };
    for (Special kind : testsupport::kSpecialKinds) {
        const int m = 37, k = 29, n = 23;
        const RCOMat X = SpecialMatrix(kind, m, k, 900), Y = RandomMatrix(k, n, 901);
        const RCOMat C = RandomMatrix(m, n, 902);
        const RCOVec w(static_cast<size_t>(m), 0.5L);
        const auto want = plainResidual(X, Y, C, w);
        for (int threads : {1, 3, 0}) {
            SetThreadLimit(threads);
            const ProductResidual r = MatProductResidual(X, Y, &C, m, k, n, &w);
            EXPECT_TRUE(SameBits(r.norm, want.first)) << testsupport::Name(kind) << threads;
            EXPECT_TRUE(SameBits(r.weighted, want.second)) << testsupport::Name(kind) << threads;
        }
    }
    // The reduction splits its columns and rows between threads from 64 on.
    for (Special kind : {Special::Random, Special::Graded, Special::RankDeficient}) {
        const RCOMat A = SpecialMatrix(kind, 90, 90, 904);
        SetThreadLimit(1);
        RCOMat one = A;
        HessenbergReduce(one, 90);
        for (int threads : {3, 0}) {
            SetThreadLimit(threads);
            RCOMat many = A;
            HessenbergReduce(many, 90);
            EXPECT_TRUE(testsupport::BitEqual(many, one)) << testsupport::Name(kind) << threads;
        }
    }
    const int n = 40; // large enough for the refinements to share threads
    RCOMat H = RandomMatrix(n, n, 903);
    HessenbergReduce(H, n);
    const long double normH = MatNorm1(H, n, n);
    // Real and complex starts near no eigenvalue in particular: the iteration goes wherever
    // it goes, but the same way on every thread.
    std::vector<long double> re, im;
    for (int k = 0; k < 12; ++k) {
        re.push_back(0.1L * k - 0.5L);
        im.push_back(k % 3 == 0 ? 0.0L : 0.05L * k);
    }
    for (int threads : {1, 3, 0}) {
        SetThreadLimit(threads);
        const std::vector<EigenRefinement> all = RefineEigenvalues(H, n, re, im, normH);
        ASSERT_EQ(all.size(), re.size());
        for (size_t k = 0; k < re.size(); ++k) {
            const EigenRefinement one = RefineEigenvalue(H, n, re[k], im[k], normH);
            EXPECT_TRUE(SameBits(all[k].re, one.re) && SameBits(all[k].im, one.im) &&
                        SameBits(all[k].condition, one.condition) &&
                        SameBits(all[k].residual, one.residual))
                << k << " on " << threads;
        }
    }
    SetThreadLimit(0);
}
