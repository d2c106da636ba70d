// The commands beyond the button grid end to end: titles, layouts, error lines, and the numbers
// their blocks keep.
#include "Unit1/Calculator.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using namespace Unit1;
using Lines = std::vector<std::string>;

namespace {

// One printed row: every value in an 11-character cell.
std::string R(std::initializer_list<const char*> cells) {
    // Each cell is one space plus the value right-aligned in 10 characters, so R({"2"}) is ten
    // spaces and then 2; a value longer than 10 characters gets no padding and widens its cell.
    std::string line;
    for (const std::string s : cells) {
        line += ' ';
        if (s.size() < 10) line.append(10 - s.size(), ' ');
        line += s;
    }
    return line;
}
// A complex value's line: the real part's cell, "+", the imaginary part right-aligned, "i".
std::string Cx(const char* re, const char* im) {
    // substr(1) drops the leading space of the second cell, so the imaginary part sits right after
    // the '+' in 10 characters.
    return R({re}) + "+" + R({im}).substr(1) + "i";
}

// Each case runs one command on panes a and b at the given precision, "3" unless set, and expects
// exactly these lines in the result pane.
struct Case {
    const char* a;
    const char* b;
    const char* title;
    Lines expected;
    const char* precision = "3";
};

Case Refused(const char* a, const char* b, const char* title, const char* errorLine) {
    // A refusal prints exactly three lines: the title, the error line and a blank line.
    return {a, b, title, {title, errorLine, ""}};
}

void RunCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        // A fresh calculator for each case, so no case sees the registers of another.
        Calculator calc;
        calc.ws.A.SetText(c.a);
        calc.ws.B.SetText(c.b);
        calc.ws.Precision = c.precision;
        calc.ComboBox1Change();
        // FindMoreCommand looks only among the commands outside the grid; an unknown title stops
        // the test here.
        const CommandInfo* command = FindMoreCommand(c.title);
        ASSERT_NE(command, nullptr) << c.title;
        const Outcome o = calc.Run(*command);
        EXPECT_EQ(calc.result.Lines(), c.expected) << c.title << " on A=" << c.a << " B=" << c.b;
        // The expected outcome is read from the lines themselves: exactly three lines with the
        // middle one starting with " Error" means a refusal, and rfind at position 0 is a prefix
        // test.
        const bool refused = c.expected.size() == 3 && c.expected[1].rfind(" Error", 0) == 0;
        EXPECT_EQ(o, refused ? Outcome::Refused : Outcome::Printed) << c.title;
        // Every case, printed or refused, must leave the register kind at rkMatrix.
        EXPECT_EQ(calc.reg.Kind, rkMatrix);
    }
}

// The identity, used as the operand a case does not read.
const char* const I2 = "1 0\n0 1";

} // namespace

TEST(MoreCommands, EigenvectorsAndFactorizations) {
    // PLU swaps the rows so that 3 leads, giving L's 0.333 = 1/3 and U's 2 - 4/3 = 0.667; LLt of
    // [4 2; 2 3] gives 2, 2/2 = 1 and sqrt(3 - 1) = 1.414; for [1 2; 2 1] the second pivot is 1 -
    // 2*2/1 = -3; and the complex pair's vector for i is (1, -i)/sqrt 2.
    RunCases({
        {"2 0\n0 -1",
         I2,
         "EigVec(A)",
         {"EigVec(A)=", "", "   Eigenvalues:", R({"2"}), R({"-1"}), "", "   V:", R({"1", "0"}),
          R({"0", "1"}), ""}},
        // Every eigenvalue has its line, 0 included; a complex pair's columns are the real and
        // the imaginary part of the first value's vector.
        {I2,
         "0 -1\n1 0",
         "EigVec(B)",
         {"EigVec(B)=", "", "   Eigenvalues:", Cx("0", "1"), Cx("0", "-1"), "",
          "   V:", R({"0.707", "0"}), R({"0", "-0.707"}), ""}},
        {"0 0\n0 0",
         I2,
         "EigVec(A)",
         {"EigVec(A)=", "", "   Eigenvalues:", R({"0"}), R({"0"}), "", "   V:", R({"1", "0"}),
          R({"0", "1"}), ""}},
        {"2 0\n0 -1",
         I2,
         "EigVec(A)",
         {"EigVec(A)=", "", "   Eigenvalues:", R({"2.000E+000"}), R({"-1.000E+000"}), "",
          "   V:", R({"1.000E+000", "0.000E+000"}), R({"0.000E+000", "1.000E+000"}), ""},
         "e"},
        Refused("1 2", I2, "EigVec(A)",
                " Error: To Calculate EigVec(A), the Matrix must be square!"),
        {"1 2\n3 4",
         I2,
         "PLU(A)",
         {"PLU(A)=", "", "   P:", R({"0", "1"}), R({"1", "0"}), "", "   L:", R({"1", "0"}),
          R({"0.333", "1"}), "", "   U:", R({"3", "4"}), R({"0", "0.667"}), ""}},
        Refused(I2, "1 2", "PLU(B)", " Error: To Calculate PLU(B), the Matrix must be square!"),
        {"4 2\n2 3", I2, "LLt(A)", {"LLt(A)=", R({"2", "0"}), R({"1", "1.414"}), ""}},
        Refused("1 2", I2, "LLt(A)", " Error: To Calculate LLt(A), the Matrix must be square!"),
        Refused(I2, "1 2\n3 4", "LLt(B)",
                " Error: To Calculate LLt(B), the Matrix must be symmetric!"),
        Refused("1 2\n2 1", I2, "LLt(A)",
                " Error: To Calculate LLt(A), the Matrix must be positive definite (pivot 2 is "
                "-3)!"),
        Refused("0 0\n0 1", I2, "LLt(A)",
                " Error: To Calculate LLt(A), the Matrix must be positive definite (pivot 1 is "
                "0)!"),
    });
}

