// The 43 command handlers. Every one runs the same frame: set Kind, append the title line,
// count the operand panes, check the precondition (an error line and an empty line end the
// command), size and read the slots, compute, report.
#include "Unit1/Calculator.h"

#include "Unit1/Errors.h"

#include "Rozurad2/Cancel.h"

#include <chrono>
#include <cmath>

namespace Unit1 {

using namespace Rozurad2;

// One operand of a command: its pane, its name in titles and messages, and the slot that
// the two-operand commands, the powers and the norm read it into.
struct Calculator::Operand {
    const TextPane& pane;
    const char* name;
    RCOMat& slot;
    std::string Title(const char* fmt) const { return Format(fmt, name, name); }
};

Calculator::Operand Calculator::OpA() {
    return {ws.A, "A", reg.OperandA};
}
Calculator::Operand Calculator::OpB() {
    return {ws.B, "B", reg.OperandB};
}

// The command frame.
class Frame {
  public:
    Frame(Calculator& c, ResultKind kind, const std::string& title) : c_(c) {
        c_.reg.Kind = kind;
        c_.titleLine_ = c_.result.LineCount();
        c_.titleText_ = title;
        c_.result.AppendLine(title);
    }
    // Step 4 (and the failures found while computing): when ok is false, append the error
    // line and the line after it and stop. Arithmetic errors raised before are reported
    // first, as they would have stopped the command where they happened.
    bool Require(bool ok, const std::string& errorLine, const char* after = "") {
        if (ok) return true;
        FpCheck();
        c_.refused_ = true;
        c_.result.AppendLine(errorLine);
        c_.result.AppendLine(after);
        return false; // Run puts Kind back at rkMatrix
    }
    void Report() {
        FpCheck();
        if (!c_.reportSeconds) return c_.ResultReport();
        const auto start = std::chrono::steady_clock::now();
        c_.ResultReport();
        *c_.reportSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

  private:
    Calculator& c_;
};

void Calculator::ReadPane(const TextPane& pane, RCOMat& slot, const char* name, bool negate) {
    ReadPaneMatrix(pane, slot, decimalSeparator, name, negate);
}

long double Calculator::ReadX() {
    const long double x = StrToExtended(ws.X, decimalSeparator);
    reg.Coefficient = x;
    return x;
}

namespace {
void Identity(RCOMat& M) {
    MatClear(M);
    for (size_t i = 0; i < M.size() && i < M[i].size(); ++i) M[i][i] = 1.0L;
}
} // namespace

// ---- Show, transpose, scale ---------------------------------------------------------------

void Calculator::Show(const Operand& op) {
    Frame f(*this, rkMatrix, op.name);
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    ReadPane(op.pane, reg.Result, op.name);
    f.Report();
}

void Calculator::Transpose(const Operand& op) {
    Frame f(*this, rkMatrix, op.Title("%s'"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = c;
    reg.Cols = r;
    ReadPane(op.pane, reg.Work, op.name);
    MatResize(reg.Result, c, r);
    MatTranspose(reg.Work, reg.Result);
    f.Report();
}

void Calculator::Scale(const Operand& op) {
    Frame f(*this, rkMatrix, op.Title("%s*x"));
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    ReadPane(op.pane, reg.Work, op.name);
    MatResize(reg.Result, reg.Rows, reg.Cols);
    const long double x = ReadX();
    MatScale(reg.Work, reg.Result, x);
    f.Report();
}

// ---- Two-operand element-wise commands ------------------------------------------------------

void Calculator::ElementWise(const char* title, const char* errorLine,
                             void (*op)(const RCOMat&, const RCOMat&, RCOMat&), bool negateB) {
    Frame f(*this, rkMatrix, title);
    const int32_t rA = PaneRowCount(ws.A), cA = PaneColCount(ws.A);
    const int32_t rB = PaneRowCount(ws.B), cB = PaneColCount(ws.B);
    if (!f.Require(rA == rB && cA == cB, errorLine)) return;
    reg.Rows = rA;
    reg.Cols = cA;
    ReadPane(ws.A, reg.OperandA, "A");
    ReadPane(ws.B, reg.OperandB, "B", negateB);
    MatResize(reg.Result, rA, cA);
    op(reg.OperandA, reg.OperandB, reg.Result);
    f.Report();
}

// The array product and quotient walk B's items themselves; a short row's missing elements
// are the 0 they are everywhere else.
void Calculator::ArrayLoop(bool quotient) {
    Frame f(*this, rkMatrix, quotient ? "A./B" : "A.*B");
    const int32_t rA = PaneRowCount(ws.A), cA = PaneColCount(ws.A);
    const int32_t rB = PaneRowCount(ws.B), cB = PaneColCount(ws.B);
    if (quotient) {
        if (!f.Require(rA == rB && cA == cB,
                       " Error: To Calculate A./B, the two Matrixs must be same dimensions!"))
            return;
    } else if (!f.Require(rA == rB && cA == cB,
                          " Error: To Calculate A.*B, the two Matrixs must be same dimensions!",
                          " ")) {
        return;
    }
    reg.Rows = rA;
    reg.Cols = cA;
    ReadPane(ws.A, reg.OperandA, "A");
    MatResize(reg.OperandB, rA, cA);
    MatClear(reg.OperandB);
    MatResize(reg.Result, rA, cA);
    bool stopped = false;
    const PaneRows rows(ws.B, "B");
    rows.ForEach([&](int32_t i, const std::vector<std::string_view>& items) {
        if (stopped) return;
        const size_t ui = static_cast<size_t>(i);
        for (size_t j = 0; j < static_cast<size_t>(cA); ++j) {
            const long double b =
                j < items.size() ? StrToExtended(items[j], decimalSeparator) : 0.0L;
            reg.OperandB[ui][j] = b;
            if (!quotient) {
                reg.Result[ui][j] = reg.OperandA[ui][j] * b;
            } else if (!f.Require(b != 0, " Error: To Calculate A./B, the Matrix B without 0!")) {
                stopped = true;
                return;
            } else {
                reg.Result[ui][j] = reg.OperandA[ui][j] / b;
            }
        }
    });
    if (!stopped) f.Report();
}

// ---- Scalar and dimension commands ----------------------------------------------------------

void Calculator::ScalarOf(const Operand& op, const char* title, long double (*fn)(const RCOMat&)) {
    Frame f(*this, rkScalar, op.Title(title));
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    ReadPane(op.pane, reg.Result, op.name);
    reg.Scalar = fn(reg.Result);
    f.Report();
}

void Calculator::Dimension(const Operand& op) {
    Frame f(*this, rkDimension, op.Title("Dim(%s)"));
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    ReadPane(op.pane, reg.Result, op.name);
    MatrixSize(reg.Result, reg.DimRows, reg.DimCols);
    f.Report();
}

void Calculator::Determinant(const Operand& op) {
    Frame f(*this, rkScalar, op.Title("Det(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, op.Title(" Error: To Calculate Det(%s), the Matrix must be square!")))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(op.pane, reg.Result, op.name);
    reg.Scalar = Rozurad2::Determinant(reg.Result, r, c);
    f.Report();
}

void Calculator::Rank(const Operand& op) {
    Frame f(*this, rkScalar, op.Title("Rank(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(op.pane, reg.Result, op.name);
    reg.Scalar = MatRank(reg.Result, r, c);
    f.Report();
}

// The matrix 2-norm: the largest diagonal element of S, scanned row by row from 0.
void Calculator::Norm(const Operand& op) {
    Frame f(*this, rkScalar, op.Title("Norm(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    reg.Scalar = 0;
    ReadPane(op.pane, op.slot, op.name);
    MatResize(reg.Second, r, r);
    MatResize(reg.Third, c, c);
    const bool converged =
        SingularValueDecompose(op.slot, reg.Second, reg.Third, SvdTolerance, r, c);
    if (!f.Require(converged, op.Title(" Error: Norm(%s) did not converge!"))) return;
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j)
            if (i == j && op.slot[i][j] > reg.Scalar) reg.Scalar = op.slot[i][j];
    f.Report();
}

// ---- Inverse, right division, powers --------------------------------------------------------

void Calculator::Inverse(const Operand& op) {
    Frame f(*this, rkMatrix, op.Title("inv(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, op.Title(" Error: To Calculate inv(%s), the Matrix must be square!")))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(op.pane, reg.Work, op.name);
    MatResize(reg.Result, r, r);
    MatInverse(reg.Work, reg.Result);
    if (!f.Require(MatError != meSingular,
                   op.Title(" Error: To Calculate inv(%s), the Matrix is singular!")))
        return;
    f.Report();
}

void Calculator::Power(const Operand& op) {
    const long double x = StrToExtended(ws.X, decimalSeparator);
    if (!(std::fabs(x) < 2147483648.0L))
        throw CalcError(Format("Exponent %s is out of range", ws.X.c_str()));
    reg.Coefficient = x;
    const int32_t n = static_cast<int32_t>(std::trunc(x));
    Frame f(*this, rkMatrix, Format("%s^(%d)", op.name, n));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, op.Title(" Error: To Calculate %s^x, %s must be square! "))) return;
    reg.Rows = r;
    reg.Cols = c;
    MatResize(op.slot, r, r);
    MatResize(reg.Result, r, r);
    MatResize(reg.Work, r, r);
    ReadPane(op.pane, op.slot, op.name);
    if (n == 0) {
        Identity(reg.Result);
    } else if (n == 1) {
        reg.Result = op.slot;
    } else if (n == -1) {
        MatInverse(op.slot, reg.Result);
    } else {
        // |n| - 1 products on the right, no squaring; a negative power inverts the result.
        reg.Work = op.slot;
        const int64_t steps = std::llabs(static_cast<int64_t>(n)) - 1;
        for (int64_t k = 0; k < steps; ++k) {
            PollCancel();
            MatMultiply(reg.Work, op.slot, reg.Result);
            reg.Work = reg.Result;
            // An overflow ends the command where it happens, not |n| products later.
            FpCheck();
        }
        if (n < 0) MatInverse(reg.Work, reg.Result);
    }
    if (n < 0 &&
        !f.Require(MatError != meSingular, op.Title(" Error: To Calculate %s^x, %s is singular!")))
        return;
    f.Report();
}

// ---- Decompositions -------------------------------------------------------------------------

void Calculator::Qr(const Operand& op) {
    Frame f(*this, rkQR, op.Title("QR(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r >= c, " Error: To Calculate QR, Row>=Col!")) return;
    reg.Rows = r;
    reg.Cols = c;
    MatResize(reg.Second, r, r);
    ReadPane(op.pane, reg.Third, op.name);
    QrDecompose(reg.Third, r, c, reg.Second);
    // The routine's Q satisfies Q*A = R; the Q of A = Q*R is its transpose.
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = i + 1; j < r; ++j) std::swap(reg.Second[i][j], reg.Second[j][i]);
    f.Report();
}

void Calculator::Lu(const Operand& op) {
    Frame f(*this, rkLU, op.Title("LU(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    MatResize(reg.Second, r, c);
    MatResize(reg.Third, r, c);
    ReadPane(op.pane, reg.Result, op.name);
    const int32_t code = LuDecompose(reg.Result, reg.Second, reg.Third, r, c);
    if (!f.Require(code != -1, " Error: To Calculate LU, Matrix must be square!")) return;
    if (!f.Require(code != 0, " Error:  Calculate LU failed!")) return;
    f.Report();
}

// M = L*D*L' from the diagonal and upper triangle of M; L's entries go into M's strictly
// lower triangle. v, s and d are doubles: every value stored into them is rounded, while the
// products and differences are formed in extended precision.
void Calculator::Cholesky(const Operand& op) {
    Frame f(*this, rkLDL, op.Title("Chol(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, " Error: To Calculate Cholesky, Row=Col!")) return;
    const int32_t n = r;
    reg.Rows = r;
    reg.Cols = c;
    MatResize(reg.Second, n, n);
    MatResize(reg.Third, n, n);
    ReadPane(op.pane, reg.Result, op.name);
    RCOMat& M = reg.Result;
    std::vector<double> d(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        double s = static_cast<double>(M[i][i]);
        for (int32_t j = 0; j < i; ++j) {
            v[j] = static_cast<double>(M[j][i]);
            for (int32_t k = 0; k < j; ++k)
                v[j] = static_cast<double>(static_cast<long double>(v[j]) -
                                           M[j][k] * static_cast<long double>(v[k]));
            if (d[j] == 0) {
                if (!f.Require(v[j] == 0, " No Cholesky decomposition!")) return;
                M[i][j] = 1.0L;
            } else {
                M[i][j] = static_cast<long double>(v[j]) / static_cast<long double>(d[j]);
            }
            s = static_cast<double>(static_cast<long double>(s) -
                                    M[i][j] * static_cast<long double>(v[j]));
        }
        d[i] = s;
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            reg.Second[i][j] = j < i ? M[i][j] : (j == i ? 1.0L : 0.0L);
            reg.Third[i][j] = j == i ? static_cast<long double>(d[i]) : 0.0L;
        }
    f.Report();
}

void Calculator::Svd(const Operand& op) {
    Frame f(*this, rkSVD, op.Title("Svd(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    // Both operands are read into OperandA, which the report prints as S.
    ReadPane(op.pane, reg.OperandA, op.name);
    // U's columns that the routine leaves unwritten print as 0, not as stale values.
    MatResize(reg.Second, r, r);
    MatClear(reg.Second);
    MatResize(reg.Third, c, c);
    const bool converged =
        SingularValueDecompose(reg.OperandA, reg.Second, reg.Third, SvdTolerance, r, c);
    if (!f.Require(converged, op.Title(" Error: Svd(%s) did not converge!"))) return;
    f.Report();
}

void Calculator::Eigen(const Operand& op) {
    Frame f(*this, rkEigen, op.Title("Eig(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, op.Title(" Error: To Calculate Eig(%s), Row=Col!"))) return;
    const int32_t n = r;
    reg.Rows = n;
    reg.Cols = n;
    const size_t n1 = static_cast<size_t>(n) + 1;
    reg.EigenWork.assign(n1, std::vector<double>(n1, 0.0));
    reg.EigenRe.assign(n1, 0.0);
    reg.EigenIm.assign(n1, 0.0);
    const PaneRows rows(op.pane, op.name);
    rows.ForEach([&](int32_t i, const std::vector<std::string_view>& items) {
        for (size_t j = 0; j < items.size(); ++j)
            reg.EigenWork[static_cast<size_t>(i) + 1][j + 1] =
                static_cast<double>(StrToExtended(items[j], decimalSeparator));
    });
    BalanceMatrix(reg.EigenWork, n);
    ReduceToHessenberg(reg.EigenWork, n);
    const bool converged = HessenbergQrEigenvalues(reg.EigenWork, n, reg.EigenRe, reg.EigenIm);
    if (!f.Require(converged, op.Title(" Error: Eig(%s) did not converge!"))) return;
    f.Report();
}

// ---- The handlers ---------------------------------------------------------------------------

void Calculator::SpeedButton1Click() {
    Show(OpA());
}
void Calculator::SpeedButton5Click() {
    Show(OpB());
}
void Calculator::SpeedButton2Click() {
    Transpose(OpA());
}
void Calculator::SpeedButton7Click() {
    Transpose(OpB());
}
void Calculator::SpeedButton4Click() {
    ElementWise("A+B", " Error: To Calculate A+B, the two Matrice must be same dimensions!", MatAdd,
                false);
}
void Calculator::SpeedButton9Click() {
    ElementWise("A-B", " Error: To Calculate A-B, the two Matrice must be same dimensions!", MatAdd,
                true);
}
void Calculator::SpeedButton21Click() {
    ElementWise("A&B", " Error: To Calculate A&B, the two Matrice must be same dimensions!", MatAnd,
                false);
}
void Calculator::SpeedButton22Click() {
    ElementWise("A|B", " Error: To Calculate A|B, the two Matrice must be same dimensions!", MatOr,
                false);
}
void Calculator::SpeedButton23Click() {
    ElementWise("A#B", " Error: To Calculate A#B, the two Matrice must be same dimensions!", MatXor,
                false);
}
void Calculator::SpeedButton18Click() {
    Frame f(*this, rkMatrix, "A*B");
    const int32_t rA = PaneRowCount(ws.A), cA = PaneColCount(ws.A);
    const int32_t rB = PaneRowCount(ws.B), cB = PaneColCount(ws.B);
    if (!f.Require(cA == rB, " Error: To Calculate A*B, A(Col)=B(Row)!")) return;
    reg.Rows = rA;
    reg.Cols = cB;
    ReadPane(ws.A, reg.OperandA, "A");
    ReadPane(ws.B, reg.OperandB, "B");
    MatResize(reg.Result, rA, cB);
    MatMultiply(reg.OperandA, reg.OperandB, reg.Result);
    f.Report();
}
void Calculator::SpeedButton38Click() {
    Frame f(*this, rkMatrix, "A/B");
    const int32_t rA = PaneRowCount(ws.A), cA = PaneColCount(ws.A);
    const int32_t rB = PaneRowCount(ws.B), cB = PaneColCount(ws.B);
    if (!f.Require(rB == cA && cB == rB,
                   " Error: To Calculate A/B, B Should be square, and A(Col)=B(Row)!"))
        return;
    reg.Rows = rA;
    reg.Cols = cA;
    ReadPane(ws.A, reg.OperandA, "A");
    ReadPane(ws.B, reg.OperandB, "B");
    MatResize(reg.Work, rB, cB);
    MatResize(reg.Result, rA, cB);
    MatInverse(reg.OperandB, reg.Work);
    if (!f.Require(MatError != meSingular, " Error: To Calculate A/B, B is singular!")) return;
    MatMultiply(reg.OperandA, reg.Work, reg.Result);
    f.Report();
}
void Calculator::SpeedButton39Click() {
    ArrayLoop(false);
}
void Calculator::SpeedButton40Click() {
    ArrayLoop(true);
}
void Calculator::SpeedButton16Click() {
    Scale(OpA());
}
void Calculator::SpeedButton17Click() {
    Scale(OpB());
}
void Calculator::SpeedButton10Click() {
    ScalarOf(OpA(), "Max(%s)", MaxElement);
}
void Calculator::SpeedButton12Click() {
    ScalarOf(OpB(), "Max(%s)", MaxElement);
}
void Calculator::SpeedButton11Click() {
    ScalarOf(OpA(), "Min(%s)", MinElement);
}
void Calculator::SpeedButton13Click() {
    ScalarOf(OpB(), "Min(%s)", MinElement);
}
void Calculator::SpeedButton24Click() {
    ScalarOf(OpA(), "Trace(%s)", MatTrace);
}
void Calculator::SpeedButton25Click() {
    ScalarOf(OpB(), "Trace(%s)", MatTrace);
}
void Calculator::SpeedButton19Click() {
    Dimension(OpA());
}
void Calculator::SpeedButton20Click() {
    Dimension(OpB());
}
void Calculator::SpeedButton6Click() {
    Inverse(OpA());
}
void Calculator::SpeedButton8Click() {
    Inverse(OpB());
}
void Calculator::SpeedButton27Click() {
    Power(OpA());
}
void Calculator::SpeedButton44Click() {
    Power(OpB());
}
void Calculator::SpeedButton32Click() {
    Determinant(OpA());
}
void Calculator::SpeedButton37Click() {
    Determinant(OpB());
}
void Calculator::SpeedButton34Click() {
    Rank(OpA());
}
void Calculator::SpeedButton35Click() {
    Rank(OpB());
}
void Calculator::SpeedButton14Click() {
    Norm(OpA());
}
void Calculator::SpeedButton15Click() {
    Norm(OpB());
}
void Calculator::SpeedButton26Click() {
    Qr(OpA());
}
void Calculator::SpeedButton28Click() {
    Qr(OpB());
}
void Calculator::SpeedButton29Click() {
    Lu(OpA());
}
void Calculator::SpeedButton30Click() {
    Lu(OpB());
}
void Calculator::SpeedButton31Click() {
    Cholesky(OpA());
}
void Calculator::SpeedButton36Click() {
    Cholesky(OpB());
}
void Calculator::SpeedButton41Click() {
    Svd(OpA());
}
void Calculator::SpeedButton42Click() {
    Svd(OpB());
}
void Calculator::SpeedButton33Click() {
    Eigen(OpA());
}
void Calculator::SpeedButton43Click() {
    Eigen(OpB());
}

} // namespace Unit1
