// The commands end to end on small fixtures: titles, error lines, results.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"

#include "core_support.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace Unit1;
using testsupport::ErrorOf;
using Lines = std::vector<std::string>;

namespace {

// One printed row: every value in an 11-character cell.
std::string R(std::initializer_list<const char*> cells) {
    // Each cell is a space followed by the value right-aligned in ten characters, so R({"1", "4"})
    // gives 9 spaces, "1", then 10 spaces and "4". A value of ten or more characters gets no
    // padding and widens its cell.
    std::string line;
    for (const char* c : cells) {
        line += ' ';
        const std::string s = c;
        if (s.size() < 10) line.append(10 - s.size(), ' ');
        line += s;
    }
    return line;
}
// Builds a one-value result line with three leading spaces instead of R's single one, so S("5") is
// 12 spaces then "5". Scalar results such as Max, Trace, Det and Norm print this way.
std::string S(const char* v) {
    return "   " + R({v}).substr(1);
}

// The title does two jobs: it selects the command through FindCommand, and it is usually the first
// expected line. Expected lines are compared whole, empty lines included.
struct Case {
    const char* a;
    const char* b;
    const char* x;
    const char* title;
    Lines expected;
};

// The identity text fills whichever operand pane a command does not read.
const char* const I3 = "1 0 0\n0 1 0\n0 0 1";

// A command refused with its error line: the title stays without "=", the error line and an
// empty line (or the given one) follow.
Case Refused(const char* a, const char* b, const char* title, const char* errorLine,
             const char* x = "1", const char* after = "") {
    // Expects exactly three lines: the bare title, the error line, and `after`. `after` defaults
    // to an empty line; one A.*B case passes a single space instead.
    return {a, b, x, title, {title, errorLine, after}};
}

// Every case gets a fresh Calculator, so no register or result text carries over from the previous
// case. The title must name a known command, since FindCommand's result is dereferenced without a
// check.
void RunCase(const Case& c) {
    Calculator calc;
    calc.ws.A.SetText(c.a);
    calc.ws.B.SetText(c.b);
    calc.ws.X = c.x;
    // Both panes and X are set before Run, so a command reads whatever it needs from the workspace
    // at run time.
    calc.Run(*FindCommand(c.title));
    EXPECT_EQ(calc.result.Lines(), c.expected) << c.title << " on A=" << c.a << " B=" << c.b;
    // Checked for printed and refused cases alike: after either outcome the register is left of
    // kind rkMatrix.
    EXPECT_EQ(calc.reg.Kind, rkMatrix);
}

} // namespace

