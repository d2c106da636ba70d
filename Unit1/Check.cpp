// The accuracy checks of the results and the warning of the inverting commands.
//
// Every figure is computed in 80-bit arithmetic from the register and the operand the command
// noted. The error bounds are normwise (1-norm) and meant to be honest: each one adds what
// the check's own rounding could hide and what rounding the typed operand to 80 bits could
// change, so "about N correct digits" never claims more than the result has.
#include "Unit1/Check.h"

#include "Unit1/Calculator.h"
#include "Unit1/Report.h"

#include "Rozurad2/Cancel.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace Unit1 {

using namespace Rozurad2;

namespace {

const long double kU = CheckUnitRoundoff;
const long double kInf = std::numeric_limits<long double>::infinity();

// The checks must not turn a printed result into an error: the floating-point flags they
// raise (an overflowing norm, say) are put back as they were.
class FlagsKept {
  public:
    FlagsKept() { std::fegetexceptflag(&saved_, FE_ALL_EXCEPT); }
    ~FlagsKept() { std::fesetexceptflag(&saved_, FE_ALL_EXCEPT); }
    FlagsKept(const FlagsKept&) = delete;
    FlagsKept& operator=(const FlagsKept&) = delete;

  private:
    std::fexcept_t saved_;
};

// An eigenvalue loses at least six digits to its conditioning beyond this.
const long double kIllConditioned = 1e6L;
// A rank whose singular value gap is under this is not clear at working precision.
const long double kClearGap = 1000;

struct Context {
    const ResultRegister& reg;
    const CheckNote& note;
    bool full;
    char sep;
};

std::string E(const Context& c, long double v) {
    return ExponentRendering(v, c.sep);
}

const char* const kSingularText = "no correct digits: the matrix is numerically singular";

std::string Digits(long double bound, const char* zeroText = kSingularText) {
    const int d = CorrectDigits(bound);
    if (d == 0) return zeroText;
    return "about " + std::to_string(d) + (d == 1 ? " correct digit" : " correct digits");
}

// e / (1 - e): a bound on ||dX|| / ||X|| from one on ||dX|| / ||X^||, X^ = X + dX.
long double Relative(long double e) {
    return e < 1 ? e / (1 - e) : kInf;
}

RCOMat Copy(const RCOMat& M, int32_t r, int32_t c) {
    RCOMat out(static_cast<size_t>(r));
    for (int32_t i = 0; i < r; ++i) out[i].assign(M[i].begin(), M[i].begin() + c);
    return out;
}

long double MaxAbs(const RCOMat& M, int32_t r, int32_t c) {
    long double m = 0;
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) m = std::max(m, std::fabs(M[i][j]));
    return m;
}

// The warning of an inverting command whose inverse X (n x n) is in the register. The
// condition is that of the equilibrated operand Dr A Dc, whose inverse is Dc^-1 X Dr^-1: a
// matrix that is only badly scaled inverts well and gets no warning.
void Warn(const Context& c, const RCOMat& X, int32_t n, CheckOutput& out) {
    const Equilibration& e = c.note.scaling;
    if (e.row.size() != static_cast<size_t>(n) || e.col.size() != static_cast<size_t>(n)) return;
    long double normX = 0;
    for (int32_t j = 0; j < n; ++j) {
        long double s = 0;
        for (int32_t i = 0; i < n; ++i) s += std::fabs(X[i][j]) / (e.col[i] * e.row[j]);
        if (!(s <= normX)) normX = s;
    }
    const long double cond = e.norm1 * normX;
    if (SingularToWorkingPrecision(cond, n))
        out.warning = " Warning: " + c.note.name +
                      " is singular to working precision; the result is not reliable!";
}

// inv(A), inv(B) and the negative powers: X = inv(P) in Result, P the noted operand (the
// power A^|n| formed by powerProducts products, or the operand itself).
//
// With R = P X - I, X - P^-1 = P^-1 R, so ||X - P^-1|| / ||P^-1|| <= ||R||, and the computed
// ||R|| is at most `rounding` from the exact one. A relative perturbation d of P moves the
// inverse by about cond * d: d is the typed operand's rounding (u per factor) and the
// products' rounding, ((1 + gamma(n))^k (1 + u)^(k+1) - 1) ||A||^(k+1) / ||P|| for k
// products, as ||fl(X Y) - X Y||_1 <= gamma(n) ||X||_1 ||Y||_1.
void CheckInverse(const Context& c, CheckOutput& out) {
    if (!c.note.inverted) return; // a power with n >= 0
    const RCOMat& X = c.reg.Result;
    const int32_t n = c.reg.Rows;
    if (n <= 0) return;
    Warn(c, X, n, out);
    if (!c.full || !c.note.kept) return;
    const RCOMat& P = c.note.operand;
    const long double normX = MatNorm1(X, n, n);
    const long double cond = c.note.norm1 * normX;
    // w = 1'|X|, the column sums of |X|: the weights of the componentwise bound.
    RCOVec w(static_cast<size_t>(n), 0.0L);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) w[j] += std::fabs(X[i][j]);
    const ProductResidual r = MatProductResidual(P, X, nullptr, n, n, n, &w);
    const int32_t k = c.note.powerProducts;
    long double ratio = 1;
    if (k > 0) ratio = std::exp((k + 1) * std::log(c.note.baseNorm1) - std::log(c.note.norm1));
    const long double growth = std::pow(1 + n * kU / (1 - n * kU), static_cast<long double>(k)) *
                               std::pow(1 + kU, static_cast<long double>(k + 1));
    const long double d = (growth - 1) * ratio;
    long double bound = Relative(r.norm + r.rounding + cond * d);
    if (k == 0 && normX > 0) {
        // Componentwise, which a badly scaled (graded) operand needs: |X - P^-1| <=
        // |P^-1| |R| ~ |X| |R|, |R| <= |R^| + gamma(n+1) (|P||X| + I), and the typed
        // operand's rounding |dP| <= u |P| moves X by about |X||dP||X|. The first-order step
        // |P^-1| ~ |X| is paid for by a factor 2.
        RCOVec v(static_cast<size_t>(n), 0.0L); // w'|P|
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) v[j] += w[i] * std::fabs(P[i][j]);
        long double t = 0; // || |X||P||X| ||_1
        for (int32_t j = 0; j < n; ++j) {
            long double s = 0;
            for (int32_t i = 0; i < n; ++i) s += v[i] * std::fabs(X[i][j]);
            t = std::max(t, s);
        }
        const long double g = (n + 1) * kU / (1 - (n + 1) * kU);
        const long double abs = r.weighted + (g * (1 + 4 * n * kU) + kU) * t + g * normX;
        bound = std::min(bound, Relative(2 * abs / normX));
    }
    out.lines.push_back("   check: residual " + E(c, r.norm / cond) + ", cond " + E(c, cond) +
                        ", " + Digits(bound));
}

