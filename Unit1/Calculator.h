// The calculator core: the Workspace, the result pane, the ResultRegister, the command table
// with its handlers, the report and Auto. No toolkit: the window and velmora-cli drive the
// same object.
//
// Where things are:
//   Unit1/Commands.cpp  the command frame, Run, Auto, and every command: its table row next to
//                       its handler;
//   Unit1/Report.cpp    the report that prints the register, the precision setting and the
//                       number renderings;
//   Unit1/Pane.cpp      the pane line model and the number parser.
#pragma once

#include "Rozurad2/Rozurad2.h"
#include "Unit1/Blocks.h"
#include "Unit1/Check.h"
#include "Unit1/Pane.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Unit1 {

// How the report prints the register.
enum ResultKind : int32_t {
    rkMatrix = 0,    // Result, Rows x Cols (also any value not listed here)
    rkScalar = 1,    // Scalar
    rkDimension = 2, // DimRows "*" DimCols
    rkQR = 3,        // "Q:" Second (Rows x Rows), "R:" Third (Rows x Cols)
    rkLU = 4,        // "L:" Second (Rows x Rows), "U:" Third (Rows x Cols)
    rkLDL = 5,       // "L:" Second (Rows x Rows), "D:" Third (Rows x Cols)
    rkSVD = 6,       // "U:" Second (Rows x Rows), "S:" OperandA (Rows x Cols), "V:" Third
                     // (Cols x Cols)
    rkEigen = 7,     // Cols values EigenRe[i] + EigenIm[i] i, i = 1 .. Cols

    // The commands beyond the button grid (MoreCommands.cpp).
    rkEigVec = 8, // "Eigenvalues:" Cols values Second[k][0] + Second[k][1] i (every one, 0
                  // included), then "V:" Third (Rows x Cols)
    rkPLU = 9,    // "P:" Result, "L:" Second, "U:" Third, each Rows x Rows
    rkNull = 10,  // Result (Rows x Cols), or a line saying there is none when Cols is 0
};

// What a command leaves for the report; alive for the whole run. The kinds above say which
// slots a report reads. The commands use the others as scratch: OperandA and OperandB hold the
// operands of the two-operand commands and of the powers and norms, Work the operand of
// transpose, inverse and scale and the running product of a power, EigenWork the eigenvalue
// commands' 1-based double copy of their operand.
struct ResultRegister {
    ResultKind Kind = rkMatrix;
    int32_t Rows = 0, Cols = 0;
    Rozurad2::RCOMat OperandA, OperandB, Work, Result, Second, Third;
    Rozurad2::matrx2 EigenWork;
    std::vector<double> EigenRe, EigenIm;
    long double Scalar = 0;
    long double Coefficient = 1.0L;
    int32_t DimRows = 0, DimCols = 0;
    long double PrecisionFactor = 1000;
};

class Calculator;
using Handler = void (Calculator::*)();

// One command button: its number, hover hint, face (the formula its picture shows, as
// rich text), the title the result pane shows (the powers show "A^x"/"B^x" here; their
// title line shows the exponent) and its handler.
struct CommandInfo {
    int button;
    const char* hint;
    const char* face;
    const char* title;
    Handler handler;
};

// How a command ended when it raised no error of the error box: its report printed, refused
// with an error line, or stopped by a cancellation request (" Cancelled!").
enum class Outcome { Printed, Refused, Cancelled };

// The 43 commands in Auto order.
const std::vector<CommandInfo>& Commands();
// A command by its title ("inv(A)", "A^x", ...); nullptr when there is none.
const CommandInfo* FindCommand(const std::string& title);

// The commands beyond the 43 (the window's More menu; Auto does not run them), A before B.
const std::vector<CommandInfo>& MoreCommands();
// One of them by its title ("EigVec(A)", "A\B", ...); nullptr when there is none.
const CommandInfo* FindMoreCommand(const std::string& title);