TEST(ElementaryCommands, ResultsAndErrorLines) {
    // The logical commands treat any nonzero value as true and -0 as false. For A#B on (0 2 -0.5)
    // and (-0 0 3): 0#-0 gives 0, 2#0 gives 1, and -0.5#3 gives 0. The A.*B and A./B cases with B
    // as "2\n1 -4" print the same as "2 0\n1 -4", so a short row is read as padded with zeros.
    const Case cases[] = {
        {I3, I3, "1", "Dim(A)", {"Dim(A)=", "", "       3*3", ""}},
        {"", I3, "1", "Dim(A)", {"Dim(A)=", "", "       0*0", ""}},
        {"1 2 3\n4 5 6", I3, "1", "A'", {"A'=", R({"1", "4"}), R({"2", "5"}), R({"3", "6"}), ""}},
        {I3, "1 2\n3 4", "1", "B'", {"B'=", R({"1", "3"}), R({"2", "4"}), ""}},
        {"1 2", "3 5", "1", "A-B", {"A-B=", R({"-2", "-3"}), ""}},
        {"1 2", "3 5", "1", "A+B", {"A+B=", R({"4", "7"}), ""}},
        Refused("1 2", "3", "A+B",
                " Error: To Calculate A+B, the two Matrice must be same dimensions!"),
        Refused("1 2", "3", "A-B",
                " Error: To Calculate A-B, the two Matrice must be same dimensions!"),
        Refused("1 2", "3", "A&B",
                " Error: To Calculate A&B, the two Matrice must be same dimensions!"),
        Refused("1 2", "3", "A|B",
                " Error: To Calculate A|B, the two Matrice must be same dimensions!"),
        Refused("1 2", "3", "A#B",
                " Error: To Calculate A#B, the two Matrice must be same dimensions!"),
        {"0 2 -0.5", "1 0 3", "1", "A&B", {"A&B=", R({"0", "0", "1"}), ""}},
        {"0 2 -0.5", "1 0 3", "1", "A|B", {"A|B=", R({"1", "1", "1"}), ""}},
        {"0 2 -0.5", "-0 0 3", "1", "A#B", {"A#B=", R({"0", "1", "0"}), ""}},
        {"1 2 3\n4 5 6", "1 0\n0 1\n1 1", "1", "A*B", {"A*B=", R({"4", "5"}), R({"10", "11"}), ""}},
        Refused("1 2 3\n4 5 6", "1 2 3\n4 5 6", "A*B", " Error: To Calculate A*B, A(Col)=B(Row)!"),
        {"1 -2", I3, "2.5", "A*x", {"A*x=", R({"2.5", "-5"}), ""}},
        {I3, "1 -2", "0", "B*x", {"B*x=", R({"0", "0"}), ""}},
        {"1 5\n5 2", I3, "1", "Max(A)", {"Max(A)=", "", S("5"), ""}},
        {"-3 -1\n-2 -5", I3, "1", "Max(A)", {"Max(A)=", "", S("-1"), ""}},
        {I3, "-3 -1\n-2 -5", "1", "Min(B)", {"Min(B)=", "", S("-5"), ""}},
        {"1 2 3\n4 5 6", I3, "1", "Trace(A)", {"Trace(A)=", "", S("6"), ""}},
        {"1 2\n3 4", "2 0\n1 -4", "1", "A.*B", {"A.*B=", R({"2", "0"}), R({"3", "-16"}), ""}},
        {"1 2\n3 4", "2\n1 -4", "1", "A.*B", {"A.*B=", R({"2", "0"}), R({"3", "-16"}), ""}},
        Refused("1 2", "1", "A.*B",
                " Error: To Calculate A.*B, the two Matrixs must be same dimensions!", "1", " "),
        Refused("1 2", "1", "A./B",
                " Error: To Calculate A./B, the two Matrixs must be same dimensions!"),
        {"1 2\n3 4", "2 4\n1 8", "1", "A./B", {"A./B=", R({"0.5", "0.5"}), R({"3", "0.5"}), ""}},
        Refused("1 2\n3 4", "2 4\n-0 8", "A./B",
                " Error: To Calculate A./B, the Matrix B without 0!"),
        Refused("1 2\n3 4", "2\n1 8", "A./B", " Error: To Calculate A./B, the Matrix B without 0!"),
    };
    // Each case is checked separately, so one failing case does not hide the others.
    for (const auto& c : cases) RunCase(c);
}

TEST(InverseCommands, ResultsAndErrorLines) {
    // A^x truncates x toward zero and prints the integer in the title: 2.9 gives A^(2), -2.9 gives
    // A^(-2), and 0.7 gives A^(0), the identity. The -3 case shows rounding: 4^-3 = 0.015625
    // prints as "0.016". A refused power keeps the exponent title without "=", and the
    // square-matrix message ends with a space.
    const Case cases[] = {
        {"2 0\n0 4", I3, "1", "inv(A)", {"inv(A)=", R({"0.5", "0"}), R({"0", "0.25"}), ""}},
        Refused("1 2 3\n4 5 6", I3, "inv(A)",
                " Error: To Calculate inv(A), the Matrix must be square!"),
        Refused(I3, "1 2\n2 4", "inv(B)", " Error: To Calculate inv(B), the Matrix is singular!"),
        {"1 2 3\n4 5 6",
         "2 0 0\n0 4 0\n0 0 1",
         "1",
         "A/B",
         {"A/B=", R({"0.5", "0.5", "3"}), R({"2", "1.25", "6"}), ""}},
        Refused("1 2 3\n4 5 6", "1 0\n0 1", "A/B",
                " Error: To Calculate A/B, B Should be square, and A(Col)=B(Row)!"),
        Refused("1 2", "1 1\n1 1", "A/B", " Error: To Calculate A/B, B is singular!"),
        {"1 1\n0 1", I3, "2.9", "A^x", {"A^(2)=", R({"1", "2"}), R({"0", "1"}), ""}},
        {"1 1\n0 1", I3, "-2.9", "A^x", {"A^(-2)=", R({"1", "-2"}), R({"0", "1"}), ""}},
        {"5 7\n1 2", I3, "0.7", "A^x", {"A^(0)=", R({"1", "0"}), R({"0", "1"}), ""}},
        {"2 0\n0 4", I3, "-1", "A^x", {"A^(-1)=", R({"0.5", "0"}), R({"0", "0.25"}), ""}},
        {"2 0\n0 4", I3, "-3", "A^x", {"A^(-3)=", R({"0.125", "0"}), R({"0", "0.016"}), ""}},
        {"1 2 3\n4 5 6",
         I3,
         "2",
         "A^x",
         {"A^(2)", " Error: To Calculate A^x, A must be square! ", ""}},
        {I3, "1 2\n2 4", "-2", "B^x", {"B^(-2)", " Error: To Calculate B^x, B is singular!", ""}},
        {I3, "1 1\n0 1", "3", "B^x", {"B^(3)=", R({"1", "3"}), R({"0", "1"}), ""}},
    };
    for (const auto& c : cases) RunCase(c);
}