TEST(MoreCommands, SingularValueCommands) {
    // The third row is twice the second minus the first, so the matrix has rank 2 and is singular.
    const char* rank2 = "1 2 3\n4 5 6\n7 8 9";
    // pinv of [1 2] is its transpose over 1 + 4, giving 0.2 and 0.4; Cond of diag(2, 0.5) is 2 /
    // 0.5 = 4; the null space of [1 1] is spanned by (-1, 1)/sqrt 2.
    RunCases({
        {"1 2", I2, "pinv(A)", {"pinv(A)=", R({"0.2"}), R({"0.4"}), ""}},
        {"2 0\n0 0.5", I2, "Cond(A)", {"Cond(A)=", "", "   " + R({"4"}).substr(1), ""}},
        Refused("1 2", I2, "Cond(A)", " Error: To Calculate Cond(A), the Matrix must be square!"),
        Refused(I2, "1 2\n2 4", "Cond(B)", " Error: B is singular, Cond(B) is infinite!"),
        Refused(rank2, I2, "Cond(A)", " Error: A is singular, Cond(A) is infinite!"),
        {"1 1", I2, "Null(A)", {"Null(A)=", R({"-0.707"}), R({"0.707"}), ""}},
        {I2, I2, "Null(B)", {"Null(B)=", "", "   None: the columns are linearly independent.", ""}},
        // Unlike Rank, which counts exact pivots, the numerical rank sees the rounding.
        {rank2, I2, "NumRank(A)", {"NumRank(A)=", "", "   " + R({"2"}).substr(1), ""}},
        {I2, "0 0 0", "NumRank(B)", {"NumRank(B)=", "", "   " + R({"0"}).substr(1), ""}},
        {rank2,
         I2,
         "Rref(A)",
         {"Rref(A)=", R({"1", "0", "-1"}), R({"0", "1", "2"}), R({"0", "0", "0"}), ""}},
        {I2, "0 2 4\n0 1 1", "Rref(B)", {"Rref(B)=", R({"0", "1", "0"}), R({"0", "0", "1"}), ""}},
    });
}

TEST(MoreCommands, SolveSquareTallAndWide) {
    // diag(2, 4) divides the rows of B by 2 and by 4.
    RunCases({
        {"2 0\n0 4", "1 2\n1 2", "A\\B", {"A\\B=", R({"0.5", "1"}), R({"0.25", "0.5"}), ""}},
        // Least squares: the mean of the right-hand sides; minimum norm: equal shares.
        {"1\n1\n1", "1\n2\n6", "A\\B", {"A\\B=", R({"3"}), ""}},
        {"1 1", "2", "A\\B", {"A\\B=", R({"1"}), R({"1"}), ""}},
        Refused("1 2\n3 4", "1", "A\\B", " Error: To Calculate A\\B, A(Row)=B(Row)!"),
    });
}