class Calculator {
  public:
    Workspace ws;
    TextPane result;
    ResultRegister reg;
    char decimalSeparator = '.';

    // The numbers behind the result pane, one block per command, recorded while recordBlocks
    // is set (off by default: velmora-cli's plain text needs none). Past blockBudget bytes of
    // numbers the oldest blocks let go of theirs; the newest block always keeps them.
    bool recordBlocks = false;
    size_t blockBudget = size_t(256) << 20;
    std::vector<ResultBlock> blocks;
    // The block whose lines hold pane line `line`, or nullptr.
    const ResultBlock* BlockAtLine(int32_t line) const;
    // Clears the result pane and its blocks.
    void ClearResult();

    // Accuracy checks: while set, every numeric result's block ends with its check lines
    // (Check.h). Off at start-up; off, every output is as without checks, but for the
    // warning an inverse of a matrix singular to working precision always gets.
    bool checkResults = false;

    // Hooks for the window: the busy cursor around Auto, and how Auto runs one command (by
    // default the command runs directly).
    std::function<void(bool busy)> setBusy;
    std::function<Outcome(const CommandInfo&)> click;

    Calculator() { FormCreate(); }

    // Start-up: panes cleared, the identity in A and B, register reset, x 1, precision 3.
    void FormCreate();
    // The precision field changed: "e" selects the exponent display, a number d sets the
    // factor 10^d. Throws on a text that is not a number or a factor out of range.
    void ComboBox1Change();
    std::string FormatNumber(long double v) const;
    // Completes the title line with "=" and prints the register as Kind says.
    void ResultReport();

    // Runs one command with its error handling: the floating-point flags are cleared first,
    // and Kind is back at rkMatrix when it stops early, whatever the reason. Errors of the
    // error box propagate as CalcError. A cancellation (Rozurad2::Cancelled, from the
    // thread's cancel flag) or an exhausted memory takes the command's lines back to its
    // bare title line; a cancelled command then gets " Cancelled!" and an empty line, an
    // out-of-memory one ends with the error "Out of memory" and releases the scratch slots.
    Outcome Run(const CommandInfo& command);
    // Auto calculate: clears the result pane and runs the 43 commands in order; an error of
    // the error box stops the batch and propagates, a cancelled command stops it too.
    // Answers Cancelled, else Refused when any command was refused, else Printed.
    Outcome SpeedButton49Click();

    // The command handlers, by button.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton16Click();
    void SpeedButton17Click();
    void SpeedButton18Click();
    void SpeedButton19Click();
    void SpeedButton20Click();
    void SpeedButton21Click();
    void SpeedButton22Click();
    void SpeedButton23Click();
    void SpeedButton24Click();
    void SpeedButton25Click();
    void SpeedButton26Click();
    void SpeedButton27Click();
    void SpeedButton28Click();
    void SpeedButton29Click();
    void SpeedButton30Click();
    void SpeedButton31Click();
    void SpeedButton32Click();
    void SpeedButton33Click();
    void SpeedButton34Click();
    void SpeedButton35Click();
    void SpeedButton36Click();
    void SpeedButton37Click();
    void SpeedButton38Click();
    void SpeedButton39Click();
    void SpeedButton40Click();
    void SpeedButton41Click();
    void SpeedButton42Click();
    void SpeedButton43Click();
    void SpeedButton44Click();

    // The commands of MoreCommands(), by title.
    void EigVecAClick();
    void EigVecBClick();
    void PluAClick();
    void PluBClick();
    void LltAClick();
    void LltBClick();
    void PinvAClick();
    void PinvBClick();
    void CondAClick();
    void CondBClick();
    void NullAClick();
    void NullBClick();
    void RrefAClick();
    void RrefBClick();
    void NumRankAClick();
    void NumRankBClick();
    void SolveClick();

