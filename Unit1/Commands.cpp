// The commands. Every one runs the same frame: set Kind, append the title line, count the
// operand panes, check the precondition (an error line and an empty line end the command),
// size and read the slots, compute, report. Each family below has its shared body, its
// handlers and their table rows together; the table at the end puts the rows in Auto order.
#include "Unit1/Calculator.h"

#include "Unit1/Errors.h"
#include "Unit1/Frame.h"

#include "Rozurad2/Cancel.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Unit1 {

using namespace Rozurad2;
using C = Calculator;

// ---- Start-up, running a command, Auto ------------------------------------------------------

namespace {
// The three text rows of a 3-by-3 identity matrix, appended as written into both operand panes at
// start-up.
const char* const kIdentityLines[] = {"1 0 0", "0 1 0", "0 0 1"};
} // namespace

// Start-up state: an empty result, A and B both set to the 3-by-3 identity, x of 1 and a precision
// of 3. PrecisionFactor 1000 is 10 raised to that precision of 3. A coefficient of 1 matches x.
void Calculator::FormCreate() {
    ClearResult();
    ws.A.Clear();
    ws.B.Clear();
    for (const char* line : kIdentityLines) ws.A.AppendLine(line);
    for (const char* line : kIdentityLines) ws.B.AppendLine(line);
    ws.X = "1";
    ws.Precision = "3";
    reg.Kind = rkMatrix;
    reg.Scalar = 0;
    reg.DimRows = 0;
    reg.DimCols = 0;
    reg.Coefficient = 1.0L;
    reg.PrecisionFactor = 1000.0L;
}

// Cuts the result back to the command's title line and puts back the text kept for it. A title
// index of -1 (none yet written) or one past the end leaves the result untouched.
void Calculator::RollBackToTitle() {
    if (titleLine_ < 0 || titleLine_ >= result.LineCount()) return;
    result.Truncate(titleLine_ + 1);
    result.ReplaceLine(titleLine_, titleText_);
}

// Resets every per-command field before the handler runs, so a cancelled or refused command never
// shows the previous command's parts or check note. A cancellation is turned into a " Cancelled!"
// block recorded as Cancelled. Allocation failures go through OutOfMemory, which always throws, so
// those paths leave Run by exception without recording a block. Any other exception resets Kind
// and is rethrown unchanged.
Outcome Calculator::Run(const CommandInfo& command) {
    FpClear();
    titleLine_ = -1;
    refused_ = false;
    printedParts_.clear();
    running_ = &command;
    // A fresh note, so the check of this command cannot read operands or norms noted by the one
    // before.
    checkNote_ = CheckNote{};
    try {
        (this->*command.handler)();
    } catch (const Rozurad2::Cancelled&) {
        // Kind is reset on every exit path, including here, so no later reader sees a scalar or
        // decomposition kind left by an unfinished command.
        reg.Kind = rkMatrix;
        FpClear();
        RollBackToTitle();
        result.AppendLine(" Cancelled!");
        result.AppendLine("");
        RecordBlock(command, Outcome::Cancelled);
        return Outcome::Cancelled;
    } catch (const std::bad_alloc&) {
        // OutOfMemory throws, so control never reaches the lines after the try block from this
        // handler.
        OutOfMemory();
    } catch (const std::length_error&) {
        OutOfMemory(); // a size beyond what a vector can address
    } catch (...) {
        reg.Kind = rkMatrix;
        throw;
    }
    reg.Kind = rkMatrix;
    // refused_ was cleared at the top of Run, so Refused here can only come from this command.
    const Outcome outcome = refused_ ? Outcome::Refused : Outcome::Printed;
    RecordBlock(command, outcome);
    return outcome;
}

// The slots hold nothing a later command reads: releasing them gives back what the failed
// command managed to allocate.
void Calculator::OutOfMemory() {
    // Swapping each container with an empty temporary gives back its capacity as well as its
    // elements; clearing alone would keep the allocation.
    reg.Kind = rkMatrix;
    for (RCOMat* slot :
         {&reg.OperandA, &reg.OperandB, &reg.Work, &reg.Result, &reg.Second, &reg.Third})
        RCOMat().swap(*slot);
    matrx2().swap(reg.EigenWork);
    std::vector<double>().swap(reg.EigenRe);
    std::vector<double>().swap(reg.EigenIm);
    std::vector<BlockPart>().swap(printedParts_);
    checkNote_ = CheckNote{};
    // The rollback comes after the slots are released, so the block ends at its title before the
    // error is raised.
    RollBackToTitle();
    throw CalcError("Out of memory");
}

