/*
 * Sets up the calculator's start-up state and turns the precision field into the factor that
 * number rendering uses. It prints the ResultRegister into the result pane in the layout its Kind
 * names. Run calls one command's handler through its member pointer. A cancellation or an
 * exhausted memory takes the pane back to the command's title line, using the title that the
 * command frame stores in titleLine_ and titleText_. Auto walks the command table in order,
 * through Run or the window's click hook. The table is built once and searched by title or by
 * button number.
 */
#include "Unit1/Calculator.h"

#include "Unit1/Errors.h"
#include "Unit1/Format.h"

#include "Rozurad2/Cancel.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace Unit1 {

using namespace Rozurad2;

namespace {
// The rows of the 3x3 identity, typed into both the A and B panes at start-up.
const char* const kIdentityLines[] = {"1 0 0", "0 1 0", "0 0 1"};
} // namespace

void Calculator::FormCreate() {
    result.Clear();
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
    // Matches the precision "3" set above: 10^3 = 1000.
    reg.PrecisionFactor = 1000.0L;
}

void Calculator::ComboBox1Change() {
    const std::string& text = ws.Precision;
    // A factor of 0 is what FormatNumber receives for the exponent display.
    if (text == "e") {
        reg.PrecisionFactor = 0;
        return;
    }
    const long double d = StrToExtended(text, decimalSeparator);
    long double factor;
    // Whole values take the exact power of ten. For example, "-2" gives mag 2, p = 100 and factor
    // 0.01. The check on p comes before the inversion, so a huge negative d such as -200000 also
    // throws instead of giving a tiny factor.
    if (d == std::trunc(d)) {
        // Whole digits: 10^|d| by repeated squaring, inverted for a negative d. Beyond
        // 10^5000 the 80-bit range is long gone.
        const long double mag = std::fabs(d);
        const long double p = mag > 100000 ? HUGE_VALL : PowerOfTen(static_cast<uint32_t>(mag));
        if (std::isinf(p)) throw CalcError("Floating point overflow");
        factor = d < 0 ? 1.0L / p : p;
    } else {
        // A fractional d goes through exp and log, so "2.5" gives about 316.23. Only overflow is
        // checked on this path.
        factor = std::exp(d * std::log(10.0L));
        if (std::isinf(factor)) throw CalcError("Floating point overflow");
    }
    reg.PrecisionFactor = factor;
}

std::string Calculator::FormatNumber(long double v) const {
    // Every number the report prints goes through here, so the current precision setting applies
    // to all blocks alike.
    return Unit1::FormatNumber(v, reg.PrecisionFactor, decimalSeparator);
}

// Precondition: M has at least r rows of c values each. Each finished row extends the pane's empty
// last line and then opens a new empty one, so the pane always ends with a line that the next
// output can extend.
void Calculator::PrintBlock(const RCOMat& M, int32_t r, int32_t c) {
    std::string line;
    for (int32_t i = 0; i < r; ++i) {
        // Checked once per row, so a long block can be stopped between rows by a
        // Rozurad2::Cancelled.
        Rozurad2::PollCancel();
        line.clear();
        const long double* row = M[static_cast<size_t>(i)].data();
        try {
            for (int32_t j = 0; j < c; ++j) {
                line += ' ';
                AppendRightAligned(line, FormatNumber(row[j]));
            }
        } catch (...) {
            // The cells printed before the failing value stay in the pane.
            line.pop_back();
            result.ExtendLastLine(line);
            throw;
        }
        result.ExtendLastLine(line);
        result.AppendLine("");
    }
}

