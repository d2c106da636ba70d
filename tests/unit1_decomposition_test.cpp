// Residuals of the factors the commands print, on random operands with deterministic seeds:
// A = Q*R with the printed Q (orthogonal), and A = L*D*L' for symmetric positive definite A.
#include "Unit1/Calculator.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace Unit1;
using Rozurad2::RCOMat;
using testsupport::Identity;
using testsupport::kEps53;
using testsupport::MaxAbs;
using testsupport::PaneText;
using testsupport::Product;
using testsupport::Rng;
using testsupport::Transposed;
using testsupport::Units;

namespace {

RCOMat Parsed(const std::string& text) {
    TextPane p;
    p.SetText(text);
    RCOMat M;
    ReadPaneMatrix(p, M, '.', "A");
    return M;
}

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
    Rng rng(2024);
    for (int rows = 1; rows <= 40; rows += 3) {
        for (int cols : {1, rows / 2 + 1, rows}) {
            if (cols > rows) continue;
            for (int scale : {0, 30, -30}) {
                RCOMat A = testsupport::RandomMatrix(rows, cols, rng);
                for (auto& row : A)
                    for (auto& v : row) v = std::ldexp(v, scale);
                const Calculator c = RunOn("QR(A)", A);
                const RCOMat& Q = c.reg.Second;
                const RCOMat& R = c.reg.Third;
                const long double n = rows;
                EXPECT_LE(Units(Product(Q, R), A, n * MaxAbs(A), kEps53), 30)
                    << rows << "x" << cols << " scale 2^" << scale;
                EXPECT_LE(Units(Product(Transposed(Q), Q), Identity(rows), n, kEps53), 30)
                    << rows << "x" << cols;
            }
        }
    }
}

// The LDL' loop keeps its pivots and work values in doubles, so its residual is judged at
// double precision.
TEST(DecompositionResiduals, LdlOfSymmetricPositiveDefinite) {
    Rng rng(77);
    for (int n = 1; n <= 40; n += 3) {
        for (int scale : {0, 40}) {
            const RCOMat B = testsupport::RandomMatrix(n, n, rng);
            RCOMat A = Product(Transposed(B), B); // B'B + n I is positive definite
            for (int i = 0; i < n; ++i) A[i][i] += n;
            for (auto& row : A)
                for (auto& v : row) v = std::ldexp(v, scale);
            const Calculator c = RunOn("Chol(A)", A);
            const RCOMat& L = c.reg.Second;
            const RCOMat& D = c.reg.Third;
            EXPECT_LE(Units(Product(Product(L, D), Transposed(L)), A, n * MaxAbs(A), kEps53), 30)
                << n << " scale 2^" << scale;
        }
    }
}
