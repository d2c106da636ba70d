// The commands beyond the button grid: eigenvectors, pivoted LU, Cholesky L*L', pseudo-inverse,
// condition number, null space, reduced row echelon form, numerical rank and A\B. They run in
// the same frame as the 43 (title line; an error line and an empty line when refused; the
// report) and print through the same report and FormatNumber. Each family's body, handlers
// and table rows are together; MoreCommands() lists them in menu order, A before B.
#include "Unit1/Calculator.h"

#include "Unit1/Errors.h"
#include "Unit1/Frame.h"
#include "Unit1/Report.h"

#include <cmath>
#include <string>

namespace Unit1 {

using namespace Rozurad2;
using C = Calculator;

namespace {
std::string Title(const char* fmt, const char* name) {
    return Printf(fmt, name, name, name);
}
} // namespace

// ---- Eigenvalues with eigenvectors --------------------------------------------------------------

void Calculator::EigVecOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkEigVec, Title("EigVec(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    if (!f.Require(r == c,
                   Title(" Error: To Calculate EigVec(%s), the Matrix must be square!", name)))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    RCOVec wr, wi;
    const bool converged = EigenVectors(reg.Work, r, wr, wi, reg.Third);
    if (!f.Require(converged, Title(" Error: EigVec(%s) did not converge!", name))) return;
    MatResize(reg.Second, r, 2);
    for (int32_t k = 0; k < r; ++k) {
        reg.Second[static_cast<size_t>(k)][0] = wr[static_cast<size_t>(k)];
        reg.Second[static_cast<size_t>(k)][1] = wi[static_cast<size_t>(k)];
    }
    f.Report();
}
void Calculator::EigVecAClick() {
    EigVecOf(ws.A, "A");
}
void Calculator::EigVecBClick() {
    EigVecOf(ws.B, "B");
}
const CommandInfo kEigVecA{0, "Eigenvalues and eigenvectors; A*V=V*D", "EigVec(A)", "EigVec(A)",
                           &C::EigVecAClick};
const CommandInfo kEigVecB{0, "Eigenvalues and eigenvectors; B*V=V*D", "EigVec(B)", "EigVec(B)",
                           &C::EigVecBClick};

// ---- Factorizations ---------------------------------------------------------------------------

void Calculator::PluOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkPLU, Title("PLU(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    if (!f.Require(r == c, Title(" Error: To Calculate PLU(%s), the Matrix must be square!", name)))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    PluDecompose(reg.Work, r, reg.Result, reg.Second, reg.Third);
    f.Report();
}
void Calculator::PluAClick() {
    PluOf(ws.A, "A");
}
void Calculator::PluBClick() {
    PluOf(ws.B, "B");
}
const CommandInfo kPluA{0, "LU factorization with row interchanges; P*A=L*U", "PLU(A)", "PLU(A)",
                        &C::PluAClick};
const CommandInfo kPluB{0, "LU factorization with row interchanges; P*B=L*U", "PLU(B)", "PLU(B)",
                        &C::PluBClick};

void Calculator::LltOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkMatrix, Title("LLt(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    if (!f.Require(r == c, Title(" Error: To Calculate LLt(%s), the Matrix must be square!", name)))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    if (!f.Require(IsSymmetric(reg.Work, r),
                   Title(" Error: To Calculate LLt(%s), the Matrix must be symmetric!", name)))
        return;
    long double pivot = 0;
    const int32_t failed = CholeskyDecompose(reg.Work, r, reg.Result, pivot);
    if (failed >= 0) {
        // The pivot's value in the general rendering: the precision setting could not show
        // every value (a huge one stops FormatNumber), and an error line must always print.
        const std::string line =
            Title(" Error: To Calculate LLt(%s), the Matrix must be positive definite", name) +
            Printf(" (pivot %d is ", static_cast<int>(failed) + 1) +
            GeneralRendering(pivot, decimalSeparator) + ")!";
        f.Require(false, line);
        return;
    }
    f.Report();
}
void Calculator::LltAClick() {
    LltOf(ws.A, "A");
}
void Calculator::LltBClick() {
    LltOf(ws.B, "B");
}
const CommandInfo kLltA{0, "Cholesky factorization; A=L*L'", "LLt(A)", "LLt(A)", &C::LltAClick};
const CommandInfo kLltB{0, "Cholesky factorization; B=L*L'", "LLt(B)", "LLt(B)", &C::LltBClick};

// ---- From the singular value decomposition ------------------------------------------------------

void Calculator::PinvOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkMatrix, Title("pinv(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    reg.Rows = c;
    reg.Cols = r;
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    RCOVec s;
    const bool converged = PseudoInverse(reg.Work, r, c, reg.Result, s);
    if (!f.Require(converged, Title(" Error: pinv(%s) did not converge!", name))) return;
    RecordSingularValues(s, r, c);
    f.Report();
}
void Calculator::PinvAClick() {
    PinvOf(ws.A, "A");
}
void Calculator::PinvBClick() {
    PinvOf(ws.B, "B");
}
const CommandInfo kPinvA{0, "Moore-Penrose pseudo-inverse", "pinv(A)", "pinv(A)", &C::PinvAClick};
const CommandInfo kPinvB{0, "Moore-Penrose pseudo-inverse", "pinv(B)", "pinv(B)", &C::PinvBClick};

