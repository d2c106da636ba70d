// The result report's layouts and the command frame around it.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"

#include "core_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Unit1;
using testsupport::ErrorOf;
using Lines = std::vector<std::string>;

namespace {

// Runs the command with this title and returns every line of the result pane. FindCommand's result
// is used without a check, so the title must be in the command table.
Lines Click(Calculator& c, const std::string& title) {
    c.Run(*FindCommand(title));
    return c.result.Lines();
}

// One right-aligned cell 11 characters wide, as printed at the default precision. A matrix row is
// its cells joined with no separator.
const std::string kOne = "          1", kZero = "          0";

} // namespace

// At start-up A holds the 3x3 identity. The report is the title with "=", one line per row, and an
// empty closing line.
TEST(Report, ShowAOnStartUp) {
    Calculator c;
    EXPECT_EQ(Click(c, "A"),
              (Lines{"A=", kOne + kZero + kZero, kZero + kOne + kZero, kZero + kZero + kOne, ""}));
}

TEST(Report, KindsByHand) {
    Calculator c;
    // Each layout appends "=" to the title line already in the pane ("QR(A)" becomes "QR(A)=") and
    // leaves the kind back at rkMatrix.
    auto report = [&](ResultKind kind, const char* title) {
        c.result.Clear();
        c.result.AppendLine(title);
        c.reg.Kind = kind;
        c.ResultReport();
        EXPECT_EQ(c.reg.Kind, rkMatrix);
        return c.result.Lines();
    };
    // Giving the 1x1 slots the values 1, 2 and 3 shows which slot feeds which part: Q, L and U
    // come from Second, R, U and D from Third, and SVD's S from OperandA.
    c.reg.Rows = c.reg.Cols = 1;
    c.reg.Second = {{1}};
    c.reg.Third = {{2}};
    c.reg.OperandA = {{3}};
    const std::string two = "          2", three = "          3";
    EXPECT_EQ(report(rkQR, "QR(A)"), (Lines{"QR(A)=", "", "   Q:", kOne, "", "   R:", two, ""}));
    EXPECT_EQ(report(rkLU, "LU(A)"), (Lines{"LU(A)=", "", "   L:", kOne, "", "   U:", two, ""}));
    EXPECT_EQ(report(rkLDL, "C"), (Lines{"C=", "", "   L:", kOne, "", "   D:", two, ""}));
    EXPECT_EQ(report(rkSVD, "S"),
              (Lines{"S=", "", "   U:", kOne, "", "   S:", three, "", "   V:", two, ""}));
    c.reg.Scalar = 1;
    EXPECT_EQ(report(rkScalar, "Det(A)"), (Lines{"Det(A)=", "", "            1", ""}));
    c.reg.DimRows = c.reg.DimCols = 3;
    EXPECT_EQ(report(rkDimension, "Dim(A)"), (Lines{"Dim(A)=", "", "       3*3", ""}));

    c.reg.Cols = 4;
    // Index 0 (99) is never printed. With Cols=4, entries 1..4 print. A zero imaginary part prints
    // as a plain cell, and a negative one keeps its sign after "+".
    c.reg.EigenRe = {99, 1, 0.5, 0.5, 0};
    c.reg.EigenIm = {99, 0, 0.866, -0.866, 0};
    EXPECT_EQ(report(rkEigen, "Eig(A)"), (Lines{"Eig(A)=", "", "", kOne, "        0.5+     0.866i",
                                                "        0.5+    -0.866i", kZero, ""}));

    // With no columns, each of the three rows prints as an empty line.
    c.reg.Rows = 3;
    c.reg.Cols = 0;
    c.reg.Result.assign(3, {});
    EXPECT_EQ(report(rkMatrix, "A"), (Lines{"A=", "", "", "", ""}));
}

TEST(Report, ExponentCellsAreNeverCut) {
    Calculator c;
    c.ws.A.SetText("-0.6666666666666666667");
    c.ws.Precision = "e";
    c.ComboBox1Change();
    // At 12 characters the exponent form is wider than the 11-wide cell, and it is printed whole.
    EXPECT_EQ(Click(c, "A"), (Lines{"A=", " -6.667E-001", ""}));
}

TEST(Frame, BadItemLeavesTheBareTitle) {
    Calculator c;
    c.ws.A.SetText("1 2\n3 4\n5 x");
    EXPECT_EQ(ErrorOf([&] { Click(c, "Rank(A)"); }), "'x' is not a valid floating point value");
    // A parse error leaves the title without "=" and no rows.
    EXPECT_EQ(c.result.Lines(), (Lines{"Rank(A)"}));
    EXPECT_EQ(c.reg.Kind, rkMatrix);
    // The next command prints with its own kind.
    c.ws.A.SetText("1 2\n3 4");
    EXPECT_EQ(Click(c, "A"),
              (Lines{"Rank(A)", "A=", kOne + "          2", "          3          4", ""}));
}

TEST(Frame, ReportErrorStopsMidReport) {
    Calculator c;
    c.ws.A.SetText("1 1e16");
    EXPECT_EQ(ErrorOf([&] { Click(c, "A"); }), "Invalid floating point operation");
    // The first cell is already printed when 1e16 fails at precision 3. The exponent form prints
    // the same matrix.
    EXPECT_EQ(c.result.Lines(), (Lines{"A=", kOne}));
    c.ws.Precision = "e";
    c.ComboBox1Change();
    c.result.Clear();
    EXPECT_EQ(Click(c, "A"), (Lines{"A=", " 1.000E+000 1.000E+016", ""}));
}

TEST(Frame, RefusedNonMatrixKindThenShow) {
    Calculator c;
    c.ws.A.SetText("1 2 3\n4 5 6");
    Click(c, "QR(A)");
    EXPECT_EQ(c.result.Lines(), (Lines{"QR(A)", " Error: To Calculate QR, Row>=Col!", ""}));
    EXPECT_EQ(c.reg.Kind, rkMatrix);
    c.result.Clear();
    // The refusal is written into the pane as an error line. A following Show prints "A=", two
    // rows and the empty line.
    EXPECT_EQ(Click(c, "A").size(), 4u);
}