// A/B: X = A inv(B) in Result, W = inv(B) in Work, A in OperandA, B noted.
//
// X - A B^-1 = (X B - A) B^-1, and B^-1 = W (I + R_B)^-1 with R_B = B W - I, so
// ||X - A B^-1|| <= ||X B - A|| ||W|| / (1 - ||R_B||); the typed operands' rounding adds
// about u ||A|| ||B^-1|| + u cond(B) ||X||.
void CheckDivide(const Context& c, CheckOutput& out) {
    const int32_t m = c.reg.Rows, n = c.reg.Cols;
    const RCOMat& W = c.reg.Work;
    if (n <= 0) return;
    Warn(c, W, n, out);
    if (!c.full || !c.note.kept || m <= 0) return;
    const RCOMat& B = c.note.operand;
    const RCOMat& A = c.reg.OperandA;
    const RCOMat& X = c.reg.Result;
    const long double normW = MatNorm1(W, n, n), normX = MatNorm1(X, m, n);
    const long double cond = c.note.norm1 * normW;
    const ProductResidual rB = MatProductResidual(B, W, nullptr, n, n, n);
    const ProductResidual rX = MatProductResidual(X, B, &A, m, n, n);
    const long double eB = rB.norm + rB.rounding;
    const long double invB = eB < 1 ? normW / (1 - eB) : kInf;
    const long double abs =
        (rX.norm + rX.rounding) * invB + kU * MatNorm1(A, m, n) * invB + kU * cond * normX;
    long double bound = normX > 0 ? Relative(abs / normX) : (abs == 0 ? 0 : kInf);
    out.lines.push_back("   check: residual " +
                        E(c, normX > 0 ? rX.norm / (normX * c.note.norm1) : 0) + ", cond " +
                        E(c, cond) + ", " + Digits(bound));
}

// Det: the computed determinant is that of A + dA with ||dA|| about 2 u g ||A|| (the typed
// operand's rounding, and the elimination's with growth g = max |U| / max |A|), and to first
// order |d det / det| = |trace(A^-1 dA)| <= n ||A^-1|| ||dA||; the final product adds n u.
// cond is ||A||_1 times an estimate of ||A^-1||_1 from a partial-pivoting factorization of
// its own (whose growth g is), both of the equilibrated operand.
void CheckDeterminant(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    // Relative errors of a determinant do not change when rows and columns are scaled, so
    // the condition that matters is that of the equilibrated operand.
    RCOMat F = c.note.operand;
    const Equilibration e = Equilibrate(F, n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) F[i][j] *= e.row[i] * e.col[j];
    const RCOMat scaled = F;
    RCoVecE piv;
    const bool singular = !PartialPivotFactor(F, n, piv);
    long double cond = kInf, bound = kInf;
    if (!singular) {
        cond = MatNorm1(scaled, n, n) * InverseNorm1Estimate(F, n, piv);
        long double maxU = 0;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i; j < n; ++j) maxU = std::max(maxU, std::fabs(F[i][j]));
        const long double maxA = MaxAbs(scaled, n, n);
        const long double growth = maxA > 0 ? std::max(1.0L, maxU / maxA) : 1;
        bound = 2 * n * growth * cond * kU + n * kU;
    }
    out.lines.push_back("   check: cond " + E(c, cond) + ", " + Digits(bound));
}

// The singular values of the noted operand, largest first, from an SVD of a copy.
std::vector<long double> SingularValuesOfNote(const CheckNote& note) {
    const int32_t r = note.rows, cc = note.cols;
    RCOMat S = note.operand, U, V;
    MatResize(U, r, r);
    MatResize(V, cc, cc);
    SingularValueDecompose(S, U, V, SvdTolerance, r, cc);
    std::vector<long double> sigma(static_cast<size_t>(std::min(r, cc)));
    for (size_t i = 0; i < sigma.size(); ++i) sigma[i] = std::fabs(S[i][i]);
    std::sort(sigma.begin(), sigma.end(), [](long double a, long double b) { return a > b; });
    return sigma;
}