void Calculator::ResultReport() {
    // The title line was left open by the command; the report closes it, and RollBackToTitle later
    // restores it without the "=".
    result.ExtendLastLine("=");
    result.AppendLine("");
    const int32_t rows = reg.Rows, cols = reg.Cols;
    auto twoBlocks = [&](const char* first, const char* second) {
        // Every listed case puts Kind back to rkMatrix before printing, so a throw partway through
        // leaves no stale kind. The default case leaves Kind as it is, and Run resets it
        // afterwards.
        reg.Kind = rkMatrix;
        result.AppendLine(first);
        result.AppendLine("");
        PrintBlock(reg.Second, rows, rows);
        result.AppendLine(second);
        result.AppendLine("");
        PrintBlock(reg.Third, rows, cols);
    };
    switch (reg.Kind) {
    case rkScalar: {
        reg.Kind = rkMatrix;
        std::string line = "   ";
        AppendRightAligned(line, FormatNumber(reg.Scalar));
        result.AppendLine(line);
        result.AppendLine("");
        break;
    }
    case rkDimension:
        reg.Kind = rkMatrix;
        // For example, DimRows 3 and DimCols 4 print as "       3*4".
        result.AppendLine("       " + std::to_string(reg.DimRows) + "*" +
                          std::to_string(reg.DimCols));
        result.AppendLine("");
        break;
    case rkQR:
        twoBlocks("   Q:", "   R:");
        break;
    case rkLU:
        twoBlocks("   L:", "   U:");
        break;
    case rkLDL:
        twoBlocks("   L:", "   D:");
        break;
    case rkSVD:
        reg.Kind = rkMatrix;
        result.AppendLine("   U:");
        result.AppendLine("");
        PrintBlock(reg.Second, rows, rows);
        result.AppendLine("   S:");
        result.AppendLine("");
        PrintBlock(reg.OperandA, rows, cols);
        result.AppendLine("   V:");
        result.AppendLine("");
        PrintBlock(reg.Third, cols, cols);
        break;
    case rkEigen:
        reg.Kind = rkMatrix;
        result.AppendLine("");
        // The eigenvalue arrays are 1-based, so they need at least cols + 1 entries. The parts are
        // narrowed to double before they are formatted.
        for (int32_t i = 1; i <= cols; ++i) {
            const double re = reg.EigenRe[static_cast<size_t>(i)];
            const double im = reg.EigenIm[static_cast<size_t>(i)];
            // Every eigenvalue gets its line, an exact 0 + 0i included.
            std::string line = " ";
            AppendRightAligned(line, FormatNumber(re));
            if (im != 0) {
                // The sign comes from the formatted number, so a negative imaginary part shows as
                // "+" followed by its own minus sign.
                line += '+';
                AppendRightAligned(line, FormatNumber(im));
                line += 'i';
            }
            result.AppendLine(line);
        }
        result.AppendLine("");
        break;
    // Any Kind not listed above, 8 to 10 included, prints Result as a Rows x Cols matrix.
    default:
        PrintBlock(reg.Result, rows, cols);
        break;
    }
}

void Calculator::RollBackToTitle() {
    // A titleLine_ of -1, which Run sets before each command, means no title was recorded, so
    // nothing is rolled back.
    if (titleLine_ < 0 || titleLine_ >= result.LineCount()) return;
    result.Truncate(titleLine_ + 1);
    result.ReplaceLine(titleLine_, titleText_);
}

Outcome Calculator::Run(const CommandInfo& command) {
    // Clears the flags first, so a flag left by an earlier command is not taken as this command's.
    FpClear();
    titleLine_ = -1;
    refused_ = false;
    try {
        (this->*command.handler)();
    } catch (const Rozurad2::Cancelled&) {
        reg.Kind = rkMatrix;
        FpClear();
        // The rollback comes before " Cancelled!", so partial rows do not sit between the title
        // and that line.
        RollBackToTitle();
        result.AppendLine(" Cancelled!");
        result.AppendLine("");
        return Outcome::Cancelled;
    } catch (const std::bad_alloc&) {
        // OutOfMemory always throws CalcError, so neither memory path reaches the return below.
        OutOfMemory();
    } catch (const std::length_error&) {
        OutOfMemory(); // a size beyond what a vector can address
    } catch (...) {
        reg.Kind = rkMatrix;
        throw;
    }
    reg.Kind = rkMatrix;
    return refused_ ? Outcome::Refused : Outcome::Printed;
}

// The slots hold nothing a later command reads: releasing them gives back what the failed
// command managed to allocate.
void Calculator::OutOfMemory() {
    reg.Kind = rkMatrix;
    for (Rozurad2::RCOMat* slot :
         {&reg.OperandA, &reg.OperandB, &reg.Work, &reg.Result, &reg.Second, &reg.Third})
        Rozurad2::RCOMat().swap(*slot);
    Rozurad2::matrx2().swap(reg.EigenWork);
    std::vector<double>().swap(reg.EigenRe);
    std::vector<double>().swap(reg.EigenIm);
    RollBackToTitle();
    throw CalcError("Out of memory");
}

Outcome Calculator::SpeedButton49Click() {
    // The guard turns the busy state off on every exit, including a CalcError thrown out of a
    // command or an early return on cancel.
    struct BusyGuard {
        const std::function<void(bool)>& set;
        explicit BusyGuard(const std::function<void(bool)>& s) : set(s) {
            if (set) set(true);
        }
        ~BusyGuard() {
            if (set) set(false);
        }
    } busy(setBusy);
    result.Clear();
    Outcome batch = Outcome::Printed;
    for (const CommandInfo& command : Commands()) {
        const Outcome o = click ? click(command) : Run(command);
        // A cancel ends the batch at once. A refusal is remembered, but the rest of the commands
        // still run.
        if (o == Outcome::Cancelled) return o;
        if (o == Outcome::Refused) batch = o;
    }
    return batch;
}

