// The accuracy checks: the claimed correct digits against exact answers (integer operands, the
// truth from exact integer arithmetic or closed forms), the check lines' place and style, the
// switch off leaving every output as it was, and the warning of the inverting commands.
#include "Unit1/Calculator.h"
#include "Unit1/Check.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using namespace Unit1;
using Rozurad2::RCOMat;
using testsupport::Filled;
using testsupport::Identity;
using testsupport::Product;
using testsupport::Rng;

namespace {

using I128 = __int128;
using IMat = std::vector<std::vector<I128>>;

// ---- Exact references -------------------------------------------------------------------------

// det by fraction-free (Bareiss) elimination; every intermediate is a minor of M.
I128 ExactDet(IMat M) {
    const size_t n = M.size();
    I128 sign = 1, prev = 1;
    for (size_t k = 0; k + 1 < n; ++k) {
        if (M[k][k] == 0) {
            size_t p = k + 1;
            while (p < n && M[p][k] == 0) ++p;
            if (p == n) return 0;
            std::swap(M[k], M[p]);
            sign = -sign;
        }
        for (size_t i = k + 1; i < n; ++i)
            for (size_t j = k + 1; j < n; ++j)
                M[i][j] = (M[i][j] * M[k][k] - M[i][k] * M[k][j]) / prev;
        prev = M[k][k];
    }
    return n == 0 ? 1 : sign * M[n - 1][n - 1];
}

// adj(M): the inverse times det, exactly.
IMat Adjugate(const IMat& M) {
    const size_t n = M.size();
    IMat adj(n, std::vector<I128>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            IMat minor;
            for (size_t r = 0; r < n; ++r) {
                if (r == i) continue;
                std::vector<I128> row;
                for (size_t c = 0; c < n; ++c)
                    if (c != j) row.push_back(M[r][c]);
                minor.push_back(row);
            }
            adj[j][i] = ((i + j) % 2 ? -1 : 1) * ExactDet(minor);
        }
    return adj;
}

IMat IProduct(const IMat& X, const IMat& Y) {
    IMat Z(X.size(), std::vector<I128>(Y[0].size(), 0));
    for (size_t i = 0; i < X.size(); ++i)
        for (size_t k = 0; k < Y.size(); ++k)
            for (size_t j = 0; j < Y[0].size(); ++j) Z[i][j] += X[i][k] * Y[k][j];
    return Z;
}

// X / d, each element rounded once to 80 bits (the quotient of two exact integers).
RCOMat Divided(const IMat& X, I128 d) {
    RCOMat out = Filled(X.size(), X[0].size(), 0);
    for (size_t i = 0; i < X.size(); ++i)
        for (size_t j = 0; j < X[i].size(); ++j)
            out[i][j] = static_cast<long double>(X[i][j]) / static_cast<long double>(d);
    return out;
}

I128 Binomial(int n, int k) {
    if (k < 0 || k > n) return 0;
    I128 b = 1;
    for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
    return b;
}

I128 Lcm1To(int m) {
    I128 l = 1;
    for (int k = 2; k <= m; ++k) {
        I128 a = l, b = k;
        while (b != 0) {
            const I128 t = a % b;
            a = b;
            b = t;
        }
        l = l / a * k;
    }
    return l;
}

// The Hilbert matrix scaled by L = lcm(1 .. 2n-1) to integers, its exact inverse
// inv(H) / L from inv(H)'s integer entries, and det(L H) = L^n c_n^4 / c_2n with
// c_m = 1! 2! ... (m-1)!, evaluated in 80 bits (about 3n roundings).
struct Hilbert {
    IMat A;
    RCOMat inverse;
    long double det;
};
Hilbert ScaledHilbert(int n) {
    Hilbert h;
    const I128 L = Lcm1To(2 * n - 1);
    h.A.assign(n, std::vector<I128>(n));
    IMat inv(n, std::vector<I128>(n));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            h.A[i - 1][j - 1] = L / (i + j - 1);
            const I128 c = Binomial(i + j - 2, i - 1);
            inv[i - 1][j - 1] = ((i + j) % 2 ? -1 : 1) * (i + j - 1) * Binomial(n + i - 1, n - j) *
                                Binomial(n + j - 1, n - i) * c * c;
        }
    h.inverse = Divided(inv, L);
    // log det H = 4 log c_n - log c_2n, with log c_m = sum_{k<m} lgamma(k+1).
    long double logDet = n * std::log(static_cast<long double>(L));
    for (int k = 1; k < n; ++k) logDet += 4 * std::lgamma(static_cast<long double>(k + 1));
    for (int k = 1; k < 2 * n; ++k) logDet -= std::lgamma(static_cast<long double>(k + 1));
    h.det = std::exp(logDet);
    return h;
}