// A lower bound of the gap sigma_r / sigma_(r+1) from r steps of complete-pivoting
// elimination of a copy, about the cost of the rank itself; 0 when it proves nothing. With
// P A Q = [A11 A12; A21 A22] and the Schur complement S = A22 - A21 A11^-1 A12:
// sigma_(r+1)(A) <= ||S||_2 <= ||S||_F (A differs from a rank-r matrix by S), and
// sigma_r(A) >= sigma_r(A11) = 1 / ||A11^-1||_2 >= 1 / (sqrt(r) ||A11^-1||_1) (a submatrix's
// singular values interlace). ||A11^-1||_1 is estimated from A11 = L11 U11 (taken 3 times, the
// estimate's reach); the elimination's own error, about 4 max(rows, cols) u g ||A||_F with
// growth g, is added to ||S||_F.
long double RankGapLowerBound(const CheckNote& note, int32_t r) {
    const int32_t m = note.rows, n = note.cols;
    if (r <= 0 || r > std::min(m, n)) return 0;
    RCOMat F = note.operand;
    long double maxA = 0, normF = 0;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            maxA = std::max(maxA, std::fabs(F[i][j]));
            normF += F[i][j] * F[i][j];
        }
    normF = std::sqrt(normF);
    long double maxF = maxA;
    // The next pivot is found while a step updates the rows.
    int32_t pr = 0, pc = 0;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (std::fabs(F[i][j]) > std::fabs(F[pr][pc])) pr = i, pc = j;
    for (int32_t k = 0; k < r; ++k) {
        PollCancel();
        if (!(F[pr][pc] != 0)) return 0;
        std::swap(F[k], F[pr]); // whole rows and columns: L's multipliers move along
        if (pc != k)
            for (int32_t i = 0; i < m; ++i) std::swap(F[i][k], F[i][pc]);
        const long double* fk = F[k].data();
        long double best = 0;
        pr = pc = k + 1;
        for (int32_t i = k + 1; i < m; ++i) {
            long double* fi = F[i].data();
            const long double f = fi[k] / fk[k];
            fi[k] = f;
            for (int32_t j = k + 1; j < n; ++j) {
                const long double v = fi[j] - f * fk[j];
                fi[j] = v;
                if (std::fabs(v) > best) {
                    best = std::fabs(v);
                    pr = i;
                    pc = j;
                }
            }
        }
        maxF = std::max(maxF, best);
        if (k + 1 < r && (pr >= m || pc >= n)) return 0;
    }
    long double schur = 0;
    for (int32_t i = r; i < m; ++i)
        for (int32_t j = r; j < n; ++j) schur += F[i][j] * F[i][j];
    const RCoVecE same = [r] {
        RCoVecE p(static_cast<size_t>(r));
        for (int32_t k = 0; k < r; ++k) p[k] = k;
        return p;
    }();
    const long double invNorm = 3 * InverseNorm1Estimate(F, r, same);
    const long double growth = maxA > 0 ? std::max(1.0L, maxF / maxA) : 1;
    const long double floor = 4 * std::max(m, n) * kU * growth * normF;
    const long double low = 1 / (std::sqrt(static_cast<long double>(r)) * invNorm);
    const long double gap = low / (std::sqrt(schur) + floor);
    return std::isfinite(gap) ? gap : 0;
}

// Rank: the gap sigma_r / sigma_(r+1) after the printed rank r, sigma_(r+1) never counted
// below the noise level max(rows, cols) u sigma_1 of the singular values themselves. When the
// elimination's lower bound already clears it, that bound is printed ("gap above"); otherwise
// the singular values of an SVD of a copy give the gap itself.
void CheckRank(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const size_t r = static_cast<size_t>(c.reg.Scalar);
    const long double low = RankGapLowerBound(c.note, static_cast<int32_t>(r));
    if (low >= kClearGap) {
        out.lines.push_back("   check: singular value gap above " + E(c, low) + ", rank is clear");
        return;
    }
    const std::vector<long double> sigma = SingularValuesOfNote(c.note);
    long double gap;
    if (sigma.empty() || sigma[0] == 0) {
        gap = r == 0 ? kInf : 0; // a zero matrix: rank 0 is clear
    } else if (r == 0 || r > sigma.size()) {
        gap = 0;
    } else {
        const long double noise = std::max(c.note.rows, c.note.cols) * kU * sigma[0];
        const long double next = r < sigma.size() ? sigma[r] : 0;
        gap = sigma[r - 1] / std::max(next, noise);
    }
    out.lines.push_back(
        "   check: singular value gap " + E(c, gap) +
        (gap < kClearGap ? ", rank is ambiguous at this precision" : ", rank is clear"));
}

// U S V of an SVD against the operand: the residual ||A - U S V||_1 (with the bound of its
// own rounding) and the orthogonality of U and V.
struct SvdCheck {
    ProductResidual residual;
    long double normA = 0, orthoU = 0, orthoV = 0;
};
SvdCheck CheckUsv(const CheckNote& note, const RCOMat& U, const RCOMat& S, const RCOMat& V) {
    const int32_t r = note.rows, cc = note.cols;
    RCOMat US;
    MatResize(US, r, cc);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < cc && j < r; ++j) US[i][j] = U[i][j] * S[j][j];
    SvdCheck k;
    k.residual = MatProductResidual(US, V, &note.operand, r, cc, cc);
    k.normA = MatNorm1(note.operand, r, cc);
    // Only U's first min(rows, cols) columns meet S: the routine leaves the others as they
    // were (zero) for a tall operand.
    k.orthoU = GramResidual(U, r, std::min(r, cc));
    k.orthoV = GramResidual(V, cc, cc);
    return k;
}

long double Scaled(long double residual, long double norm) {
    return norm > 0 ? residual / norm : residual;
}