// The blocks keep the 80-bit values behind the rounded text.
TEST(MoreCommands, BlocksKeepTheValues) {
    // With recording on, the three runs leave three blocks in the order they ran.
    Calculator calc;
    calc.recordBlocks = true;
    calc.ws.A.SetText("0 -1\n1 0");
    calc.ws.B.SetText("1 2\n3 4");
    calc.Run(*FindMoreCommand("EigVec(A)"));
    calc.Run(*FindMoreCommand("PLU(B)"));
    calc.Run(*FindMoreCommand("Null(B)"));
    ASSERT_EQ(calc.blocks.size(), 3u);

    const ResultBlock& e = calc.blocks[0];
    EXPECT_EQ(std::string(KindName(e.kind)), "eigvec");
    ASSERT_EQ(e.parts.size(), 2u);
    EXPECT_EQ(e.parts[0].type, BlockPart::Type::Complex);
    // The eigenvalue part stores +i first and then -i, as its imaginary parts.
    EXPECT_EQ(e.parts[0].im, (std::vector<long double>{1, -1}));
    EXPECT_EQ(e.parts[1].label, "V");
    // The vector's first element is sqrt(0.5) to within 2 * kEps64, while the display shows only
    // 0.707.
    EXPECT_LE(std::fabs(e.parts[1].matrix[0][0] - std::sqrt(0.5L)), 2 * testsupport::kEps64);

    const ResultBlock& p = calc.blocks[1];
    EXPECT_EQ(std::string(KindName(p.kind)), "plu");
    ASSERT_EQ(p.parts.size(), 3u);
    EXPECT_EQ(p.parts[1].label, "L");
    // Exactly 1/3 in 80 bits, not the 0.333 that is printed.
    EXPECT_EQ(p.parts[1].matrix[1][0], 1.0L / 3);

    const ResultBlock& n = calc.blocks[2];
    EXPECT_EQ(std::string(KindName(n.kind)), "null");
    ASSERT_EQ(n.parts.size(), 1u);
    // Null of an invertible B still keeps a part, one with no columns.
    EXPECT_EQ(n.parts[0].cols, 0);
}

// Auto runs the 43 of the grid and none of these.
TEST(MoreCommands, AutoLeavesThemOut) {
    Calculator calc;
    // SpeedButton49Click runs the grid into the result pane; no line may be one of these commands'
    // titles followed by '='.
    calc.SpeedButton49Click();
    for (const std::string& line : calc.result.Lines())
        for (const CommandInfo& c : MoreCommands())
            EXPECT_NE(line, std::string(c.title) + "=") << line;
    // FindCommand does not find any of them either.
    for (const CommandInfo& c : MoreCommands()) EXPECT_EQ(FindCommand(c.title), nullptr);
}

// No floating-point flag escapes from the routines on ordinary and degenerate operands: every
// command ends with its report or an error line, never with the error box.
TEST(MoreCommands, OperandsRaiseNoFloatingPointError) {
    using testsupport::PaneText;
    using testsupport::Special;
    // Square, tall, wide, rank-deficient, graded, sparse, zero and 1 x 1 operands.
    const struct {
        Special kind;
        int rows, cols;
    } shapes[] = {
        {Special::Random, 6, 6},        {Special::Random, 7, 4}, {Special::Random, 4, 7},
        {Special::RankDeficient, 6, 6}, {Special::Graded, 5, 5}, {Special::Sparse, 6, 6},
        {Special::Zero, 3, 3},          {Special::Random, 1, 1},
    };
    // The seed grows before each matrix, so A and B differ and every shape draws new values: seeds
    // 101 and 102 for the first shape.
    uint64_t seed = 100;
    for (const auto& s : shapes) {
        Calculator calc;
        calc.ws.A.SetText(PaneText(testsupport::SpecialMatrix(s.kind, s.rows, s.cols, ++seed)));
        calc.ws.B.SetText(PaneText(testsupport::SpecialMatrix(s.kind, s.rows, s.cols, ++seed)));
        // Exponent rendering, so very large or tiny results are printed instead of hitting the
        // display range limits that a factor of decimals has.
        calc.ws.Precision = "e";
        calc.ComboBox1Change();
        // One calculator serves every command of a shape in turn; EXPECT_NO_THROW fails the test
        // on any exception that escapes Run.
        for (const CommandInfo& c : MoreCommands())
            EXPECT_NO_THROW(calc.Run(c))
                << c.title << " on " << testsupport::Name(s.kind) << " " << s.rows << "x" << s.cols;
    }
}