// Text that is not a number, or that is outside the int range, throws before anything is printed.
TEST(InverseCommands, ExponentTextErrors) {
    struct Bad {
        const char* x;
        const char* message;
    } bad[] = {
        {"abc", "'abc' is not a valid floating point value"},
        {"3e9", "Exponent 3e9 is out of range"},
        {"-2147483648", "Exponent -2147483648 is out of range"},
    };
    for (const auto& b : bad) {
        Calculator calc;
        calc.ws.X = b.x;
        // ErrorOf runs the command and returns the message it threw, which must match the whole
        // expected text.
        EXPECT_EQ(ErrorOf([&] { calc.Run(*FindCommand("A^x")); }), b.message) << b.x;
        // An empty result proves that A^x parses x before it writes its title.
        EXPECT_TRUE(calc.result.Lines().empty()) << "read before the title";
    }
    // The scale commands read x after the pane: the title stays.
    Calculator calc;
    // B*x writes its title first and only then parses x, so the CalcError leaves exactly that one
    // line.
    calc.ws.X = "x";
    EXPECT_THROW(calc.Run(*FindCommand("B*x")), CalcError);
    EXPECT_EQ(calc.result.Lines(), (Lines{"B*x"}));
}

TEST(FactorizationCommands, ResultsAndErrorLines) {
    // The LU and Chol cases pin down the algorithms. "0 1\n1 0" is refused by LU because its first
    // pivot is zero. For Chol on "4 2\n100 3": L21 = 2/4 = 0.5 and D2 = 3 - 0.5*0.5*4 = 2, so the
    // 100 below the diagonal is ignored. "1 2\n2 1" yields a negative D of -3 and is still
    // printed. For QR on the column (3, 4), R holds -5, the negated norm.
    const Case cases[] = {
        {"1 2\n3 4", I3, "1", "Det(A)", {"Det(A)=", "", S("-2"), ""}},
        Refused("1 2 3\n4 5 6", I3, "Det(A)",
                " Error: To Calculate Det(A), the Matrix must be square!"),
        Refused(I3, "1 2 3\n4 5 6", "Det(B)",
                " Error: To Calculate Det(B), the Matrix must be square!"),
        {"1 2\n2 4", I3, "1", "Rank(A)", {"Rank(A)=", "", S("1"), ""}},
        {"1 2 3\n4 5 6", I3, "1", "Rank(A)", {"Rank(A)=", "", S("2"), ""}},
        {"3 0\n0 4", I3, "1", "Norm(A)", {"Norm(A)=", "", S("4"), ""}},
        {I3, "0 0\n0 0", "1", "Norm(B)", {"Norm(B)=", "", S("0"), ""}},
        {"", I3, "1", "Norm(A)", {"Norm(A)=", "", S("0"), ""}},
        Refused("1 2 3\n4 5 6", I3, "QR(A)", " Error: To Calculate QR, Row>=Col!"),
        {"3\n4",
         I3,
         "1",
         "QR(A)",
         {"QR(A)=", "", "   Q:", R({"-0.6", "-0.8"}), R({"-0.8", "0.6"}), "", "   R:", R({"-5"}),
          R({"0"}), ""}},
        Refused("1 2 3\n4 5 6", I3, "LU(A)", " Error: To Calculate LU, Matrix must be square!"),
        Refused(I3, "0 1\n1 0", "LU(B)", " Error:  Calculate LU failed!"),
        {"4 3\n6 3",
         I3,
         "1",
         "LU(A)",
         {"LU(A)=", "", "   L:", R({"1", "0"}), R({"1.5", "1"}), "", "   U:", R({"4", "3"}),
          R({"0", "-1.5"}), ""}},
        {"4 2\n100 3",
         I3,
         "1",
         "Chol(A)",
         {"Chol(A)=", "", "   L:", R({"1", "0"}), R({"0.5", "1"}), "", "   D:", R({"4", "0"}),
          R({"0", "2"}), ""}},
        Refused(I3, "0 1\n1 0", "Chol(B)", " No Cholesky decomposition!"),
        {"0 0\n0 5",
         I3,
         "1",
         "Chol(A)",
         {"Chol(A)=", "", "   L:", R({"1", "0"}), R({"1", "1"}), "", "   D:", R({"0", "0"}),
          R({"0", "5"}), ""}},
        {"1 2\n2 1",
         I3,
         "1",
         "Chol(A)",
         {"Chol(A)=", "", "   L:", R({"1", "0"}), R({"2", "1"}), "", "   D:", R({"1", "0"}),
          R({"0", "-3"}), ""}},
        Refused("1 2 3\n4 5 6", I3, "Chol(A)", " Error: To Calculate Cholesky, Row=Col!"),
        {"-3",
         I3,
         "1",
         "Svd(A)",
         {"Svd(A)=", "", "   U:", R({"1"}), "", "   S:", R({"3"}), "", "   V:", R({"-1"}), ""}},
        {"2 0\n0 3", I3, "1", "Eig(A)", {"Eig(A)=", "", "", R({"2"}), R({"3"}), ""}},
        {"0 1\n-1 0",
         I3,
         "1",
         "Eig(A)",
         {"Eig(A)=", "", "", "          0+        -1i", "          0+         1i", ""}},
        Refused("1 2 3\n4 5 6", I3, "Eig(A)", " Error: To Calculate Eig(A), Row=Col!"),
        {I3, "0 0\n0 0", "1", "Eig(B)", {"Eig(B)=", "", "", R({"0"}), R({"0"}), ""}},
    };
    // The Eig cases print two empty lines before the values. Complex values appear as real part,
    // "+", imaginary part and "i", each in its own ten-character field.
    for (const auto& c : cases) RunCase(c);
}