// Norm: the printed sigma_max is the largest singular value of U S V; by Weyl, A's differs by
// at most ||A - U S V||_2 <= sqrt(rows) ||A - U S V||_1, and U S V's from S's by the departure
// of U and V from orthogonality (||G||_2 <= ||G||_1 for the symmetric G = Q'Q - I).
void CheckNorm(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t r = c.note.rows, cc = c.note.cols;
    if (r <= 0 || cc <= 0) return;
    const RCOMat& S = c.note.name == "B" ? c.reg.OperandB : c.reg.OperandA;
    const SvdCheck k = CheckUsv(c.note, c.reg.Second, S, c.reg.Third);
    const long double sigma = c.reg.Scalar;
    std::string digits;
    if (sigma == 0 && k.normA == 0) {
        digits = "the norm 0 is exact";
    } else {
        const long double abs =
            std::sqrt(static_cast<long double>(r)) * (k.residual.norm + k.residual.rounding) +
            sigma * (k.orthoU + k.orthoV + 2 * kU);
        digits = Digits(sigma > 0 ? abs / sigma : kInf);
    }
    out.lines.push_back("   check: residual " + E(c, Scaled(k.residual.norm, k.normA)) +
                        ", orthogonality " + E(c, std::max(k.orthoU, k.orthoV)) + ", " + digits);
}

void CheckSvd(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    if (c.note.rows <= 0 || c.note.cols <= 0) return;
    const SvdCheck k = CheckUsv(c.note, c.reg.Second, c.reg.OperandA, c.reg.Third);
    out.lines.push_back("   check: residual " + E(c, Scaled(k.residual.norm, k.normA)) +
                        ", orthogonality " + E(c, std::max(k.orthoU, k.orthoV)));
}

// QR: ||A - Q R|| / ||A|| and ||Q'Q - I||.
void CheckQr(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t r = c.note.rows, cc = c.note.cols;
    if (r <= 0) return;
    const ProductResidual res =
        MatProductResidual(c.reg.Second, c.reg.Third, &c.note.operand, r, r, cc);
    const long double normA = MatNorm1(c.note.operand, r, cc);
    out.lines.push_back("   check: residual " + E(c, Scaled(res.norm, normA)) + ", orthogonality " +
                        E(c, GramResidual(c.reg.Second, r, r)));
}

// LU: ||A - L U|| / ||A||.
void CheckLu(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    const ProductResidual res =
        MatProductResidual(c.reg.Second, c.reg.Third, &c.note.operand, n, n, n);
    out.lines.push_back("   check: residual " +
                        E(c, Scaled(res.norm, MatNorm1(c.note.operand, n, n))));
}

// Chol: ||A - L D L'|| / ||A||, A the symmetric matrix of the diagonal and upper triangle
// (what the factorization reads; Result keeps them, L's entries are below the diagonal).
void CheckCholesky(const Context& c, CheckOutput& out) {
    if (!c.full) return;
    const int32_t n = c.reg.Rows;
    if (n <= 0) return;
    const RCOMat& M = c.reg.Result;
    const RCOMat& L = c.reg.Second;
    RCOMat A, DLt;
    MatResize(A, n, n);
    MatResize(DLt, n, n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            A[i][j] = i <= j ? M[i][j] : M[j][i];
            DLt[i][j] = c.reg.Third[i][i] * L[j][i];
        }
    const ProductResidual res = MatProductResidual(L, DLt, &A, n, n, n);
    out.lines.push_back("   check: residual " + E(c, Scaled(res.norm, MatNorm1(A, n, n))));
}

// Eig: each printed eigenvalue against its refinement by inverse iteration in 80-bit on a
// Hessenberg form of the typed operand. The error estimate of eigenvalue k is the distance to
// the refined value plus the refined value's own error, condition * (residual + the
// reduction's backward error 4 n u ||A||). That first-order figure fails for a multiple or
// defective eigenvalue, whose error goes with a root of the perturbation: the refined value's
// error is then taken as no more than the printed one's (it has eleven more bits), so the
// estimate is at most twice the distance to the refinement. Like the matrices' figures, the digits
// are normwise: the largest error relative to the largest eigenvalue magnitude (an eigenvalue much
// smaller than that, such as one that should be 0, may have fewer).
void CheckEigen(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    const long double normA = MatNorm1(c.note.operand, n, n);
    if (!std::isfinite(normA)) {
        out.lines.emplace_back("   check: the operand is not finite, no correct digits");
        return;
    }
    RCOMat H = c.note.operand;
    HessenbergReduce(H, n);
    // The second of a conjugate pair is the first's conjugate; the others are refined, all at
    // once.
    std::vector<bool> pair(static_cast<size_t>(n) + 1, false);
    std::vector<long double> startRe, startIm;
    for (int32_t k = 1; k <= n; ++k) {
        const long double re = c.reg.EigenRe[static_cast<size_t>(k)];
        const long double im = c.reg.EigenIm[static_cast<size_t>(k)];
        pair[k] = k > 1 && im != 0 && re == c.reg.EigenRe[static_cast<size_t>(k - 1)] &&
                  im == -c.reg.EigenIm[static_cast<size_t>(k - 1)];
        if (!pair[k]) {
            startRe.push_back(re);
            startIm.push_back(im);
        }
    }
    const std::vector<EigenRefinement> refined = RefineEigenvalues(H, n, startRe, startIm, normA);
    long double worstErr = 0, worstCond = 0, largest = 0;
    EigenRefinement f;
    std::string ill;
    size_t next = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const long double re = c.reg.EigenRe[static_cast<size_t>(k)];
        const long double im = c.reg.EigenIm[static_cast<size_t>(k)];
        if (pair[k])
            f.im = -f.im;
        else
            f = refined[next++];
        const long double moved = std::hypot(re - f.re, im - f.im);
        const long double err =
            moved + std::min(f.condition * (f.residual + 4 * n * kU * normA), moved);
        largest = std::max(largest, std::hypot(f.re, f.im));
        if (!(err <= worstErr)) worstErr = std::isnan(err) ? kInf : err;
        if (!(f.condition <= worstCond)) worstCond = f.condition;
        if (!(f.condition <= kIllConditioned)) ill += (ill.empty() ? "" : ", ") + std::to_string(k);
    }
    out.lines.push_back("   check: largest error " + E(c, worstErr) + ", cond " + E(c, worstCond) +
                        ", " +
                        Digits(largest > 0 ? worstErr / largest : (worstErr == 0 ? 0 : kInf),
                               "no correct digits: the eigenvalues are too ill-conditioned"));
    if (!ill.empty()) out.lines.push_back("   check: ill-conditioned eigenvalues: " + ill);
}