// ---- Running a command with the check on -------------------------------------------------------

std::string Text(const IMat& M) {
    std::string s;
    for (const auto& row : M) {
        for (const I128& v : row) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "%.0Lf ", static_cast<long double>(v));
            s += buf;
        }
        s += '\n';
    }
    return s;
}

struct Checked {
    std::vector<std::string> lines; // the block's lines
    RCOMat matrix;                  // the first printed matrix part
    long double scalar = 0;
    std::vector<long double> re, im;
    int digits = -1;   // the claim, -1 when no line claims digits
    std::string check; // the check lines, joined
};

Checked RunChecked(const char* command, const std::string& a, const std::string& b = "1",
                   const char* x = "1") {
    Calculator calc;
    calc.checkResults = true;
    calc.recordBlocks = true;
    calc.ws.Precision = "e";
    calc.ComboBox1Change();
    calc.ws.A.SetText(a);
    calc.ws.B.SetText(b);
    calc.ws.X = x;
    const CommandInfo* info = FindCommand(command);
    if (info == nullptr) info = FindMoreCommand(command);
    calc.Run(*info);
    Checked out;
    out.lines = calc.result.Lines();
    const ResultBlock& block = calc.blocks.back();
    for (const BlockPart& p : block.parts) {
        if (p.type == BlockPart::Type::Matrix && out.matrix.empty()) out.matrix = p.matrix;
        if (p.type == BlockPart::Type::Scalar) out.scalar = p.scalar;
        if (p.type == BlockPart::Type::Complex) out.re = p.re, out.im = p.im;
    }
    for (const std::string& line : out.lines) {
        if (line.rfind("   check: ", 0) != 0) continue;
        out.check += line + "\n";
        int d;
        const size_t at = line.find("about ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "about %d", &d) == 1)
            out.digits = d;
        else if (line.find("no correct digits") != std::string::npos)
            out.digits = 0;
    }
    return out;
}

long double RelativeError1(const RCOMat& got, const RCOMat& want) {
    RCOMat diff = want;
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t j = 0; j < want[i].size(); ++j) diff[i][j] = got[i][j] - want[i][j];
    const int32_t r = static_cast<int32_t>(want.size()), c = static_cast<int32_t>(want[0].size());
    return Rozurad2::MatNorm1(diff, r, c) / Rozurad2::MatNorm1(want, r, c);
}

// The claim holds: the error is within 10^-digits; `truth` is the reference's own relative
// error.
::testing::AssertionResult Honest(int digits, long double error, long double truth = 1e-18L) {
    if (digits < 0) return ::testing::AssertionFailure() << "no digits claimed";
    if (error <= std::pow(10.0L, -digits) + truth) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "claims " << digits << " digits, error " << (double)error;
}

IMat RandomInts(int n, int lo, int hi, uint64_t seed) {
    Rng rng(seed);
    IMat M(n, std::vector<I128>(n));
    for (auto& row : M)
        for (auto& v : row) v = rng.Int(lo, hi);
    return M;
}

} // namespace

// ---- Honesty: the claimed digits are there ----------------------------------------------------

TEST(CheckHonesty, HilbertInverseAndDeterminant) {
    for (int n = 4; n <= 14; ++n) {
        SCOPED_TRACE("Hilbert " + std::to_string(n));
        const Hilbert h = ScaledHilbert(n);
        const Checked inv = RunChecked("inv(A)", Text(h.A));
        const long double invError = RelativeError1(inv.matrix, h.inverse);
        EXPECT_TRUE(Honest(inv.digits, invError));
        const Checked det = RunChecked("Det(A)", Text(h.A));
        const long double detError = std::fabs(det.scalar - h.det) / h.det;
        EXPECT_TRUE(Honest(det.digits, detError, 1e-17L));
        // Honest, and not uselessly so: within a few digits of what is there.
        EXPECT_GE(inv.digits, CorrectDigits(invError) - 4);
        EXPECT_GE(det.digits, CorrectDigits(detError) - 5);
    }
}