// B's only column (1, 2, 2) has norm 3, so U's first column is -(1/3, 2/3, 2/3), rounded to three
// places.
TEST(FactorizationCommands, SvdUsesItsOwnOperandAndClearsU) {
    Calculator calc;
    calc.ws.A.SetText("9 9 9\n9 9 9\n9 9 9");
    calc.ws.B.SetText("1\n2\n2");
    // Second is preset to sevens so that any stale register content would show up in the printed
    // result.
    calc.reg.Second = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    calc.Run(*FindCommand("Svd(B)"));
    const Lines& out = calc.result.Lines();
    // U: first column (-1/3, -2/3, -2/3), the unwritten middle and zeroed last columns 0.
    ASSERT_GE(out.size(), 6u);
    // The layout is title, empty line, "U:" label, three U rows starting at index 3, then an empty
    // line and the "S:" label, which puts S's first row at index 8.
    EXPECT_EQ(out[3], R({"-0.333", "0", "0"}));
    EXPECT_EQ(out[4], R({"-0.667", "0", "0"}));
    // S of B, not of A.
    EXPECT_EQ(out[8], R({"3"}));
}

// Well-scaled random operands of several shapes: no command may stop with a floating-point
// error that the arithmetic did not earn (a spurious flag from a library routine would).
TEST(AutoCommand, RandomOperandsRaiseNoFloatingPointError) {
    // A fixed seed makes the random operands repeat on every run.
    testsupport::Rng rng(42);
    auto text = [&](int r, int c) {
        std::string t;
        for (int i = 0; i < r; ++i) {
            for (int j = 0; j < c; ++j)
                t += std::to_string(3 * static_cast<double>(rng.Uniform())) + " ";
            t += "\n";
        }
        return t;
    };
    // Each shape gives A's rows and columns, then B's rows and columns.
    const int shapes[][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {5, 5, 5, 5},
                             {8, 8, 8, 8}, {2, 3, 3, 3}, {4, 2, 4, 2}, {6, 6, 6, 4}};
    for (const auto& s : shapes) {
        Calculator calc;
        calc.ws.A.SetText(text(s[0], s[1]));
        calc.ws.B.SetText(text(s[2], s[3]));
        calc.ws.X = "3";
        // Precision is set before ComboBox1Change is called, so the handler sees the new value.
        calc.ws.Precision = "e";
        calc.ComboBox1Change();
        // The message is streamed only if the expectation fails, and it names A's shape.
        EXPECT_NO_THROW(calc.SpeedButton49Click()) << s[0] << "x" << s[1];
        // Whatever runs under SpeedButton49Click, its output must begin with the line "A=".
        EXPECT_EQ(calc.result.Line(0), "A=");
    }
}