// ---- The further commands ------------------------------------------------------------------

// X Y for X (m x k) and Y (k x n), each element one plain extended sum in order of l.
RCOMat Times(const RCOMat& X, const RCOMat& Y, int32_t m, int32_t k, int32_t n) {
    RCOMat P;
    MatResize(P, m, n);
    for (int32_t i = 0; i < m; ++i) {
        PollCancel();
        for (int32_t l = 0; l < k; ++l) {
            const long double x = X[i][l];
            if (x == 0) continue;
            for (int32_t j = 0; j < n; ++j) P[i][j] += x * Y[l][j];
        }
    }
    return P;
}

RCOMat TransposeOf(const RCOMat& M, int32_t r, int32_t c) {
    RCOMat T;
    MatResize(T, c, r);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) T[j][i] = M[i][j];
    return T;
}

// ||M - M'||_1 of a square M: how far a product that should be symmetric is from it.
long double Asymmetry(const RCOMat& M, int32_t n) {
    long double worst = 0;
    for (int32_t j = 0; j < n; ++j) {
        long double s = 0;
        for (int32_t i = 0; i < n; ++i) s += std::fabs(M[i][j] - M[j][i]);
        if (!(s <= worst)) worst = s;
    }
    return worst;
}

// PLU: ||P A - L U|| / ||A||, P A formed exactly by moving A's rows (P[i][p] = 1).
void CheckPlu(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    const RCOMat& P = c.reg.Result;
    RCOMat PA;
    MatResize(PA, n, n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t p = 0; p < n; ++p)
            if (P[i][p] == 1) PA[i] = c.note.operand[p];
    const ProductResidual res = MatProductResidual(c.reg.Second, c.reg.Third, &PA, n, n, n);
    out.lines.push_back("   check: residual " +
                        E(c, Scaled(res.norm, MatNorm1(c.note.operand, n, n))));
}

// LLt: ||A - L L'|| / ||A||.
void CheckLlt(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    const RCOMat& L = c.reg.Result;
    const ProductResidual res =
        MatProductResidual(L, TransposeOf(L, n, n), &c.note.operand, n, n, n);
    out.lines.push_back("   check: residual " +
                        E(c, Scaled(res.norm, MatNorm1(c.note.operand, n, n))));
}

// pinv: the four conditions that define the pseudo-inverse X of A (m x n), each relative to
// the norms it involves: ||A X A - A|| / (||A|| ||X|| ||A||), ||X A X - X|| / (||X|| ||A||
// ||X||), and the asymmetry of A X and of X A over ||A|| ||X||. The largest is printed.
void CheckPinv(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t m = c.note.rows, n = c.note.cols;
    if (m <= 0 || n <= 0) return;
    const RCOMat& A = c.note.operand;
    const RCOMat& X = c.reg.Result;
    const long double a = MatNorm1(A, m, n), x = MatNorm1(X, n, m);
    long double worst = 0;
    if (a > 0 && x > 0) {
        const RCOMat AX = Times(A, X, m, n, m), XA = Times(X, A, n, m, n);
        const long double ax = a * x;
        for (const long double e : {MatProductResidual(AX, A, &A, m, m, n).norm / (ax * a),
                                    MatProductResidual(XA, X, &X, n, n, m).norm / (ax * x),
                                    Asymmetry(AX, m) / ax, Asymmetry(XA, n) / ax})
            if (!(e <= worst)) worst = e;
    }
    out.lines.push_back("   check: residual " + E(c, worst) +
                        " (the largest of the four Penrose conditions)");
}

// The 80-bit SVD that Cond and NumRank computed: U in Second, V' in Third, the singular values
// as the one row of Result. Its residual ||A - U S V'|| / ||A|| and the orthogonality of U and
// V'.
struct SvdFigures {
    RCOVec s;
    long double residual = 0, orthogonality = 0, normA = 0;
};
SvdFigures SvdOfCommand(const Context& c) {
    const int32_t m = c.note.rows, n = c.note.cols;
    SvdFigures f;
    if (c.reg.Result.size() != 1) return f;
    f.s = c.reg.Result[0];
    const RCOMat& U = c.reg.Second;
    const RCOMat& Vt = c.reg.Third;
    const int32_t k = static_cast<int32_t>(f.s.size());
    RCOMat US;
    MatResize(US, m, n);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < k; ++j) US[i][j] = U[i][j] * f.s[j];
    f.normA = MatNorm1(c.note.operand, m, n);
    f.residual = Scaled(MatProductResidual(US, Vt, &c.note.operand, m, n, n).norm, f.normA);
    f.orthogonality = std::max(GramResidual(U, m, m), GramResidual(TransposeOf(Vt, n, n), n, n));
    return f;
}

