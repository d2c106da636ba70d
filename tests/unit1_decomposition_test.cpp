// Residuals of the factors the commands print, on random operands with deterministic seeds:
// A = Q*R with the printed Q (orthogonal), and A = L*D*L' for symmetric positive definite A.
#include "Unit1/Calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

using namespace Unit1;
using Rozurad2::RCOMat;

namespace {

// A pane text holding exactly the given values (21 significant digits survive the parser).
std::string PaneText(const RCOMat& A) {
    std::string t;
    char buf[48];
    for (const auto& row : A) {
        for (long double v : row) {
            std::snprintf(buf, sizeof buf, "%.21Le ", v);
            t += buf;
        }
        t += '\n';
    }
    return t;
}

RCOMat Parsed(const std::string& text) {
    TextPane p;
    p.SetText(text);
    RCOMat M;
    ReadPaneMatrix(p, M, '.', "A");
    return M;
}

RCOMat Product(const RCOMat& X, const RCOMat& Y, bool transposeX = false) {
    const size_t r = transposeX ? X[0].size() : X.size(), k = Y.size(), c = Y[0].size();
    RCOMat Z(r, Rozurad2::RCOVec(c, 0));
    for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < c; ++j)
            for (size_t m = 0; m < k; ++m) Z[i][j] += (transposeX ? X[m][i] : X[i][m]) * Y[m][j];
    return Z;
}

long double MaxAbsDiff(const RCOMat& X, const RCOMat& Y) {
    long double d = 0;
    for (size_t i = 0; i < X.size(); ++i)
        for (size_t j = 0; j < X[i].size(); ++j) d = std::max(d, std::fabs(X[i][j] - Y[i][j]));
    return d;
}

long double MaxAbs(const RCOMat& X) {
    long double d = 0;
    for (const auto& r : X)
        for (long double v : r) d = std::max(d, std::fabs(v));
    return d;
}

const long double kEps53 = std::ldexp(1.0L, -53);

// Runs a command on A written into the A pane; A becomes the values the command read.
Calculator RunOn(const char* title, RCOMat& A) {
    Calculator c;
    c.ws.A.SetText(PaneText(A));
    c.Run(*FindCommand(title));
    A = Parsed(c.ws.A.Text());
    return c;
}

} // namespace

TEST(DecompositionResiduals, PrintedQTimesRReproducesA) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rows = 1; rows <= 40; rows += 3) {
        for (int cols : {1, rows / 2 + 1, rows}) {
            if (cols > rows) continue;
            for (int scale : {0, 30, -30}) {
                RCOMat A(rows, Rozurad2::RCOVec(cols));
                for (auto& row : A)
                    for (auto& v : row) v = std::ldexp(static_cast<long double>(u(rng)), scale);
                const Calculator c = RunOn("QR(A)", A);
                const RCOMat& Q = c.reg.Second;
                const RCOMat& R = c.reg.Third;
                const long double n = rows;
                EXPECT_LE(MaxAbsDiff(Product(Q, R), A) / (n * kEps53 * MaxAbs(A)), 30)
                    << rows << "x" << cols << " scale 2^" << scale;
                RCOMat I(rows, Rozurad2::RCOVec(rows, 0));
                for (int i = 0; i < rows; ++i) I[i][i] = 1;
                EXPECT_LE(MaxAbsDiff(Product(Q, Q, true), I) / (n * kEps53), 30)
                    << rows << "x" << cols;
            }
        }
    }
}

// The LDL' loop keeps its pivots and work values in doubles, so its residual is judged at
// double precision.
TEST(DecompositionResiduals, LdlOfSymmetricPositiveDefinite) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 40; n += 3) {
        for (int scale : {0, 40}) {
            RCOMat B(n, Rozurad2::RCOVec(n));
            for (auto& row : B)
                for (auto& v : row) v = u(rng);
            RCOMat A = Product(B, B, true); // B'B + n I is positive definite
            for (int i = 0; i < n; ++i) A[i][i] += n;
            for (auto& row : A)
                for (auto& v : row) v = std::ldexp(v, scale);
            const Calculator c = RunOn("Chol(A)", A);
            const RCOMat& L = c.reg.Second;
            const RCOMat& D = c.reg.Third;
            RCOMat LD = Product(L, D);
            RCOMat Lt(n, Rozurad2::RCOVec(n));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) Lt[i][j] = L[j][i];
            EXPECT_LE(MaxAbsDiff(Product(LD, Lt), A) / (n * kEps53 * MaxAbs(A)), 30)
                << n << " scale 2^" << scale;
        }
    }
}