// An arithmetic error ends the command like a bad number: the title stays without "=", and
// the next command prints with its own kind.
TEST(CommandErrors, FloatingPointErrorsEndTheCommand) {
    // Each operand or result exceeds the floating range. For example, 1e4932 + 1e4932 in A+B,
    // 1e3000 squared in A*B, and in LU, 1 divided by the 1e-4000 pivot, times 1e4000.
    struct Bad {
        const char* a;
        const char* b;
        const char* x;
        const char* title;
        const char* message;
    } bad[] = {
        {"1e4000 1", I3, "1e4000", "A*x", "Floating point overflow"},
        {"1e4932 1", "1e4932 1", "1", "A+B", "Floating point overflow"},
        {"1e3000", "1e3000", "1", "A*B", "Floating point overflow"},
        {"1e-4000 1e4000\n1 1", I3, "1", "LU(A)", "Floating point overflow"},
        {"1e400 1\n1 1", I3, "1", "Rank(A)", "Floating point overflow"},
    };
    for (const auto& b : bad) {
        Calculator calc;
        calc.ws.A.SetText(b.a);
        calc.ws.B.SetText(b.b);
        calc.ws.X = b.x;
        EXPECT_EQ(ErrorOf([&] { calc.Run(*FindCommand(b.title)); }), b.message) << b.title;
        // After the error, only the bare title remains, just as after an unreadable number.
        EXPECT_EQ(calc.result.Lines(), Lines{b.title});
        EXPECT_EQ(calc.reg.Kind, rkMatrix);
    }
}

// Some defective matrices exhaust the eigenvalue iteration: that is reported, not printed.
TEST(CommandErrors, EigenvalueIterationLimitIsReported) {
    // The defective matrix is refused with the convergence message, and RunCase still checks that
    // the register kind is rkMatrix.
    const Case c =
        Refused("0 1 0\n-1 1 -1\n-1 0 -1", I3, "Eig(A)", " Error: Eig(A) did not converge!");
    RunCase(c);
}

// Powers stop multiplying once a product repeats the previous power bit for bit: idempotent,
// identity-like and nilpotent operands, and ones that never repeat, give the bits of the plain
// loop of |n| - 1 products (then the inverse for a negative n).
TEST(InverseCommands, PowersMatchThePlainProductLoop) {
    // The operands cover idempotent, identity, nilpotent, rank-one averaging, symmetric and
    // tiny-entry cases, plus one with a negative zero. Each is raised to several positive and
    // negative exponents.
    const char* operands[] = {"1 1\n0 0",
                              "1 0\n0 1",
                              "0 1\n0 0",
                              "0.5 0.5\n0.5 0.5",
                              "2 1\n1 3",
                              "0.25 -1\n1e-3000 0.5",
                              "1 0 0\n0 -0 0\n0 0 1"};
    for (const char* a : operands)
        for (const char* x : {"2", "3", "7", "-4", "25"}) {
            SCOPED_TRACE(std::string(a) + " ^ " + x);
            Calculator calc;
            calc.ws.A.SetText(a);
            calc.ws.X = x;
            // Run's return value tells a printed result apart from a refused one.
            const Outcome outcome = calc.Run(*FindCommand("A^x"));
            const int n = std::stoi(x);
            // The reference starts from OperandA, the operand as the calculator parsed it, so both
            // sides begin from identical bits.
            Rozurad2::RCOMat op = calc.reg.OperandA, power = op, next;
            // A plain loop of |n| - 1 products: x = "25" does 24 multiplications and x = "-4" does
            // 3.
            for (int k = 1; k < std::abs(n); ++k) {
                Rozurad2::MatMultiply(power, op, next);
                power = next;
            }
            if (n < 0) {
                Rozurad2::RCOMat inverse;
                Rozurad2::MatInverse(power, inverse);
                // MatInverse reports singularity through the shared MatError value, which is read
                // right after the call.
                if (Rozurad2::MatError == Rozurad2::meSingular) {
                    EXPECT_EQ(outcome, Outcome::Refused);
                    // A refused power has no result to compare, so the bit check is skipped.
                    continue;
                }
                power = inverse;
            }
            EXPECT_EQ(outcome, Outcome::Printed);
            // BitEqual compares exact bits, so even a last-place rounding difference from the
            // calculator's early stop fails the test.
            EXPECT_TRUE(testsupport::BitEqual(calc.reg.Result, power));
        }
}