// Cond: sigma_max / sigma_min. The SVD's residual moves every singular value by at most
// d = sqrt(n) ||A - U S V'||_1 + sigma_max (orthogonality + 2 u), and the typed operand's
// rounding by u ||A||_F <= u sqrt(n) sigma_max more (Weyl); the quotient then moves by at most
// (d / sigma_min + d / sigma_max) / (1 - d / sigma_min).
void CheckCond(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    const SvdFigures f = SvdOfCommand(c);
    if (f.s.empty()) return;
    const long double big = f.s.front(), small = f.s.back();
    const long double root = std::sqrt(static_cast<long double>(n));
    const long double d =
        root * f.residual * f.normA + big * (f.orthogonality + 2 * kU) + root * kU * big;
    const long double e = small > 0 ? d / small : kInf;
    const long double bound = e < 1 ? (e + d / big) / (1 - e) + kU : kInf;
    out.lines.push_back("   check: residual " + E(c, f.residual) + ", orthogonality " +
                        E(c, f.orthogonality) + ", " + Digits(bound));
}

// NumRank: the SVD's residual, and the gap sigma_r / sigma_(r+1) after the printed rank r,
// sigma_(r+1) never counted below the tolerance max(rows, cols) u sigma_1 that decides it.
void CheckNumRank(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    if (c.note.rows <= 0 || c.note.cols <= 0) return;
    const SvdFigures f = SvdOfCommand(c);
    const size_t r = static_cast<size_t>(c.reg.Scalar);
    long double gap;
    if (f.s.empty() || f.s[0] == 0) {
        gap = r == 0 ? kInf : 0;
    } else if (r == 0 || r > f.s.size()) {
        gap = 0;
    } else {
        const long double noise = std::max(c.note.rows, c.note.cols) * kU * f.s[0];
        gap = f.s[r - 1] / std::max(r < f.s.size() ? f.s[r] : 0, noise);
    }
    out.lines.push_back(
        "   check: residual " + E(c, f.residual) + ", singular value gap " + E(c, gap) +
        (gap < kClearGap ? ", rank is ambiguous at this precision" : ", rank is clear"));
}

// Null: ||A N|| / ||A|| and ||N'N - I|| of the basis N (cols x k); nothing when A has none.
void CheckNull(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t m = c.note.rows, n = c.note.cols, k = c.reg.Cols;
    if (m <= 0 || n <= 0 || k <= 0) return;
    const RCOMat& N = c.reg.Result;
    RCOMat zero;
    MatResize(zero, m, k);
    const ProductResidual res = MatProductResidual(c.note.operand, N, &zero, m, n, k);
    out.lines.push_back("   check: residual " +
                        E(c, Scaled(res.norm, MatNorm1(c.note.operand, m, n))) +
                        ", orthogonality " + E(c, GramResidual(N, n, k)));
}

// The interchanges piv (row k exchanged with row piv[k] at step k, in turn) that put the rows
// in the order perm (row i of P A is row perm[i] of A).
RCoVecE Interchanges(const RCoVecE& perm) {
    const size_t n = perm.size();
    RCoVecE at(n), row(n), piv(n);
    for (size_t i = 0; i < n; ++i) at[i] = row[i] = static_cast<int32_t>(i);
    for (size_t k = 0; k < n; ++k) {
        const int32_t p = at[static_cast<size_t>(perm[k])];
        piv[k] = p;
        const int32_t moved = row[k];
        row[k] = perm[k];
        row[static_cast<size_t>(p)] = moved;
        at[static_cast<size_t>(moved)] = p;
        at[static_cast<size_t>(perm[k])] = static_cast<int32_t>(k);
    }
    return piv;
}

// A\B, X in Result, A noted, B in OperandB. A square A that the solve factored (every pivot
// above the row tolerance) gets the forward bound of the inverse's kind: X - A^-1 B =
// A^-1 (A X - B), so ||X - A^-1 B|| / ||X|| <= cond ||A X - B|| / (||A|| ||X||), with the
// residual's rounding and the typed operands' (2 u cond) added; cond is ||A||_1 times an
// estimate of ||A^-1||_1 from the solve's factorization, taken 3 times (the estimate's reach). A
// tall A gets the least squares residual's orthogonality to A's columns, ||A' r|| / (||A|| ||r||),
// r = B - A X; a wide or numerically singular one the residual ||A X - B|| / (||A|| ||X||) of the
// minimum-norm solution.
void CheckSolve(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t m = c.note.rows, n = c.note.cols, p = c.reg.Cols;
    if (m <= 0 || n <= 0 || p <= 0) return;
    const RCOMat& A = c.note.operand;
    const RCOMat& B = c.reg.OperandB;
    const RCOMat& X = c.reg.Result;
    const long double normA = MatNorm1(A, m, n), normX = MatNorm1(X, n, p);
    const ProductResidual res = MatProductResidual(A, X, &B, m, n, p);
    const long double scale = normA * normX;
    const std::string residual =
        "   check: residual " + E(c, scale > 0 ? res.norm / scale : res.norm);
    if (m == n) {
        // The solve's own factorization, so the path it took is known exactly; its row
        // order gives the interchanges the inverse estimate replays.
        RCOMat LU;
        RCoVecE perm;
        PluFactor(A, n, LU, perm);
        const long double tol = RowTolerance(A, n, n);
        bool factored = true;
        for (int32_t k = 0; k < n; ++k) factored = factored && std::fabs(LU[k][k]) > tol;
        if (factored) {
            const long double cond = normA * InverseNorm1Estimate(LU, n, Interchanges(perm));
            const long double e = 3 * cond * ((res.norm + res.rounding) / scale + 2 * kU);
            const long double bound = normX > 0 ? Relative(e) : (res.norm == 0 ? 0 : kInf);
            out.lines.push_back(residual + ", cond " + E(c, cond) + ", " + Digits(bound));
            return;
        }
    }
    if (m > n) {
        // A' r with r = B - A X; a zero residual is orthogonal to everything.
        RCOMat R;
        MatResize(R, m, p);
        for (int32_t i = 0; i < m; ++i)
            for (int32_t j = 0; j < p; ++j) {
                long double s = B[i][j];
                for (int32_t l = 0; l < n; ++l) s -= A[i][l] * X[l][j];
                R[i][j] = s;
            }
        const long double normR = MatNorm1(R, m, p);
        const long double ortho =
            normR > 0 && normA > 0
                ? MatNorm1(Times(TransposeOf(A, m, n), R, n, m, p), n, p) / (normA * normR)
                : 0;
        out.lines.push_back("   check: orthogonality " + E(c, ortho) +
                            " (the least squares residual against A's columns)");
        return;
    }
    out.lines.push_back(residual);
}