// The Auto command runs every table entry in order, through the click callback when one is set,
// otherwise through Run. The first Cancelled outcome ends the batch and is returned at once. A
// Refused outcome is remembered but the batch goes on, so the result is Printed only when every
// command printed.
Outcome Calculator::SpeedButton49Click() {
    // The guard sets busy on entry and clears it in its destructor, so the early return on
    // cancellation and any exception both clear it. Each call tests the function first, so an
    // empty setBusy is skipped.
    struct BusyGuard {
        const std::function<void(bool)>& set;
        explicit BusyGuard(const std::function<void(bool)>& s) : set(s) {
            if (set) set(true);
        }
        ~BusyGuard() {
            if (set) set(false);
        }
    } busy(setBusy);
    ClearResult();
    Outcome batch = Outcome::Printed;
    for (const CommandInfo& command : Commands()) {
        const Outcome o = click ? click(command) : Run(command);
        if (o == Outcome::Cancelled) return o;
        if (o == Outcome::Refused) batch = o;
    }
    return batch;
}

// ---- Operands ---------------------------------------------------------------------------------

// One operand of a command: its pane, its name in titles and messages, and the slot that
// the two-operand commands, the powers and the norm read it into.
struct Calculator::Operand {
    // Both pane and slot are references into the calculator's workspace and register; an Operand
    // owns neither.
    const TextPane& pane;
    const char* name;
    RCOMat& slot;
    // The name is passed twice, so a format with one %s or two works. For example "%s^x, %s must
    // be square" with B gives "B^x, B must be square".
    std::string Title(const char* fmt) const { return Printf(fmt, name, name); }
};

Calculator::Operand Calculator::OpA() {
    return {ws.A, "A", reg.OperandA};
}
Calculator::Operand Calculator::OpB() {
    return {ws.B, "B", reg.OperandB};
}

// Negated is how A-B reuses MatAdd: B is read with its signs flipped and then added.
void Calculator::ReadPane(const TextPane& pane, RCOMat& slot, const char* name, BSign sign) {
    ReadPaneMatrix(pane, slot, decimalSeparator, name,
                   sign == BSign::Negated ? ReadSign::Negated : ReadSign::AsTyped);
}

// The coefficient is stored in the register as read, for the report and the check to use.
long double Calculator::ReadX() {
    const long double x = StrToExtended(ws.X, decimalSeparator);
    reg.Coefficient = x;
    return x;
}

namespace {
// Stops at the shorter of the rows and the row's length, so a non-square matrix gets ones only
// where both indices exist. The short-circuit tests i against the row count before M[i] is
// indexed.
void Identity(RCOMat& M) {
    MatClear(M);
    for (size_t i = 0; i < M.size() && i < M[i].size(); ++i) M[i][i] = 1.0L;
}
} // namespace

// ---- Show, transpose, scale -------------------------------------------------------------------

void Calculator::Show(const Operand& op) {
    // Rows and Cols come from the pane, so they are set on both paths below.
    Frame f(*this, rkMatrix, op.name);
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    // Without blocks nothing reads the numbers once they are printed.
    if (!recordBlocks) {
        f.ReportPane(op.pane, op.name);
        return;
    }
    // Only with blocks is the pane read into Result, where the recorded block can take the
    // numbers.
    ReadPane(op.pane, reg.Result, op.name);
    f.Report();
}
void Calculator::SpeedButton1Click() {
    Show(OpA());
}
void Calculator::SpeedButton5Click() {
    Show(OpB());
}
const CommandInfo kShowA{1, "Matrix  A", "A", "A", &C::SpeedButton1Click};
const CommandInfo kShowB{5, "Matrix  B", "B", "B", &C::SpeedButton5Click};

void Calculator::Transpose(const Operand& op) {
    Frame f(*this, rkMatrix, op.Title("%s'"));
    // The pane's r by c becomes c by r: a 2-by-3 A gives a 3-by-2 result, so Result is sized
    // before the transpose writes it.
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = c;
    reg.Cols = r;
    ReadPane(op.pane, reg.Work, op.name);
    MatResize(reg.Result, c, r);
    MatTranspose(reg.Work, reg.Result);
    f.Report();
}
void Calculator::SpeedButton2Click() {
    Transpose(OpA());
}
void Calculator::SpeedButton7Click() {
    Transpose(OpB());
}
const CommandInfo kTransposeA{2, "Matrix Transpose", "A<sup>T</sup>", "A'", &C::SpeedButton2Click};
const CommandInfo kTransposeB{7, "Matrix Transpose", "B<sup>T</sup>", "B'", &C::SpeedButton7Click};