const std::vector<CommandInfo>& Commands() {
    using C = Calculator;
    // A function-local static is built once, on the first call, and the language makes that
    // initialisation thread-safe. Its order is the Auto order, not the button order.
    static const std::vector<CommandInfo> table = {
        {1, "Matrix  A", "A", "A", &C::SpeedButton1Click},
        {5, "Matrix  B", "B", "B", &C::SpeedButton5Click},
        {4, "Matrix A Plus Matrix B", "A+B", "A+B", &C::SpeedButton4Click},
        {2, "Matrix Transpose", "A<sup>T</sup>", "A'", &C::SpeedButton2Click},
        {7, "Matrix Transpose", "B<sup>T</sup>", "B'", &C::SpeedButton7Click},
        {9, "Matrix A minus Matrix B", "A&minus;B", "A-B", &C::SpeedButton9Click},
        {6, "Matrix inverse", "A<sup>-1</sup>", "inv(A)", &C::SpeedButton6Click},
        {8, "Matrix inverse", "B<sup>-1</sup>", "inv(B)", &C::SpeedButton8Click},
        {18, "Matrix multiply", "A*B", "A*B", &C::SpeedButton18Click},
        {10, "Largest  component  of  Matrix A", "Max(A)", "Max(A)", &C::SpeedButton10Click},
        {12, "Largest  component  of  Matrix B", "Max(B)", "Max(B)", &C::SpeedButton12Click},
        {39, "Array multiply ;", "A.*B", "A.*B", &C::SpeedButton39Click},
        {11, "Smallest component of Matrix A", "Min(A)", "Min(A)", &C::SpeedButton11Click},
        {13, "Smallest component of Matrix B", "Min(B)", "Min(B)", &C::SpeedButton13Click},
        {38, "matrix A divide matrix B;      A*inv(B)  ", "A/B", "A/B", &C::SpeedButton38Click},
        {14, "Norm of Matrix A", "&#8214;A&#8214;<sub>2</sub>", "Norm(A)", &C::SpeedButton14Click},
        {15, "Norm of Matrix B", "&#8214;B&#8214;<sub>2</sub>", "Norm(B)", &C::SpeedButton15Click},
        {40, "Array divide", "A./B", "A./B", &C::SpeedButton40Click},
        {19, "Dimension of Matrix A", "Dim(A)", "Dim(A)", &C::SpeedButton19Click},
        {20, "Dimension of Matrix B", "Dim(B)", "Dim(B)", &C::SpeedButton20Click},
        {21, "Element-wise logical AND", "A &amp; B", "A&B", &C::SpeedButton21Click},
        {24, "Sum of diagonal elements", "Trace(A)", "Trace(A)", &C::SpeedButton24Click},
        {25, "Sum of diagonal elements", "Trace(B)", "Trace(B)", &C::SpeedButton25Click},
        {22, "Element-wise logical OR", "A | B", "A|B", &C::SpeedButton22Click},
        {32, "Determinant of Matrix A", "|A|", "Det(A)", &C::SpeedButton32Click},
        {37, "Determinant of Matrix B", "|B|", "Det(B)", &C::SpeedButton37Click},
        {23, "Logical EXCLUSIVE OR;  XOR ", "A#B", "A#B", &C::SpeedButton23Click},
        {34, "Rank of Matrix A ", "Rank(A)", "Rank(A)", &C::SpeedButton34Click},
        {35, "Rank of Matrix B", "Rank(B)", "Rank(B)", &C::SpeedButton35Click},
        {16, "Matrix  A  multiply   x", "A*x", "A*x", &C::SpeedButton16Click},
        {33, "Eigenvalues of Matrix A", "Eig(A)", "Eig(A)", &C::SpeedButton33Click},
        {43, "Eigenvalues of Matrix B", "Eig(B)", "Eig(B)", &C::SpeedButton43Click},
        {17, "Matrix  B  multiply   x", "B*x", "B*x", &C::SpeedButton17Click},
        {26, "Orthogonal-triangular decomposition;  A=QR", "QR(A)", "QR(A)",
         &C::SpeedButton26Click},
        {28, "Orthogonal-triangular decomposition; B=QR", "QR(B)", "QR(B)", &C::SpeedButton28Click},
        {27, "Matrix power", "A<sup>x</sup>", "A^x", &C::SpeedButton27Click},
        {29, "LU factorization; A=LU", "LU(A)", "LU(A)", &C::SpeedButton29Click},
        {30, "LU factorization; B=LU", "LU(B)", "LU(B)", &C::SpeedButton30Click},
        {44, "Matrix power", "B<sup>x</sup>", "B^x", &C::SpeedButton44Click},
        {31, "Cholesky factorization;  A=LDL'", "Chol(A)", "Chol(A)", &C::SpeedButton31Click},
        {36, "Cholesky factorization;    B=LDL'", "Chol(B)", "Chol(B)", &C::SpeedButton36Click},
        {41, "Singular value decomposition; A=USV", "SVD(A)", "Svd(A)", &C::SpeedButton41Click},
        {42, "Singular value decomposition; B=USV", "SVD(B)", "Svd(B)", &C::SpeedButton42Click},
    };
    return table;
}

const CommandInfo* FindCommand(const std::string& title) {
    // The search matches the last field, the pane title; for example, "inv(A)" finds button 6. The
    // pointer returned points into the static table and stays valid for the whole run.
    for (const auto& c : Commands())
        if (title == c.title) return &c;
    return nullptr;
}

const CommandInfo* FindButton(int button) {
    // This is a linear search that returns the first match; a number with no row, such as 49
    // (Auto), gives nullptr.
    for (const auto& c : Commands())
        if (c.button == button) return &c;
    return nullptr;
}

} // namespace Unit1