// EigVec: the largest eigenpair residual ||A v - lambda v||_2 / (||A||_1 ||v||_2) (a complex
// pair's vector v = x + i y from its two columns), and the eigenvalues' error estimate: the
// condition 1 / |y^H x| of each eigenvalue from its refinement on a Hessenberg form of the
// operand (as Eig's check does), times its pair's residual plus the reduction's backward
// error 4 n u ||A||. That first-order figure understates a multiple or defective eigenvalue,
// so an ill-conditioned one whose cluster has split is also given half the distance to its
// nearest neighbour. The digits are normwise, relative to the largest eigenvalue magnitude.
void CheckEigVec(const Context& c, CheckOutput& out) {
    if (!c.full || !c.note.kept) return;
    const int32_t n = c.note.rows;
    if (n <= 0) return;
    const RCOMat& A = c.note.operand;
    const RCOMat& V = c.reg.Third;
    const long double normA = MatNorm1(A, n, n);
    if (!std::isfinite(normA)) {
        out.lines.emplace_back("   check: the operand is not finite, no correct digits");
        return;
    }
    long double worstResidual = 0;
    RCOVec residual(static_cast<size_t>(n), 0.0L); // ||A v - lambda v||_2 / ||v||_2
    for (int32_t k = 0; k < n; ++k) {
        PollCancel();
        const long double a = c.reg.Second[static_cast<size_t>(k)][0];
        const long double b = c.reg.Second[static_cast<size_t>(k)][1];
        const bool complex = b != 0 && k + 1 < n;
        long double r2 = 0, v2 = 0;
        for (int32_t i = 0; i < n; ++i) {
            long double ax = 0, ay = 0;
            for (int32_t j = 0; j < n; ++j) {
                ax += A[i][j] * V[j][k];
                if (complex) ay += A[i][j] * V[j][k + 1];
            }
            const long double x = V[i][k], y = complex ? V[i][k + 1] : 0;
            const long double re = ax - a * x + b * y, im = ay - a * y - b * x;
            r2 += re * re + im * im;
            v2 += x * x + y * y;
        }
        residual[static_cast<size_t>(k)] = v2 > 0 ? std::sqrt(r2 / v2) : kInf;
        const long double rel =
            normA > 0 ? residual[static_cast<size_t>(k)] / normA : std::sqrt(r2);
        if (!(rel <= worstResidual)) worstResidual = rel;
        if (complex) { // the conjugate's residual is the same
            ++k;
            residual[static_cast<size_t>(k)] = residual[static_cast<size_t>(k - 1)];
        }
    }
    RCOMat H = A;
    HessenbergReduce(H, n);
    long double worstErr = 0, worstCond = 0, largest = 0;
    std::string ill;
    EigenRefinement f;
    for (int32_t k = 0; k < n; ++k) {
        const long double re = c.reg.Second[static_cast<size_t>(k)][0];
        const long double im = c.reg.Second[static_cast<size_t>(k)][1];
        const bool pair = k > 0 && im != 0 && re == c.reg.Second[static_cast<size_t>(k - 1)][0] &&
                          im == -c.reg.Second[static_cast<size_t>(k - 1)][1];
        if (pair)
            f.im = -f.im;
        else
            f = RefineEigenvalue(H, n, re, im, normA);
        long double err = f.condition * (residual[static_cast<size_t>(k)] + 4 * n * kU * normA);
        if (!(f.condition <= kIllConditioned)) {
            // A multiple or defective eigenvalue splits under rounding into a cluster whose
            // members are each no nearer the true value than half their distance.
            for (int32_t j = 0; j < n; ++j) {
                if (j == k) continue;
                const long double d = std::hypot(re - c.reg.Second[static_cast<size_t>(j)][0],
                                                 im - c.reg.Second[static_cast<size_t>(j)][1]);
                if (d < 1e-3L * normA) err = std::max(err, d / 2);
            }
        }
        largest = std::max(largest, std::hypot(re, im));
        if (!(err <= worstErr)) worstErr = std::isnan(err) ? kInf : err;
        if (!(f.condition <= worstCond)) worstCond = f.condition;
        if (!(f.condition <= kIllConditioned))
            ill += (ill.empty() ? "" : ", ") + std::to_string(k + 1);
    }
    out.lines.push_back("   check: residual " + E(c, worstResidual) + ", cond " + E(c, worstCond) +
                        ", " +
                        Digits(largest > 0 ? worstErr / largest : (worstErr == 0 ? 0 : kInf),
                               "no correct digits: the eigenvalues are too ill-conditioned"));
    if (!ill.empty()) out.lines.push_back("   check: ill-conditioned eigenvalues: " + ill);
}