void Calculator::Scale(const Operand& op) {
    Frame f(*this, rkMatrix, op.Title("%s*x"));
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    // The pane goes to Work, and Result is sized separately, so the scaling reads one matrix and
    // writes another.
    ReadPane(op.pane, reg.Work, op.name);
    MatResize(reg.Result, reg.Rows, reg.Cols);
    // ReadX also stores x as the register's coefficient.
    const long double x = ReadX();
    MatScale(reg.Work, reg.Result, x);
    f.Report();
}
void Calculator::SpeedButton16Click() {
    Scale(OpA());
}
void Calculator::SpeedButton17Click() {
    Scale(OpB());
}
const CommandInfo kScaleA{16, "Matrix  A  multiply   x", "A*x", "A*x", &C::SpeedButton16Click};
const CommandInfo kScaleB{17, "Matrix  B  multiply   x", "B*x", "B*x", &C::SpeedButton17Click};

// ---- Two-operand element-wise commands ------------------------------------------------------

void Calculator::ElementWise(const char* title, const char* errorLine,
                             void (*op)(const RCOMat&, const RCOMat&, RCOMat&), BSign b) {
    // One body for A+B, A-B and the element-wise logic operations. Only equal shapes pass; the
    // result takes A's shape.
    Frame f(*this, rkMatrix, title);
    const int32_t rA = PaneRowCount(ws.A), cA = PaneColCount(ws.A);
    const int32_t rB = PaneRowCount(ws.B), cB = PaneColCount(ws.B);
    if (!f.Require(rA == rB && cA == cB, errorLine)) return;
    reg.Rows = rA;
    reg.Cols = cA;
    ReadPane(ws.A, reg.OperandA, "A");
    // Only B takes the sign choice, which makes MatAdd compute A + (-B) for A-B.
    ReadPane(ws.B, reg.OperandB, "B", b);
    MatResize(reg.Result, rA, cA);
    op(reg.OperandA, reg.OperandB, reg.Result);
    f.Report();
}
void Calculator::SpeedButton4Click() {
    ElementWise("A+B", " Error: To Calculate A+B, the two Matrice must be same dimensions!", MatAdd,
                BSign::AsTyped);
}
void Calculator::SpeedButton9Click() {
    ElementWise("A-B", " Error: To Calculate A-B, the two Matrice must be same dimensions!", MatAdd,
                BSign::Negated);
}
void Calculator::SpeedButton21Click() {
    ElementWise("A&B", " Error: To Calculate A&B, the two Matrice must be same dimensions!", MatAnd,
                BSign::AsTyped);
}
void Calculator::SpeedButton22Click() {
    ElementWise("A|B", " Error: To Calculate A|B, the two Matrice must be same dimensions!", MatOr,
                BSign::AsTyped);
}
void Calculator::SpeedButton23Click() {
    ElementWise("A#B", " Error: To Calculate A#B, the two Matrice must be same dimensions!", MatXor,
                BSign::AsTyped);
}
const CommandInfo kPlus{4, "Matrix A Plus Matrix B", "A+B", "A+B", &C::SpeedButton4Click};
const CommandInfo kMinus{9, "Matrix A minus Matrix B", "A&minus;B", "A-B", &C::SpeedButton9Click};
const CommandInfo kAnd{21, "Element-wise logical AND", "A &amp; B", "A&B", &C::SpeedButton21Click};
const CommandInfo kOr{22, "Element-wise logical OR", "A | B", "A|B", &C::SpeedButton22Click};
const CommandInfo kXor{23, "Logical EXCLUSIVE OR;  XOR ", "A#B", "A#B", &C::SpeedButton23Click};