namespace {

IMat Ints(std::initializer_list<std::initializer_list<long long>> rows) {
    IMat M;
    for (const auto& r : rows) {
        std::vector<I128> row;
        for (long long v : r) row.push_back(v);
        M.push_back(row);
    }
    return M;
}

// Row and column exponents of a graded operand: 2^(8i), over 2^80 in all.
std::vector<int> Grades(int n) {
    std::vector<int> g;
    for (int i = 0; i < n; ++i) g.push_back(8 * i);
    return g;
}

// D M D with D = diag(2^g), as text: exact integers.
std::string GradedText(const IMat& M, const std::vector<int>& g) {
    std::string s;
    for (size_t i = 0; i < M.size(); ++i) {
        for (size_t j = 0; j < M.size(); ++j) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.0Lf ",
                          std::ldexp(static_cast<long double>(M[i][j]), g[i] + g[j]));
            s += buf;
        }
        s += '\n';
    }
    return s;
}

const IMat kMagic = Ints({{16, 2, 3, 13}, {5, 11, 10, 8}, {9, 7, 6, 12}, {4, 14, 15, 1}});
const IMat kRosser = Ints({{611, 196, -192, 407, -8, -52, -49, 29},
                           {196, 899, 113, -192, -71, -43, -8, -44},
                           {-192, 113, 899, 196, 61, 49, 8, 52},
                           {407, -192, 196, 611, 8, 44, 59, -23},
                           {-8, -71, 61, 8, 411, -599, 208, 208},
                           {-52, -43, 49, 44, -599, 411, 208, 208},
                           {-49, -8, 8, 59, 208, 208, 99, -911},
                           {29, -44, 52, -23, 208, 208, -911, 99}});

} // namespace