// The checked commands. A new command's check is one more row.
struct CheckEntry {
    const char* command;
    void (*check)(const Context&, CheckOutput&);
};
const CheckEntry kChecks[] = {
    {"inv(A)", CheckInverse},
    {"inv(B)", CheckInverse},
    {"A^x", CheckInverse},
    {"B^x", CheckInverse},
    {"A/B", CheckDivide},
    {"Det(A)", CheckDeterminant},
    {"Det(B)", CheckDeterminant},
    {"Rank(A)", CheckRank},
    {"Rank(B)", CheckRank},
    {"Norm(A)", CheckNorm},
    {"Norm(B)", CheckNorm},
    {"QR(A)", CheckQr},
    {"QR(B)", CheckQr},
    {"LU(A)", CheckLu},
    {"LU(B)", CheckLu},
    {"Chol(A)", CheckCholesky},
    {"Chol(B)", CheckCholesky},
    {"Svd(A)", CheckSvd},
    {"Svd(B)", CheckSvd},
    {"Eig(A)", CheckEigen},
    {"Eig(B)", CheckEigen},
    // The further commands.
    {"EigVec(A)", CheckEigVec},
    {"EigVec(B)", CheckEigVec},
    {"PLU(A)", CheckPlu},
    {"PLU(B)", CheckPlu},
    {"LLt(A)", CheckLlt},
    {"LLt(B)", CheckLlt},
    {"pinv(A)", CheckPinv},
    {"pinv(B)", CheckPinv},
    {"Cond(A)", CheckCond},
    {"Cond(B)", CheckCond},
    {"Null(A)", CheckNull},
    {"Null(B)", CheckNull},
    {"NumRank(A)", CheckNumRank},
    {"NumRank(B)", CheckNumRank},
    {"A\\B", CheckSolve},
};

} // namespace

Equilibration Equilibrate(const RCOMat& M, int32_t n) {
    Equilibration e;
    e.row.assign(static_cast<size_t>(n), 1.0L);
    e.col.assign(static_cast<size_t>(n), 1.0L);
    auto scaleOf = [](long double m) {
        return m > 0 && std::isfinite(m) ? std::ldexp(1.0L, -std::ilogb(m)) : 1.0L;
    };
    for (int32_t i = 0; i < n; ++i) {
        long double m = 0;
        for (int32_t j = 0; j < n; ++j) m = std::max(m, std::fabs(M[i][j]));
        e.row[i] = scaleOf(m);
    }
    for (int32_t j = 0; j < n; ++j) {
        long double m = 0;
        for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(M[i][j]) * e.row[i]);
        e.col[j] = scaleOf(m);
    }
    for (int32_t j = 0; j < n; ++j) {
        long double s = 0;
        for (int32_t i = 0; i < n; ++i) s += std::fabs(M[i][j]) * e.row[i] * e.col[j];
        if (!(s <= e.norm1)) e.norm1 = s;
    }
    return e;
}

int CorrectDigits(long double bound) {
    if (!(bound < 1)) return 0;
    if (bound <= 0) return 19;
    const long double d = std::floor(-std::log10(bound));
    return d < 0 ? 0 : (d > 19 ? 19 : static_cast<int>(d));
}

bool SingularToWorkingPrecision(long double cond, int32_t n) {
    return !(cond * n * kU < 1);
}

CheckOutput CheckResult(const std::string& command, const ResultRegister& reg,
                        const CheckNote& note, bool full, char sep) {
    CheckOutput out;
    for (const CheckEntry& e : kChecks)
        if (command == e.command) {
            e.check(Context{reg, note, full, sep}, out);
            break;
        }
    return out;
}

// ---- The calculator's side: what the commands note, and the lines after the report -------------

void Calculator::NoteOperand(const RCOMat& M, int32_t rows, int32_t cols, const char* name) {
    checkNote_.name = name;
    checkNote_.rows = rows;
    checkNote_.cols = cols;
    if (!checkResults) return;
    checkNote_.operand = Copy(M, rows, cols);
    checkNote_.kept = true;
}

void Calculator::NotePane(const TextPane& pane, int32_t rows, int32_t cols, const char* name) {
    if (!checkResults) return;
    const FlagsKept flags;
    RCOMat M;
    ReadPane(pane, M, name);
    NoteOperand(M, rows, cols, name);
}

void Calculator::NoteInverted(const RCOMat& M, int32_t n, const char* name, const RCOMat* base,
                              int32_t products) {
    const FlagsKept flags;
    NoteOperand(M, n, n, name);
    checkNote_.inverted = true;
    checkNote_.norm1 = MatNorm1(M, n, n);
    checkNote_.scaling = Equilibrate(M, n);
    checkNote_.powerProducts = base ? products : 0;
    checkNote_.baseNorm1 = base ? MatNorm1(*base, n, n) : 0;
}

void Calculator::FinishReport() {
    if (!running_ || (!checkResults && !checkNote_.inverted)) return;
    const FlagsKept flags;
    const CheckOutput out =
        CheckResult(running_->title, reg, checkNote_, checkResults, decimalSeparator);
    if (out.warning.empty() && out.lines.empty()) return;
    // Before the block's closing empty line.
    result.Truncate(result.LineCount() - 1);
    if (!out.warning.empty()) result.AppendLine(out.warning);
    for (const std::string& line : out.lines) result.AppendLine(line);
    result.AppendLine("");
}

} // namespace Unit1