// The array product and quotient walk B's items themselves; a short row's missing elements
// are the 0 they are everywhere else. The quotient stops at the first 0 in B.
void Calculator::ArrayLoop(ArrayOp op) {
    // Both commands demand equal shapes; only the error text differs, and the product passes an
    // extra " " argument to Require.
    const bool quotient = op == ArrayOp::Quotient;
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
    // B is zeroed at A's size before the walk, so any element the walk never writes stays 0.
    MatResize(reg.OperandB, rA, cA);
    MatClear(reg.OperandB);
    MatResize(reg.Result, rA, cA);
    bool stopped = false;
    const PaneRows rows(ws.B, "B");
    // Each row of B is parsed item by item instead of through ReadPane. An item past the end of a
    // short row reads as 0: a row "1 2" with cA of 3 gives b = 0 at j = 2. That yields a product
    // of 0, while the quotient refuses.
    rows.ForEach([&](int32_t i, const std::vector<std::string_view>& items) {
        // Returning from the lambda ends only the current row; this flag makes every later row do
        // nothing once the quotient has refused.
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
    // A refused quotient leaves no report.
    if (!stopped) f.Report();
}
void Calculator::SpeedButton39Click() {
    ArrayLoop(ArrayOp::Product);
}
void Calculator::SpeedButton40Click() {
    ArrayLoop(ArrayOp::Quotient);
}
const CommandInfo kArrayProduct{39, "Array multiply ;", "A.*B", "A.*B", &C::SpeedButton39Click};
const CommandInfo kArrayQuotient{40, "Array divide", "A./B", "A./B", &C::SpeedButton40Click};

// ---- A*B and A/B ----------------------------------------------------------------------------

void Calculator::SpeedButton18Click() {
    // Conformable only when A's columns equal B's rows. A 2-by-3 A times a 3-by-4 B gives a 2-by-4
    // result sized from rA and cB.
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
const CommandInfo kProduct{18, "Matrix multiply", "A*B", "A*B", &C::SpeedButton18Click};

void Calculator::SpeedButton38Click() {
    // A*inv(B): B must be square and of order equal to A's column count, so a 2-by-3 A needs a
    // 3-by-3 B and gives a 2-by-3 result.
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
    // Noted before MatInverse runs, because the check and the singularity warning need B as read,
    // not as the routine leaves it.
    NoteInverted(reg.OperandB, rB, "B");
    MatInverse(reg.OperandB, reg.Work);
    // MatError is read after the inversion, so it reflects this call. A singular B stops the
    // command before the product.
    if (!f.Require(MatError != meSingular, " Error: To Calculate A/B, B is singular!")) return;
    MatMultiply(reg.OperandA, reg.Work, reg.Result);
    f.Report();
}
const CommandInfo kDivide{38, "matrix A divide matrix B;      A*inv(B)  ", "A/B", "A/B",
                          &C::SpeedButton38Click};

// ---- Scalar and dimension commands ----------------------------------------------------------

void Calculator::ScalarOf(const Operand& op, const char* title, long double (*fn)(const RCOMat&)) {
    // The scalar is computed from the operand read into Result, and the report is of scalar kind.
    Frame f(*this, rkScalar, op.Title(title));
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    ReadPane(op.pane, reg.Result, op.name);
    reg.Scalar = fn(reg.Result);
    f.Report();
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
const CommandInfo kMaxA{10, "Largest  component  of  Matrix A", "Max(A)", "Max(A)",
                        &C::SpeedButton10Click};
const CommandInfo kMaxB{12, "Largest  component  of  Matrix B", "Max(B)", "Max(B)",
                        &C::SpeedButton12Click};
const CommandInfo kMinA{11, "Smallest component of Matrix A", "Min(A)", "Min(A)",
                        &C::SpeedButton11Click};
const CommandInfo kMinB{13, "Smallest component of Matrix B", "Min(B)", "Min(B)",
                        &C::SpeedButton13Click};
const CommandInfo kTraceA{24, "Sum of diagonal elements", "Trace(A)", "Trace(A)",
                          &C::SpeedButton24Click};
const CommandInfo kTraceB{25, "Sum of diagonal elements", "Trace(B)", "Trace(B)",
                          &C::SpeedButton25Click};

void Calculator::Dimension(const Operand& op) {
    // Rows and Cols hold the pane's counts, while DimRows and DimCols are measured by MatrixSize
    // from the matrix as read.
    Frame f(*this, rkDimension, op.Title("Dim(%s)"));
    reg.Rows = PaneRowCount(op.pane);
    reg.Cols = PaneColCount(op.pane);
    ReadPane(op.pane, reg.Result, op.name);
    MatrixSize(reg.Result, reg.DimRows, reg.DimCols);
    f.Report();
}
void Calculator::SpeedButton19Click() {
    Dimension(OpA());
}
void Calculator::SpeedButton20Click() {
    Dimension(OpB());
}
const CommandInfo kDimA{19, "Dimension of Matrix A", "Dim(A)", "Dim(A)", &C::SpeedButton19Click};
const CommandInfo kDimB{20, "Dimension of Matrix B", "Dim(B)", "Dim(B)", &C::SpeedButton20Click};

void Calculator::Determinant(const Operand& op) {
    Frame f(*this, rkScalar, op.Title("Det(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    // Only a square operand has a determinant; the title names A or B.
    if (!f.Require(r == c, op.Title(" Error: To Calculate Det(%s), the Matrix must be square!")))
        return;
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(op.pane, reg.Result, op.name);
    // The operand is noted before Determinant runs on Result, so the check sees it as read.
    NoteOperand(reg.Result, r, c, op.name);
    reg.Scalar = Rozurad2::Determinant(reg.Result, r, c);
    f.Report();
}
void Calculator::SpeedButton32Click() {
    Determinant(OpA());
}
void Calculator::SpeedButton37Click() {
    Determinant(OpB());
}
const CommandInfo kDetA{32, "Determinant of Matrix A", "|A|", "Det(A)", &C::SpeedButton32Click};
const CommandInfo kDetB{37, "Determinant of Matrix B", "|B|", "Det(B)", &C::SpeedButton37Click};

void Calculator::Rank(const Operand& op) {
    Frame f(*this, rkScalar, op.Title("Rank(%s)"));
    // Rank needs no shape condition; any r by c operand is accepted.
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    ReadPane(op.pane, reg.Result, op.name);
    NoteOperand(reg.Result, r, c, op.name);
    reg.Scalar = MatRank(reg.Result, r, c);
    f.Report();
}
void Calculator::SpeedButton34Click() {
    Rank(OpA());
}
void Calculator::SpeedButton35Click() {
    Rank(OpB());
}
const CommandInfo kRankA{34, "Rank of Matrix A ", "Rank(A)", "Rank(A)", &C::SpeedButton34Click};
const CommandInfo kRankB{35, "Rank of Matrix B", "Rank(B)", "Rank(B)", &C::SpeedButton35Click};

// The matrix 2-norm: the largest diagonal element of S, scanned row by row from 0.
void Calculator::Norm(const Operand& op) {
    // The operand goes into its own slot (OperandA or OperandB). U and V are sized r by r and c by
    // c for the full decomposition.
    Frame f(*this, rkScalar, op.Title("Norm(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    // The maximum starts at 0, so a matrix whose diagonal of S has no positive entry, such as the
    // zero matrix, gives a norm of 0.
    reg.Scalar = 0;
    ReadPane(op.pane, op.slot, op.name);
    MatResize(reg.Second, r, r);
    MatResize(reg.Third, c, c);
    NoteOperand(op.slot, r, c, op.name);
    // The norm needs S alone; the accuracy check also measures U and V (same S either way).
    const bool converged =
        checkResults ? SingularValueDecompose(op.slot, reg.Second, reg.Third, SvdTolerance, r, c)
                     : SingularValues(op.slot, SvdTolerance, r, c);
    // A non-converged decomposition stops before the scan, so no partial S is taken as the norm.
    if (!f.Require(converged, op.Title(" Error: Norm(%s) did not converge!"))) return;
    // Only i == j passes, so at most min(r, c) elements are compared: a 3-by-2 operand compares
    // S[0][0] and S[1][1].
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j)
            if (i == j && op.slot[i][j] > reg.Scalar) reg.Scalar = op.slot[i][j];
    if (recordBlocks) {
        // The same min(r, c) diagonal values are recorded in order for the block.
        std::vector<long double> sigma;
        for (int32_t i = 0; i < r && i < c; ++i) sigma.push_back(op.slot[i][i]);
        RecordSingularValues(std::move(sigma), r, c);
    }
    f.Report();
}
void Calculator::SpeedButton14Click() {
    Norm(OpA());
}
void Calculator::SpeedButton15Click() {
    Norm(OpB());
}
const CommandInfo kNormA{14, "Norm of Matrix A", "&#8214;A&#8214;<sub>2</sub>", "Norm(A)",
                         &C::SpeedButton14Click};
const CommandInfo kNormB{15, "Norm of Matrix B", "&#8214;B&#8214;<sub>2</sub>", "Norm(B)",
                         &C::SpeedButton15Click};

// ---- Inverse and powers -----------------------------------------------------------------------

void Calculator::Inverse(const Operand& op) {
    Frame f(*this, rkMatrix, op.Title("inv(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    // Only square operands are inverted.
    if (!f.Require(r == c, op.Title(" Error: To Calculate inv(%s), the Matrix must be square!")))
        return;
    reg.Rows = r;
    reg.Cols = c;
    // The operand is read into Work and inverted into Result, sized r by r. The note is taken
    // before MatInverse, so the warning's 1-norm is of the operand as read.
    ReadPane(op.pane, reg.Work, op.name);
    MatResize(reg.Result, r, r);
    NoteInverted(reg.Work, r, op.name);
    MatInverse(reg.Work, reg.Result);
    // MatError comes from the MatInverse call just above.
    if (!f.Require(MatError != meSingular,
                   op.Title(" Error: To Calculate inv(%s), the Matrix is singular!")))
        return;
    f.Report();
}
void Calculator::SpeedButton6Click() {
    Inverse(OpA());
}
void Calculator::SpeedButton8Click() {
    Inverse(OpB());
}
const CommandInfo kInverseA{6, "Matrix inverse", "A<sup>-1</sup>", "inv(A)", &C::SpeedButton6Click};
const CommandInfo kInverseB{8, "Matrix inverse", "B<sup>-1</sup>", "inv(B)", &C::SpeedButton8Click};

namespace {
// Same shape and the same 80 value bits in every element (-0 differs from +0; a NaN equals
// the same NaN).
bool SameBits(const RCOMat& x, const RCOMat& y) {
    // Shapes are compared row by row before any element, so matrices with different row lengths
    // never reach memcmp on a missing element.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].size() != y[i].size()) return false;
        for (size_t j = 0; j < x[i].size(); ++j)
            if (std::memcmp(&x[i][j], &y[i][j], 10) != 0) return false;
    }
    return true;
}
} // namespace

// A matrix power with an integer exponent taken from x.
void Calculator::Power(const Operand& op) {
    const long double x = StrToExtended(ws.X, decimalSeparator);
    // The negated test also refuses NaN, since every comparison with NaN is false. Any |x| below
    // 2^31 truncates into int32_t.
    if (!(std::fabs(x) < 2147483648.0L))
        throw CalcError(Printf("Exponent %s is out of range", ws.X.c_str()));
    reg.Coefficient = x;
    // Truncation goes toward zero: x of 2.7 gives 2 and x of -2.7 gives -2. The title shows this
    // n, not x.
    const int32_t n = static_cast<int32_t>(std::trunc(x));
    Frame f(*this, rkMatrix, Printf("%s^(%d)", op.name, n));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, op.Title(" Error: To Calculate %s^x, %s must be square! "))) return;
    reg.Rows = r;
    reg.Cols = c;
    MatResize(op.slot, r, r);
    MatResize(reg.Result, r, r);
    MatResize(reg.Work, r, r);
    // The slot is sized before reading, and Work and Result are sized to match for the loop's
    // products.
    ReadPane(op.pane, op.slot, op.name);
    if (n == 0) {
        Identity(reg.Result);
    } else if (n == 1) {
        // Powers 0, 1 and -1 need no products: the identity, a copy, or one inversion.
        reg.Result = op.slot;
    } else if (n == -1) {
        NoteInverted(op.slot, r, op.name);
        MatInverse(op.slot, reg.Result);
    } else {
        // |n| - 1 products on the right, no squaring; a negative power inverts the result.
        reg.Work = op.slot;
        // Computed in 64 bits from n, so |n| - 1 is formed without overflowing int32_t. For n = 3
        // this is 2 steps: Work = A, then A^2, then A^3.
        const int64_t steps = std::llabs(static_cast<int64_t>(n)) - 1;
        for (int64_t k = 0; k < steps; ++k) {
            // Polled each step, so a long power can be cancelled and Run turns the cancellation
            // into a Cancelled block.
            PollCancel();
            MatMultiply(reg.Work, op.slot, reg.Result);
            // An overflow ends the command where it happens, not |n| products later.
            FpCheck();
            // A product equal to the previous power, bit for bit, makes every later product
            // the same computation on the same operands: the power is reached.
            if (SameBits(reg.Result, reg.Work)) break;
            // After the loop Work holds the power. Result holds the same matrix too, either as the
            // last product or, after a break, as an equal one.
            reg.Work = reg.Result;
        }
        // For negative n the note records the operand slot and the step count before the power is
        // inverted into Result.
        if (n < 0) NoteInverted(reg.Work, r, op.name, &op.slot, static_cast<int32_t>(steps));
        if (n < 0) MatInverse(reg.Work, reg.Result);
    }
    // Only negative powers inverted anything, so only they can be refused as singular.
    if (n < 0 &&
        !f.Require(MatError != meSingular, op.Title(" Error: To Calculate %s^x, %s is singular!")))
        return;
    f.Report();
}
void Calculator::SpeedButton27Click() {
    Power(OpA());
}
void Calculator::SpeedButton44Click() {
    Power(OpB());
}
const CommandInfo kPowerA{27, "Matrix power", "A<sup>x</sup>", "A^x", &C::SpeedButton27Click};
const CommandInfo kPowerB{44, "Matrix power", "B<sup>x</sup>", "B^x", &C::SpeedButton44Click};

// ---- Decompositions -------------------------------------------------------------------------

void Calculator::Qr(const Operand& op) {
    Frame f(*this, rkQR, op.Title("QR(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    // QR is taken only with at least as many rows as columns. The operand is read into Third and Q
    // goes into Second, sized r by r.
    if (!f.Require(r >= c, " Error: To Calculate QR, Row>=Col!")) return;
    reg.Rows = r;
    reg.Cols = c;
    MatResize(reg.Second, r, r);
    ReadPane(op.pane, reg.Third, op.name);
    // Noted before QrDecompose runs on Third.
    NoteOperand(reg.Third, r, c, op.name);
    QrDecompose(reg.Third, r, c, reg.Second);
    // The routine's Q satisfies Q*A = R; the Q of A = Q*R is its transpose.
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = i + 1; j < r; ++j) std::swap(reg.Second[i][j], reg.Second[j][i]);
    // The swap above visits only pairs with j > i, so each off-diagonal pair is exchanged once and
    // the diagonal stays in place.
    f.Report();
}
void Calculator::SpeedButton26Click() {
    Qr(OpA());
}
void Calculator::SpeedButton28Click() {
    Qr(OpB());
}
const CommandInfo kQrA{26, "Orthogonal-triangular decomposition;  A=QR", "QR(A)", "QR(A)",
                       &C::SpeedButton26Click};
const CommandInfo kQrB{28, "Orthogonal-triangular decomposition; B=QR", "QR(B)", "QR(B)",
                       &C::SpeedButton28Click};

void Calculator::Lu(const Operand& op) {
    Frame f(*this, rkLU, op.Title("LU(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    // No shape test comes before the routine. LuDecompose's return code tells the cases apart: -1
    // for non-square, 0 for failure.
    reg.Rows = r;
    reg.Cols = c;
    MatResize(reg.Second, r, c);
    MatResize(reg.Third, r, c);
    ReadPane(op.pane, reg.Result, op.name);
    // Noted before LuDecompose runs on Result.
    NoteOperand(reg.Result, r, c, op.name);
    const int32_t code = LuDecompose(reg.Result, reg.Second, reg.Third, r, c);
    if (!f.Require(code != -1, " Error: To Calculate LU, Matrix must be square!")) return;
    if (!f.Require(code != 0, " Error:  Calculate LU failed!")) return;
    f.Report();
}
void Calculator::SpeedButton29Click() {
    Lu(OpA());
}
void Calculator::SpeedButton30Click() {
    Lu(OpB());
}
const CommandInfo kLuA{29, "LU factorization; A=LU", "LU(A)", "LU(A)", &C::SpeedButton29Click};
const CommandInfo kLuB{30, "LU factorization; B=LU", "LU(B)", "LU(B)", &C::SpeedButton30Click};

void Calculator::Cholesky(const Operand& op) {
    Frame f(*this, rkLDL, op.Title("Chol(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    // Only square operands are factored.
    if (!f.Require(r == c, " Error: To Calculate Cholesky, Row=Col!")) return;
    const int32_t n = r;
    reg.Rows = r;
    reg.Cols = c;
    MatResize(reg.Second, n, n);
    MatResize(reg.Third, n, n);
    ReadPane(op.pane, reg.Result, op.name);
    std::vector<double> d;
    // The routine works on Result in place and fills d. A false return refuses the command before
    // L and D are built.
    if (!f.Require(LdlDecompose(reg.Result, n, d), " No Cholesky decomposition!")) return;
    const RCOMat& M = reg.Result;
    // L takes the strict lower part of the factored matrix plus a unit diagonal, and D takes d on
    // its diagonal. For n = 2, L = [[1,0],[M10,1]] and D = diag(d0,d1).
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            reg.Second[i][j] = j < i ? M[i][j] : (j == i ? 1.0L : 0.0L);
            reg.Third[i][j] = j == i ? static_cast<long double>(d[i]) : 0.0L;
        }
    f.Report();
}
void Calculator::SpeedButton31Click() {
    Cholesky(OpA());
}
void Calculator::SpeedButton36Click() {
    Cholesky(OpB());
}
const CommandInfo kCholA{31, "Cholesky factorization;  A=LDL'", "Chol(A)", "Chol(A)",
                         &C::SpeedButton31Click};
const CommandInfo kCholB{36, "Cholesky factorization;    B=LDL'", "Chol(B)", "Chol(B)",
                         &C::SpeedButton36Click};

void Calculator::Svd(const Operand& op) {
    Frame f(*this, rkSVD, op.Title("Svd(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    reg.Rows = r;
    reg.Cols = c;
    // Both operands are read into OperandA, which the report prints as S.
    ReadPane(op.pane, reg.OperandA, op.name);
    // U's columns that the routine leaves unwritten print as 0, not as stale values.
    MatResize(reg.Second, r, r);
    // Third, V, is only sized, not cleared.
    MatClear(reg.Second);
    MatResize(reg.Third, c, c);
    // Noted before the decomposition overwrites OperandA with S.
    NoteOperand(reg.OperandA, r, c, op.name);
    const bool converged =
        SingularValueDecompose(reg.OperandA, reg.Second, reg.Third, SvdTolerance, r, c);
    if (!f.Require(converged, op.Title(" Error: Svd(%s) did not converge!"))) return;
    f.Report();
}
void Calculator::SpeedButton41Click() {
    Svd(OpA());
}
void Calculator::SpeedButton42Click() {
    Svd(OpB());
}
const CommandInfo kSvdA{41, "Singular value decomposition; A=USV", "SVD(A)", "Svd(A)",
                        &C::SpeedButton41Click};
const CommandInfo kSvdB{42, "Singular value decomposition; B=USV", "SVD(B)", "Svd(B)",
                        &C::SpeedButton42Click};

void Calculator::Eigen(const Operand& op) {
    Frame f(*this, rkEigen, op.Title("Eig(%s)"));
    const int32_t r = PaneRowCount(op.pane), c = PaneColCount(op.pane);
    if (!f.Require(r == c, op.Title(" Error: To Calculate Eig(%s), Row=Col!"))) return;
    // The work arrays are 1-based: each is n+1 long and index 0 stays 0. Pane element (i, j) lands
    // at [i+1][j+1] as a double.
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
    // No long double copy of the operand exists here, so the check takes its numbers from the
    // pane.
    NotePane(op.pane, n, n, op.name);
    // Balancing, reduction to Hessenberg form and the QR iteration run in this order on the same
    // array, each on the previous step's output.
    BalanceMatrix(reg.EigenWork, n);
    ReduceToHessenberg(reg.EigenWork, n);
    const bool converged = HessenbergQrEigenvalues(reg.EigenWork, n, reg.EigenRe, reg.EigenIm);
    // The eigenvalues in EigenRe and EigenIm are reported only after convergence.
    if (!f.Require(converged, op.Title(" Error: Eig(%s) did not converge!"))) return;
    f.Report();
}
void Calculator::SpeedButton33Click() {
    Eigen(OpA());
}
void Calculator::SpeedButton43Click() {
    Eigen(OpB());
}
const CommandInfo kEigA{33, "Eigenvalues of Matrix A", "Eig(A)", "Eig(A)", &C::SpeedButton33Click};
const CommandInfo kEigB{43, "Eigenvalues of Matrix B", "Eig(B)", "Eig(B)", &C::SpeedButton43Click};

// ---- The table ----------------------------------------------------------------------------

// Auto order, which is also the window's button grid read row by row, three to a row; the
// AuTo button takes the third place of the row of kCholA and kCholB and reaches down beside
// kSvdA and kSvdB.
const std::vector<CommandInfo>& Commands() {
    // clang-format off
    static const std::vector<CommandInfo> table = {
        kShowA, kShowB, kPlus,
        kTransposeA, kTransposeB, kMinus,
        kInverseA, kInverseB, kProduct,
        kMaxA, kMaxB, kArrayProduct,
        kMinA, kMinB, kDivide,
        kNormA, kNormB, kArrayQuotient,
        kDimA, kDimB, kAnd,
        kTraceA, kTraceB, kOr,
        kDetA, kDetB, kXor,
        kRankA, kRankB, kScaleA,
        kEigA, kEigB, kScaleB,
        kQrA, kQrB, kPowerA,
        kLuA, kLuB, kPowerB,
        kCholA, kCholB, /* AuTo */
        kSvdA, kSvdB,
    };
    // clang-format on
    return table;
}

// A linear search in Auto order. The first entry whose title matches wins, so entries sharing a
// title resolve to the earlier one. Null means no entry matches. The returned pointer is into the
// static table, which lives until the program ends.
const CommandInfo* FindCommand(const std::string& title) {
    for (const auto& c : Commands())
        if (title == c.title) return &c;
    return nullptr;
}

} // namespace Unit1