void Calculator::CondOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkScalar, Title("Cond(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    if (!f.Require(r == c,
                   Title(" Error: To Calculate Cond(%s), the Matrix must be square!", name)))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    long double cond = 0;
    RCOVec s;
    const bool converged = ConditionNumber(reg.Work, r, cond, reg.Second, s, reg.Third);
    reg.Result.assign(1, s); // the singular values, for the check
    if (!f.Require(converged, Title(" Error: Cond(%s) did not converge!", name))) return;
    if (!f.Require(!std::isinf(cond), Title(" Error: %s is singular, Cond(%s) is infinite!", name)))
        return;
    reg.Scalar = cond;
    RecordSingularValues(s, r, c);
    f.Report();
}
void Calculator::CondAClick() {
    CondOf(ws.A, "A");
}
void Calculator::CondBClick() {
    CondOf(ws.B, "B");
}
const CommandInfo kCondA{0, "Condition number in the 2-norm", "Cond(A)", "Cond(A)", &C::CondAClick};
const CommandInfo kCondB{0, "Condition number in the 2-norm", "Cond(B)", "Cond(B)", &C::CondBClick};

void Calculator::NullOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkNull, Title("Null(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    const bool converged = NullSpace(reg.Work, r, c, reg.Result);
    if (!f.Require(converged, Title(" Error: Null(%s) did not converge!", name))) return;
    reg.Rows = c;
    reg.Cols = c == 0 ? 0 : static_cast<int32_t>(reg.Result[0].size());
    f.Report();
}
void Calculator::NullAClick() {
    NullOf(ws.A, "A");
}
void Calculator::NullBClick() {
    NullOf(ws.B, "B");
}
const CommandInfo kNullA{0, "Orthonormal basis of the null space", "Null(A)", "Null(A)",
                         &C::NullAClick};
const CommandInfo kNullB{0, "Orthonormal basis of the null space", "Null(B)", "Null(B)",
                         &C::NullBClick};

void Calculator::NumRankOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkScalar, Title("NumRank(%s)", name));
    const int32_t r = PaneRowCount(pane), c = PaneColCount(pane);
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(pane, reg.Work, name);
    NoteOperand(reg.Work, r, c, name);
    RCOVec s;
    const bool converged = SvdFactors(reg.Work, r, c, reg.Second, s, reg.Third);
    if (!f.Require(converged, Title(" Error: NumRank(%s) did not converge!", name))) return;
    reg.Scalar = NumericalRank(s, r, c);
    reg.Result.assign(1, s); // the singular values, for the check
    RecordSingularValues(s, r, c);
    f.Report();
}
void Calculator::NumRankAClick() {
    NumRankOf(ws.A, "A");
}
void Calculator::NumRankBClick() {
    NumRankOf(ws.B, "B");
}
const CommandInfo kNumRankA{0, "Numerical rank from the singular values", "NumRank(A)",
                            "NumRank(A)", &C::NumRankAClick};
const CommandInfo kNumRankB{0, "Numerical rank from the singular values", "NumRank(B)",
                            "NumRank(B)", &C::NumRankBClick};

// ---- Row echelon form -------------------------------------------------------------------------

void Calculator::RrefOf(const TextPane& pane, const char* name) {
    Frame f(*this, rkMatrix, Title("Rref(%s)", name));
    reg.Rows = PaneRowCount(pane);
    reg.Cols = PaneColCount(pane);
    ReadPane(pane, reg.Result, name);
    ReducedRowEchelon(reg.Result, reg.Rows, reg.Cols);
    f.Report();
}
void Calculator::RrefAClick() {
    RrefOf(ws.A, "A");
}
void Calculator::RrefBClick() {
    RrefOf(ws.B, "B");
}
const CommandInfo kRrefA{0, "Reduced row echelon form", "Rref(A)", "Rref(A)", &C::RrefAClick};
const CommandInfo kRrefB{0, "Reduced row echelon form", "Rref(B)", "Rref(B)", &C::RrefBClick};

// ---- A\B --------------------------------------------------------------------------------------

void Calculator::SolveClick() {
    Frame f(*this, rkMatrix, "A\\B");
    const int32_t rA = PaneRowCount(ws.A), cA = PaneColCount(ws.A);
    const int32_t rB = PaneRowCount(ws.B), cB = PaneColCount(ws.B);
    if (!f.Require(rA == rB, " Error: To Calculate A\\B, A(Row)=B(Row)!")) return;
    reg.Rows = cA;
    reg.Cols = cB;
    ReadPane(ws.A, reg.OperandA, "A");
    ReadPane(ws.B, reg.OperandB, "B");
    NoteOperand(reg.OperandA, rA, cA, "A");
    const bool converged = SolveLeastSquares(reg.OperandA, reg.OperandB, rA, cA, cB, reg.Result);
    if (!f.Require(converged, " Error: A\\B did not converge!")) return;
    f.Report();
}
const CommandInfo kSolve{0, "Solve A*X=B; least squares or minimum norm when A is not square",
                         "A\\B", "A\\B", &C::SolveClick};

// ---- The table ----------------------------------------------------------------------------------

const std::vector<CommandInfo>& MoreCommands() {
    // clang-format off
    static const std::vector<CommandInfo> table = {
        kEigVecA, kEigVecB,
        kPluA, kPluB,
        kLltA, kLltB,
        kPinvA, kPinvB,
        kCondA, kCondB,
        kNullA, kNullB,
        kRrefA, kRrefB,
        kNumRankA, kNumRankB,
        kSolve,
    };
    // clang-format on
    return table;
}

const CommandInfo* FindMoreCommand(const std::string& title) {
    for (const auto& c : MoreCommands())
        if (title == c.title) return &c;
    return nullptr;
}

} // namespace Unit1