  private:
    // The frame every command runs in (Frame.h).
    class Frame;
    // Set by the frame: where the running command's title line is and its text, and whether
    // the command was refused.
    int32_t titleLine_ = -1;
    std::string titleText_;
    bool refused_ = false;
    void RollBackToTitle();
    [[noreturn]] void OutOfMemory();
    // The parts the running command's report has printed so far, and the block's commit.
    std::vector<BlockPart> printedParts_;
    ResultKind commandKind_ = rkMatrix;
    void RecordBlock(const CommandInfo& command, Outcome outcome);

    // Shared bodies of the A/B twins and the families of commands.
    struct Operand;
    Operand OpA();
    Operand OpB();
    // How the element-wise commands take B: as typed, or negated (A-B is A+(-B)).
    enum class BSign { AsTyped, Negated };
    void Show(const Operand& op);
    void Transpose(const Operand& op);
    void ElementWise(const char* title, const char* errorLine,
                     void (*op)(const Rozurad2::RCOMat&, const Rozurad2::RCOMat&,
                                Rozurad2::RCOMat&),
                     BSign b);
    enum class ArrayOp { Product, Quotient };
    void ArrayLoop(ArrayOp op);
    void Scale(const Operand& op);
    void ScalarOf(const Operand& op, const char* title, long double (*fn)(const Rozurad2::RCOMat&));
    void Dimension(const Operand& op);
    void Inverse(const Operand& op);
    void Power(const Operand& op);
    void Determinant(const Operand& op);
    void Rank(const Operand& op);
    void Norm(const Operand& op);
    void Qr(const Operand& op);
    void Lu(const Operand& op);
    void Cholesky(const Operand& op);
    void Svd(const Operand& op);
    void Eigen(const Operand& op);

    void ReadPane(const TextPane& pane, Rozurad2::RCOMat& slot, const char* name,
                  BSign sign = BSign::AsTyped);
    long double ReadX();
    void PrintBlock(const Rozurad2::RCOMat& M, int32_t r, int32_t c);
    // One row of a block: its line, or the cells before a value that cannot be printed.
    void PrintRow(const long double* row, int32_t c, std::string& line);
    // The matrix report of a pane printed row by row as it is read, the register left out:
    // Show's path when no block keeps the numbers.
    void PrintPane(const TextPane& pane, const char* name);
    // A labelled block ("   Q:" and an empty line first, unless label is empty), recorded as
    // a part of the block.
    void PrintMatrix(const char* label, const Rozurad2::RCOMat& M, int32_t r, int32_t c);
    void RecordPart(BlockPart part);
    // The singular values behind a result (largest first), kept unprinted with the operand's
    // shape for the pictures' rank tolerance; nothing unless blocks are recorded.
    void RecordSingularValues(std::vector<long double> values, int32_t rows, int32_t cols);

    // The shared bodies of MoreCommands() (MoreCommands.cpp).
    void EigVecOf(const TextPane& pane, const char* name);
    void PluOf(const TextPane& pane, const char* name);
    void LltOf(const TextPane& pane, const char* name);
    void PinvOf(const TextPane& pane, const char* name);
    void CondOf(const TextPane& pane, const char* name);
    void NullOf(const TextPane& pane, const char* name);
    void RrefOf(const TextPane& pane, const char* name);
    void NumRankOf(const TextPane& pane, const char* name);
    // The accuracy check (Check.cpp): the running command, what it noted of the operand it
    // inverted or factored before the routine overwrote it, and the lines after its report.
    const CommandInfo* running_ = nullptr;
    CheckNote checkNote_;
    void NoteOperand(const Rozurad2::RCOMat& M, int32_t rows, int32_t cols, const char* name);
    void NotePane(const TextPane& pane, int32_t rows, int32_t cols, const char* name);
    void NoteInverted(const Rozurad2::RCOMat& M, int32_t n, const char* name,
                      const Rozurad2::RCOMat* base = nullptr, int32_t products = 0);
    void FinishReport();
};

} // namespace Unit1