// Random, graded and near-singular integer operands against their exact inverse and
// determinant; `least` is what the claim must reach to be of use. A graded case is
// D A D with D = diag(2^(8i)), its inverse and determinant exact from A's.
TEST(CheckHonesty, InverseAndDeterminantOfIntegerMatrices) {
    struct Case {
        const char* name;
        IMat A;
        int least;
        bool graded = false;
    };
    const Case cases[] = {
        {"random 5", RandomInts(5, -9, 9, 11), 15},
        {"random 8", RandomInts(8, -99, 99, 12), 14},
        {"graded 6", RandomInts(6, -9, 9, 13), 14, true},
        {"near-singular 1e6", Ints({{1000000, 999999}, {1000001, 1000000}}), 4},
        {"near-singular 3x3", Ints({{1, 1, 1}, {1, 1, 1}, {1, 1, 2}}), 0},
        {"near-singular 1e9", Ints({{1000000000, 999999999}, {1000000001, 1000000000}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.A.size());
        const std::vector<int> g = c.graded ? Grades(n) : std::vector<int>(n, 0);
        const std::string text = GradedText(c.A, g);
        const I128 det = ExactDet(c.A);
        const Checked d = RunChecked("Det(A)", text);
        if (det == 0) {
            EXPECT_EQ(d.digits, 0) << d.check;
            continue;
        }
        RCOMat exactInv = Divided(Adjugate(c.A), det);
        long double exactDet = static_cast<long double>(det);
        for (int i = 0; i < n; ++i) {
            exactDet = std::ldexp(exactDet, 2 * g[i]);
            for (int j = 0; j < n; ++j) exactInv[i][j] = std::ldexp(exactInv[i][j], -g[i] - g[j]);
        }
        const Checked inv = RunChecked("inv(A)", text);
        const long double invError = RelativeError1(inv.matrix, exactInv);
        const long double detError = std::fabs(d.scalar - exactDet) / std::fabs(exactDet);
        EXPECT_TRUE(Honest(inv.digits, invError));
        EXPECT_GE(inv.digits, c.least) << inv.check;
        EXPECT_TRUE(Honest(d.digits, detError));
        EXPECT_GE(d.digits, c.least - 1) << d.check;
    }
}

// A/B and the negative powers, whose errors come from two computations.
TEST(CheckHonesty, DivisionAndNegativePowers) {
    {
        const Hilbert h = ScaledHilbert(6);
        IMat invH(6, std::vector<I128>(6));
        const RCOMat scaled = h.inverse; // inv(H) / L; inv(H) itself is integer
        const I128 L = Lcm1To(11);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                invH[i][j] =
                    static_cast<I128>(std::llround(scaled[i][j] * static_cast<long double>(L)));
        const IMat A = Ints({{1, 2, 3, 4, 5, 6}, {-3, 0, 7, 1, 1, 2}, {9, 9, -9, 9, 9, 9}});
        const Checked x = RunChecked("A/B", Text(A), Text(h.A));
        EXPECT_TRUE(Honest(x.digits, RelativeError1(x.matrix, Divided(IProduct(A, invH), L))));
        EXPECT_GE(x.digits, 8) << x.check;
    }
    const IMat A = RandomInts(5, -9, 9, 21);
    for (int power = 1; power <= 3; ++power) {
        SCOPED_TRACE(power);
        IMat P = A;
        for (int k = 1; k < power; ++k) P = IProduct(P, A);
        const std::string x = std::to_string(-power);
        const Checked r = RunChecked("A^x", Text(A), "1", x.c_str());
        EXPECT_TRUE(Honest(r.digits, RelativeError1(r.matrix, Divided(Adjugate(P), ExactDet(P)))));
        EXPECT_GE(r.digits, 12) << r.check;
    }
}

// Exactly singular operands whose elimination ends on a rounded, non-zero pivot: the inverse
// is printed, with the warning, and the check claims nothing.
TEST(CheckHonesty, NumericallySingularClaimsNoDigits) {
    const IMat hilbert14 = ScaledHilbert(14).A;
    for (const IMat* M : {&kMagic, &kRosser, &hilbert14}) {
        const Checked inv = RunChecked("inv(A)", Text(*M));
        EXPECT_EQ(inv.digits, 0) << inv.check;
        EXPECT_NE(inv.check.find("no correct digits: the matrix is numerically singular"),
                  std::string::npos);
    }
    EXPECT_EQ(RunChecked("Det(A)", Text(kMagic)).digits, 0);
}

// Eigenvalues of T D T^-1 with T unimodular (so the operand is an exact integer matrix with
// the eigenvalues of D), and of a Jordan block, whose pair is ill-conditioned; the printed
// double-based eigenvalues and the 80-bit ones with their vectors alike.
TEST(CheckHonesty, Eigenvalues) {
    const IMat T = IProduct(Ints({{1, 0, 0, 0}, {2, 1, 0, 0}, {-1, 3, 1, 0}, {1, -2, 2, 1}}),
                            Ints({{1, 1, -2, 1}, {0, 1, 3, 1}, {0, 0, 1, -1}, {0, 0, 0, 1}}));
    const IMat Tinv = Adjugate(T); // det T = 1
    struct Case {
        IMat D;
        std::vector<long double> eigenvalues;
        bool ill;
    };
    const Case cases[] = {
        {Ints({{1, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 7}}), {1, -2, 3, 7}, false},
        {Ints({{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 5}}), {3, 3, -1, 5}, true},
    };
    for (const char* command : {"Eig(A)", "EigVec(A)"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(command);
            const Checked e = RunChecked(command, Text(IProduct(IProduct(T, c.D), Tinv)));
            ASSERT_EQ(e.re.size(), 4u);
            long double worst = 0;
            for (size_t k = 0; k < 4; ++k) {
                long double nearest = 1e300L;
                for (long double l : c.eigenvalues)
                    nearest = std::min(nearest, std::hypot(e.re[k] - l, e.im[k]));
                worst = std::max(worst, nearest);
            }
            EXPECT_TRUE(Honest(e.digits, worst / 7));
            EXPECT_EQ(e.check.find("ill-conditioned eigenvalues") != std::string::npos, c.ill)
                << e.check;
            EXPECT_GE(e.digits, c.ill ? 5 : 11) << e.check;
        }
    }
}

TEST(CheckHonesty, NormAgainstClosedForms) {
    struct Case {
        const char* a;
        long double norm;
    };
    const Case cases[] = {
        {"1 1\n0 1", (1 + std::sqrt(5.0L)) / 2},
        {"3 0\n4 5", std::sqrt(45.0L)},
        {"1 1 1\n1 1 1", std::sqrt(6.0L)},
    };
    for (const Case& c : cases) {
        const Checked r = RunChecked("Norm(A)", c.a);
        EXPECT_TRUE(Honest(r.digits, std::fabs(r.scalar - c.norm) / c.norm)) << c.a;
        EXPECT_GE(r.digits, 13) << r.check;
    }
    EXPECT_NE(RunChecked("Norm(A)", "0 0\n0 0").check.find("the norm 0 is exact"),
              std::string::npos);
}

// A\B with integer A and X, B = A X exactly: the claim against the exact solution, on the
// scaled Hilbert matrices, random integers and a near-singular pair.
TEST(CheckHonesty, SolveAgainstExactSolutions) {
    struct Case {
        std::string name;
        IMat A;
        int atLeast; // digits the check must not fall below
    };
    std::vector<Case> cases = {
        {"random 6", RandomInts(6, -9, 9, 21), 15},
        {"near-singular 1e6", Ints({{1000000, 999999}, {1000001, 1000000}}), 4},
    };
    for (int n = 4; n <= 11; ++n)
        cases.push_back({"Hilbert " + std::to_string(n), ScaledHilbert(n).A, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.A.size());
        IMat X(n, std::vector<I128>(2));
        for (int i = 0; i < n; ++i) X[i] = {1, (i % 3) - 1};
        const Checked r = RunChecked("A\\B", Text(c.A), Text(IProduct(c.A, X)));
        EXPECT_TRUE(Honest(r.digits, RelativeError1(r.matrix, Divided(X, 1)))) << r.check;
        EXPECT_GE(r.digits, c.atLeast) << r.check;
    }
}

// Cond against closed forms: the golden ratio squared, and 3 for [3 0; 4 5] (singular values
// sqrt(45) and 15 / sqrt(45)).
TEST(CheckHonesty, CondAgainstClosedForms) {
    const long double phi = (1 + std::sqrt(5.0L)) / 2;
    struct Case {
        const char* a;
        long double cond;
    };
    const Case cases[] = {{"1 1\n0 1", phi * phi}, {"3 0\n4 5", 3}, {"2 0 0\n0 1 0\n0 0 0.5", 4}};
    for (const Case& c : cases) {
        const Checked r = RunChecked("Cond(A)", c.a);
        EXPECT_TRUE(Honest(r.digits, std::fabs(r.scalar - c.cond) / c.cond)) << c.a;
        EXPECT_GE(r.digits, 15) << r.check;
    }
}

// NumRank's gap: clear for an exactly singular matrix the tolerance sees as such, ambiguous
// for a singular value just above the tolerance.
TEST(Check, NumRankGap) {
    struct Case {
        const char* a;
        const char* verdict;
    };
    const Case cases[] = {
        {"1 2 3\n4 5 6\n7 8 9", ", rank is clear"},
        {"1 0\n0 1e-17", ", rank is ambiguous at this precision"},
        {"0 0\n0 0", ", rank is clear"},
        {"2 1\n1 3\n0 1", ", rank is clear"},
    };
    for (const Case& c : cases) {
        const std::string check = RunChecked("NumRank(A)", c.a).check;
        EXPECT_NE(check.find(", singular value gap "), std::string::npos) << check;
        EXPECT_NE(check.find(c.verdict), std::string::npos) << c.a << "\n" << check;
    }
}

// ---- The other lines ------------------------------------------------------------------------

TEST(Check, RankGap) {
    const Rozurad2::RCOMat random = testsupport::RandomMatrix(5, 5, 31);
    std::string a;
    for (const auto& row : random) {
        for (long double v : row) a += testsupport::Show(v) + " ";
        a += "\n";
    }
    struct Case {
        std::string a;
        const char* verdict;
    };
    const Case cases[] = {
        {a, ", rank is clear"},
        {"1 2 3\n4 5 6\n7 8 9", ", rank is ambiguous at this precision"},
        {Text(kMagic), ", rank is ambiguous at this precision"},
        {"1 2\n2 4", ", rank is clear"}, // exact rank 1, sigma_2 exactly 0
        {"0 0\n0 0", ", rank is clear"},
    };
    for (const Case& c : cases) {
        const std::string check = RunChecked("Rank(A)", c.a).check;
        EXPECT_EQ(check.rfind("   check: singular value gap ", 0), 0u) << check;
        EXPECT_NE(check.find(c.verdict), std::string::npos) << c.a << "\n" << check;
    }
    // A clear rank is shown by a lower bound of the gap: it must not exceed the gap itself,
    // sigma_5 / (5 u sigma_1) for the full-rank random matrix.
    double above = 0;
    ASSERT_EQ(std::sscanf(RunChecked("Rank(A)", a).check.c_str(),
                          "   check: singular value gap above %lf", &above),
              1);
    RCOMat S = random, U, V;
    Rozurad2::MatResize(U, 5, 5);
    Rozurad2::MatResize(V, 5, 5);
    Rozurad2::SingularValueDecompose(S, U, V, Rozurad2::SvdTolerance, 5, 5);
    long double high = 0, low = 1e300L;
    for (int i = 0; i < 5; ++i) {
        high = std::max(high, std::fabs(S[i][i]));
        low = std::min(low, std::fabs(S[i][i]));
    }
    EXPECT_LE(above, static_cast<double>(low / (5 * Rozurad2::CheckUnitRoundoff * high)));
    EXPECT_GE(above, 1000);
}

// The decompositions' residuals and orthogonality, read back from their lines.
TEST(Check, DecompositionResiduals) {
    const Rozurad2::RCOMat M = testsupport::RandomMatrix(6, 6, 41);
    // M'M + I: symmetric positive definite, for the LDL' factorization.
    RCOMat S = Product(testsupport::Transposed(M), M);
    for (size_t i = 0; i < S.size(); ++i) S[i][i] += 1;
    auto text = [](const RCOMat& X) {
        std::string t;
        for (const auto& row : X) {
            for (long double v : row) t += testsupport::Show(v) + " ";
            t += "\n";
        }
        return t;
    };
    struct Case {
        const char* command;
        RCOMat a;
        long double residual, orthogonality; // the largest acceptable figures
        std::string b = "1";
    };
    const RCOMat tall = testsupport::RandomMatrix(7, 4, 42);
    const std::string rhs = text(testsupport::RandomMatrix(7, 2, 43));
    // QR keeps its working scalars in double, so its figures are double-sized.
    const Case cases[] = {
        {"LU(A)", M, 1e-15L, -1},
        {"QR(A)", M, 1e-14L, 1e-14L},
        {"Chol(A)", S, 1e-15L, -1},
        {"Svd(A)", M, 1e-17L, 1e-17L},
        {"Norm(A)", M, 1e-17L, 1e-17L},
        {"Svd(A)", RCOMat{{1, 2}, {3, 4}, {5, 6}}, 1e-17L, 1e-17L}, // U's third column unused
        {"PLU(A)", M, 1e-17L, -1},
        {"LLt(A)", S, 1e-17L, -1},
        {"EigVec(A)", M, 1e-17L, -1},
        {"pinv(A)", tall, 1e-17L, -1},
        {"Cond(A)", M, 1e-17L, 1e-17L},
        {"NumRank(A)", tall, 1e-17L, -1},
        {"Null(A)", RCOMat{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 1e-17L, 1e-17L},
        {"A\\B", M, 1e-17L, -1, text(S)}, // square: the solve
        {"A\\B", tall, -1, 1e-17L, rhs},  // the residual orthogonal to A's columns
        {"A\\B", testsupport::Transposed(tall), 1e-17L, -1, "1\n2\n3\n4"}, // minimum norm
    };
    for (const Case& c : cases) {
        const std::string check = RunChecked(c.command, text(c.a), c.b).check;
        double residual = -1, orthogonality = -1;
        std::sscanf(check.c_str(), "   check: residual %lf", &residual);
        const size_t at = check.find("orthogonality ");
        if (at != std::string::npos)
            std::sscanf(check.c_str() + at, "orthogonality %lf", &orthogonality);
        if (c.residual >= 0) {
            EXPECT_GE(residual, 0) << c.command << ": " << check;
            EXPECT_LE(residual, c.residual) << c.command << ": " << check;
        }
        EXPECT_LE(orthogonality, c.orthogonality) << c.command << ": " << check;
    }
}

// With the switch on, each numeric block gains its lines before its closing empty line and
// nothing else changes; elementary commands gain nothing. Off, the output has no check line.
TEST(Check, LinesSitBeforeTheClosingEmptyLine) {
    auto run = [](bool check) {
        Calculator calc;
        calc.checkResults = check;
        calc.ws.A.SetText("4 7 1\n2 6 0\n1 1 5");
        calc.ws.B.SetText("2 1 1\n1 3 1\n1 1 4");
        calc.ws.X = "-2";
        calc.SpeedButton49Click();
        return calc.result.Lines();
    };
    const std::vector<std::string> on = run(true), off = run(false);
    std::vector<std::string> stripped;
    int checks = 0;
    for (size_t i = 0; i < on.size(); ++i) {
        if (on[i].rfind("   check: ", 0) == 0) {
            ++checks;
            // The last check line of a block is followed by the block's closing empty line.
            ASSERT_LT(i + 1, on.size());
            EXPECT_TRUE(on[i + 1].empty() || on[i + 1].rfind("   check: ", 0) == 0) << on[i];
            continue;
        }
        stripped.push_back(on[i]);
    }
    EXPECT_EQ(stripped, off);
    EXPECT_GT(checks, 0);
    for (const std::string& line : off) EXPECT_EQ(line.find("check:"), std::string::npos);
    // The commands with a line: inverses, A/B, the two negative powers, and Det, Rank, Norm,
    // QR, LU, Chol, Svd, Eig of both operands.
    EXPECT_EQ(checks, 2 + 1 + 2 + 8 * 2);
}

// ---- The warning ------------------------------------------------------------------------------

TEST(SingularWarning, NamesTheInvertedOperandBeforeTheClosingLine) {
    const std::string magic = Text(kMagic), rosser = Text(kRosser);
    const std::string warnA =
        " Warning: A is singular to working precision; the result is not reliable!";
    const std::string warnB =
        " Warning: B is singular to working precision; the result is not reliable!";
    struct Case {
        const char* command;
        std::string a, b;
        const char* x;
        std::string warning; // empty: none
    };
    const Case cases[] = {
        {"inv(A)", magic, "1", "1", warnA},
        {"inv(B)", "1", rosser, "1", warnB},
        {"inv(A)", rosser, "1", "1", warnA},
        {"A/B", "1 2 3 4", magic, "1", warnB},
        {"A^x", magic, "1", "-1", warnA},
        {"A^x", magic, "1", "-2", warnA},
        {"B^x", "1", rosser, "-1", warnB},
        {"A^x", magic, "1", "2", ""}, // no inverse, no warning
        {"inv(A)", "4 7\n2 6", "1", "1", ""},
        {"A/B", magic, Text(ScaledHilbert(4).A), "1", ""},
        {"inv(A)", Text(ScaledHilbert(12).A), "1", "1", ""}, // ill-conditioned, not singular
        {"inv(A)", GradedText(RandomInts(6, -9, 9, 13), Grades(6)), "1", "1", ""}, // only scaled
    };
    for (const Case& c : cases) {
        Calculator calc;
        calc.ws.Precision = "e";
        calc.ComboBox1Change();
        calc.ws.A.SetText(c.a);
        calc.ws.B.SetText(c.b);
        calc.ws.X = c.x;
        calc.Run(*FindCommand(c.command));
        const std::vector<std::string>& lines = calc.result.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.back(), "") << c.command;
        if (c.warning.empty()) {
            for (const std::string& line : lines)
                EXPECT_EQ(line.find("Warning"), std::string::npos);
        } else {
            EXPECT_EQ(lines[lines.size() - 2], c.warning) << c.command << " x=" << c.x;
        }
    }
}

TEST(SingularWarning, Threshold) {
    // 1 / cond at most n * 2^-64.
    const long double edge = std::ldexp(1.0L, 64) / 4;
    EXPECT_TRUE(SingularToWorkingPrecision(edge, 4));
    EXPECT_FALSE(SingularToWorkingPrecision(edge * (1 - 1e-18L), 4));
    EXPECT_TRUE(SingularToWorkingPrecision(std::numeric_limits<long double>::infinity(), 2));
    EXPECT_TRUE(SingularToWorkingPrecision(std::numeric_limits<long double>::quiet_NaN(), 2));
}
