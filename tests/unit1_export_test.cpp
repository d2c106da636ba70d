// Results in other formats: every format for every kind of block, the decimal comma, refused
// blocks in the CLI's JSON array, and the full digits that read back as the same 80-bit value.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Export.h"

#include "core_support.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

using namespace Unit1;
using testsupport::Rng;
using testsupport::SameBits;
using testsupport::Show;

namespace {

// The block a command leaves with A = a (B the 2 x 2 identity), precision 3.
ResultBlock BlockOf(const char* command, const char* a) {
    // A fresh calculator for each call, so no earlier command's registers or blocks carry over;
    // its precision factor starts at 1000, the factor of precision 3, as the precision tests show.
    Calculator calc;
    // With recording on, Run appends a block, which blocks.back() returns below; back() needs at
    // least one block to exist.
    calc.recordBlocks = true;
    calc.ws.A.SetText(a);
    // B is filled even for commands that read only A, so any command that reads B still finds a 2
    // x 2 operand.
    calc.ws.B.SetText("1 0\n0 1");
    calc.Run(*FindCommand(command));
    // The block is returned by value, so it outlives the calculator that made it.
    return calc.blocks.back();
}

// Options not set here keep their defaults; with fullDigits false the numbers come out rounded as
// the display shows them, so 1/3 becomes 0.333 in the full-digits test below.
std::string Export(const ResultBlock& b, ExportFormat f, char sep = '.', bool full = false) {
    ExportOptions o;
    o.format = f;
    o.decimalSeparator = sep;
    o.fullDigits = full;
    return ExportBlock(b, o);
}

// Every element is a short binary fraction, so the display and the exact values agree; the
// determinant is 0.5*0.25 - (-1)*2 = 2.125, which prints in full at three decimals.
const char* const kMatrix = "0.5 -1\n2 0.25";
const char* const kRotation = "0 1\n-1 0"; // eigenvalues -i and +i, inverse with a -0

// One table row: the command BlockOf runs on pane text a, then the export text expected with the
// given format and separator, trailing newline included.
struct ExportCase {
    const char* command;
    const char* a;
    ExportFormat format;
    char sep;
    const char* want;
};

using F = ExportFormat;
// The rows are grouped by the kind of block: matrix, scalar, dimension, decomposition, eigenvalues
// and the empty 0 x 0 matrix, each tried in several formats.
const ExportCase kExportCases[] = {
    // A matrix in every format.
    {"A", kMatrix, F::Latex, '.', "\\begin{bmatrix}\n0.5 & -1 \\\\\n2 & 0.25\n\\end{bmatrix}\n"},
    {"A", kMatrix, F::Csv, '.', "0.5,-1\n2,0.25\n"},
    {"A", kMatrix, F::Tsv, '.', "0.5\t-1\n2\t0.25\n"},
    {"A", kMatrix, F::Octave, '.', "[0.5 -1; 2 0.25]\n"},
    {"A", kMatrix, F::Numpy, '.', "np.array([[0.5, -1], [2, 0.25]])\n"},
    {"A", kMatrix, F::Markdown, '.', "|   |   |\n|---|---|\n| 0.5 | -1 |\n| 2 | 0.25 |\n"},
    {"A", kMatrix, F::Json, '.',
     "{\"title\": \"A\", \"command\": \"A\", \"kind\": \"matrix\", \"state\": \"printed\", "
     "\"matrix\": [[0.5, -1], [2, 0.25]]}\n"},
    // The decimal comma: spreadsheets get it (CSV then separates by ';'), program text never.
    {"A", kMatrix, F::Csv, ',', "0,5;-1\n2;0,25\n"},
    {"A", kMatrix, F::Tsv, ',', "0,5\t-1\n2\t0,25\n"},
    {"A", kMatrix, F::Markdown, ',', "|   |   |\n|---|---|\n| 0,5 | -1 |\n| 2 | 0,25 |\n"},
    {"A", kMatrix, F::Octave, ',', "[0.5 -1; 2 0.25]\n"},
    {"A", kMatrix, F::Numpy, ',', "np.array([[0.5, -1], [2, 0.25]])\n"},
    {"A", kMatrix, F::Latex, ',', "\\begin{bmatrix}\n0.5 & -1 \\\\\n2 & 0.25\n\\end{bmatrix}\n"},
    // A scalar: the determinant 0.125 + 2 shown to three decimals.
    {"Det(A)", kMatrix, F::Latex, '.', "2.125\n"},
    {"Det(A)", kMatrix, F::Csv, ',', "2,125\n"},
    {"Det(A)", kMatrix, F::Tsv, '.', "2.125\n"},
    {"Det(A)", kMatrix, F::Octave, '.', "2.125\n"},
    {"Det(A)", kMatrix, F::Numpy, '.', "2.125\n"},
    {"Det(A)", kMatrix, F::Markdown, '.', "2.125\n"},
    {"Det(A)", kMatrix, F::Json, ',',
     "{\"title\": \"Det(A)\", \"command\": \"Det(A)\", \"kind\": \"scalar\", \"state\": "
     "\"printed\", \"value\": 2.125}\n"},
    // A dimension.
    {"Dim(A)", "1 2 3\n4 5 6", F::Latex, '.', "2 \\times 3\n"},
    {"Dim(A)", "1 2 3\n4 5 6", F::Csv, ',', "2;3\n"},
    {"Dim(A)", "1 2 3\n4 5 6", F::Tsv, '.', "2\t3\n"},
    {"Dim(A)", "1 2 3\n4 5 6", F::Octave, '.', "[2 3]\n"},
    {"Dim(A)", "1 2 3\n4 5 6", F::Numpy, '.', "(2, 3)\n"},
    {"Dim(A)", "1 2 3\n4 5 6", F::Markdown, '.', "| rows | cols |\n|---|---|\n| 2 | 3 |\n"},
    {"Dim(A)", "1 2 3\n4 5 6", F::Json, '.',
     "{\"title\": \"Dim(A)\", \"command\": \"Dim(A)\", \"kind\": \"dimension\", \"state\": "
     "\"printed\", \"rows\": 2, \"cols\": 3}\n"},
    // A decomposition: its factors by name, in order.
    {"LU(A)", "1 2\n3 4", F::Latex, '.',
     "L = \\begin{bmatrix}\n1 & 0 \\\\\n3 & 1\n\\end{bmatrix}\n\nU = \\begin{bmatrix}\n1 & 2 "
     "\\\\\n0 & -2\n\\end{bmatrix}\n"},
    {"LU(A)", "1 2\n3 4", F::Csv, '.', "L\n1,0\n3,1\n\nU\n1,2\n0,-2\n"},
    {"LU(A)", "1 2\n3 4", F::Tsv, '.', "L\n1\t0\n3\t1\n\nU\n1\t2\n0\t-2\n"},
    {"LU(A)", "1 2\n3 4", F::Octave, '.', "L = [1 0; 3 1];\n\nU = [1 2; 0 -2];\n"},
    {"LU(A)", "1 2\n3 4", F::Numpy, '.',
     "L = np.array([[1, 0], [3, 1]])\n\nU = np.array([[1, 2], [0, -2]])\n"},
    {"LU(A)", "1 2\n3 4", F::Markdown, '.',
     "**L**\n\n|   |   |\n|---|---|\n| 1 | 0 |\n| 3 | 1 |\n\n**U**\n\n|   |   |\n|---|---|\n| "
     "1 | 2 |\n| 0 | -2 |\n"},
    {"LU(A)", "1 2\n3 4", F::Json, '.',
     "{\"title\": \"LU(A)\", \"command\": \"LU(A)\", \"kind\": \"lu\", \"state\": \"printed\", "
     "\"matrices\": {\"L\": [[1, 0], [3, 1]], \"U\": [[1, 2], [0, -2]]}}\n"},
    // Complex eigenvalues: a conjugate pair is one a \pm bi line in LaTeX.
    {"Eig(A)", kRotation, F::Latex, '.', "0 \\pm 1i\n"},
    {"Eig(A)", kRotation, F::Csv, ',', "0;-1\n0;1\n"},
    {"Eig(A)", kRotation, F::Tsv, '.', "0\t-1\n0\t1\n"},
    {"Eig(A)", kRotation, F::Octave, '.', "[0-1i; 0+1i]\n"},
    {"Eig(A)", kRotation, F::Numpy, '.', "np.array([0-1j, 0+1j])\n"},
    {"Eig(A)", kRotation, F::Markdown, '.', "| re | im |\n|---|---|\n| 0 | -1 |\n| 0 | 1 |\n"},
    {"Eig(A)", kRotation, F::Json, '.',
     "{\"title\": \"Eig(A)\", \"command\": \"Eig(A)\", \"kind\": \"eigen\", \"state\": "
     "\"printed\", \"values\": [{\"re\": 0, \"im\": -1}, {\"re\": 0, \"im\": 1}]}\n"},
    {"Eig(A)", "2 0\n0 3", F::Latex, '.', "2\n3\n"},
    // An empty result: the empty pane's 0 x 0 matrix.
    {"A", "", F::Latex, '.', "\\begin{bmatrix}\n\\end{bmatrix}\n"},
    {"A", "", F::Csv, '.', ""},
    {"A", "", F::Tsv, '.', ""},
    {"A", "", F::Octave, '.', "zeros(0, 0)\n"},
    {"A", "", F::Numpy, '.', "np.zeros((0, 0))\n"},
    {"A", "", F::Markdown, '.', "*empty, 0 x 0*\n"},
    {"A", "", F::Json, '.',
     "{\"title\": \"A\", \"command\": \"A\", \"kind\": \"matrix\", \"state\": \"printed\", "
     "\"matrix\": []}\n"},
};

} // namespace

// Each row builds its own calculator through BlockOf, so the order of the table has no effect on
// the results.
TEST(Export, EachFormatForEachKindOfResult) {
    for (const ExportCase& c : kExportCases) {
        // The trace names the command, pane text, format and separator, because a failure inside
        // the loop would otherwise not show which row broke.
        SCOPED_TRACE(std::string(c.command) + " of \"" + c.a + "\" as " +
                     ExportFormatName(c.format) + " with '" + c.sep + "'");
        EXPECT_EQ(Export(BlockOf(c.command, c.a), c.format, c.sep), c.want);
    }
}

// ExportFormatName and ExportFormatByName must undo each other for every listed format; the lookup
// is exact, so an upper-case spelling fails just as an unknown name does.
TEST(Export, FormatNamesAreTheCliSpelling) {
    for (ExportFormat f : ExportFormats()) {
        // Started at Text so the variable has a value before the lookup writes it.
        ExportFormat back = ExportFormat::Text;
        ASSERT_TRUE(ExportFormatByName(ExportFormatName(f), back));
        EXPECT_EQ(back, f);
    }
    // Only the false return is checked here, never what f holds afterwards.
    ExportFormat f;
    EXPECT_FALSE(ExportFormatByName("xml", f));
    EXPECT_FALSE(ExportFormatByName("CSV", f));
}

// Full digits ignore the precision factor and give the shortest text that reads back as the same
// 80-bit value; the rounded display follows the factor.
TEST(Export, FullDigitsCarryEveryBitAndDisplayDigitsTheRoundedOnes) {
    // 1/3 at precision 3 against its 80-bit value; -0 keeps its sign only in full digits.
    const ResultBlock inv = BlockOf("inv(A)", "1 0\n0 3");
    EXPECT_EQ(Export(inv, F::Octave), "[1 0; 0 0.333]\n");
    // The full-digit text keeps all 20 significant digits that 1/3 needs at 80 bits, where the
    // display stops at three decimals.
    EXPECT_EQ(Export(inv, F::Octave, '.', true), "[1 0; 0 0.33333333333333333334]\n");
    // With the decimal comma, CSV separates fields by ';' so that the comma inside the full-digit
    // number stays unambiguous.
    EXPECT_EQ(Export(inv, F::Csv, ',', true), "1;0\n0;0,33333333333333333334\n");
    // The sign of the zero in the inverse of kRotation survives in full digits, while the rounded
    // export writes a plain 0; find only checks that the matrix text appears somewhere inside the
    // JSON object.
    EXPECT_NE(Export(BlockOf("inv(A)", kRotation), F::Json, '.', true).find("[[-0, -1], [1, 0]]"),
              std::string::npos);
    EXPECT_NE(Export(BlockOf("inv(A)", kRotation), F::Json).find("[[0, -1], [1, 0]]"),
              std::string::npos);
}

// Precision "e" gives the calculator a factor of 0, and the export has to be handed that factor
// through its options.
TEST(Export, PrecisionEAndValuesTheDisplayCannotHold) {
    Calculator calc;
    calc.recordBlocks = true;
    calc.ws.A.SetText("2 0\n0 3");
    calc.ws.Precision = "e";
    // ComboBox1Change turns the precision text into reg.PrecisionFactor, which is 0 for "e".
    calc.ComboBox1Change();
    calc.Run(*FindCommand("inv(A)"));
    ExportOptions o;
    o.format = F::Numpy;
    // ExportOptions does not read the calculator, so the factor is copied over; without it the
    // default of three decimals would apply, as in the full-digits test.
    o.precisionFactor = calc.reg.PrecisionFactor;
    // The inverse of diag(2, 3) is diag(0.5, 1/3); a factor of 0 gives four digits and three
    // exponent digits, and the zeros come out as 0.000E+000.
    EXPECT_EQ(ExportBlock(calc.blocks.back(), o),
              "np.array([[5.000E-001, 0.000E+000], [0.000E+000, 3.333E-001]])\n");
    // A value the precision cannot show fails as the report would; full digits still work.
    BlockPart big;
    // A hand-built block with one 1 x 1 part; its title, command and kind keep their defaults.
    big.rows = big.cols = 1;
    big.matrix = {{1e20L}};
    ResultBlock b;
    b.parts = {big};
    // At factor 1000 the value 1e20 cannot be displayed, like 1e16 at the same factor in the
    // format tests, so the export raises the same error as the report.
    o.precisionFactor = 1000;
    EXPECT_EQ(testsupport::ErrorOf([&] { ExportBlock(b, o); }), "Invalid floating point operation");
    // Full digits do not use the factor, so the same value exports as its shortest text, 1E20.
    o.fullDigits = true;
    EXPECT_EQ(ExportBlock(b, o), "np.array([[1E20]])\n");
}

// Dim succeeds on the 1 x 3 A and inv refuses it, giving one printed block and then one refused
// block.
TEST(Export, BlocksForTheCliIncludeRefusedOnesWithTheirErrorLine) {
    Calculator calc;
    calc.recordBlocks = true;
    calc.ws.A.SetText("1 2 3");
    calc.Run(*FindCommand("Dim(A)"));
    calc.Run(*FindCommand("inv(A)"));
    ExportOptions o;
    o.format = F::Json;
    // The array holds one object per block, each on its own line after a leading blank and joined
    // by commas; the refused block carries state refused and its error line, leading space kept,
    // in place of numbers.
    EXPECT_EQ(ExportBlocks(calc.blocks, o),
              "[\n {\"title\": \"Dim(A)\", \"command\": \"Dim(A)\", \"kind\": \"dimension\", "
              "\"state\": \"printed\", \"rows\": 1, \"cols\": 3},\n {\"title\": \"inv(A)\", "
              "\"command\": \"inv(A)\", \"kind\": \"matrix\", \"state\": \"refused\", \"error\": "
              "\" Error: To Calculate inv(A), the Matrix must be square!\"}\n]\n");
    // An empty list still gives a valid JSON array.
    EXPECT_EQ(ExportBlocks({}, o), "[]\n");
    // Octave heads each block with its title as a '%' comment, turns the error line into a comment
    // too, and puts a blank line between blocks.
    o.format = F::Octave;
    EXPECT_EQ(ExportBlocks(calc.blocks, o),
              "% Dim(A)\n[1 3]\n\n% inv(A)\n% Error: To Calculate inv(A), the Matrix must be "
              "square!\n");
    // CSV writes the title and the error line bare, with no comment marker.
    o.format = F::Csv;
    EXPECT_EQ(ExportBlocks(calc.blocks, o),
              "Dim(A)\n1,3\n\ninv(A)\n Error: To Calculate inv(A), the Matrix must be square!\n");
    // A refused block alone exports nothing: there are no numbers to copy.
    EXPECT_EQ(ExportBlock(calc.blocks.back(), o), "");
}

// JSON escapes the title; an infinite scalar has no JSON number and becomes null, while NumPy and
// Octave each have their own spelling for infinity.
TEST(Export, JsonEscapesTitlesAndWritesNoNumberForInfinity) {
    ResultBlock b;
    // A quote and a backslash, the two characters that must be escaped inside a JSON string.
    b.title = "say \"hi\"\\";
    b.command = "A";
    BlockPart p;
    // The output still says kind "matrix": the part's scalar type only picks the "value" key, and
    // the block's own kind is left at its default.
    p.type = BlockPart::Type::Scalar;
    p.scalar = HUGE_VALL;
    b.parts = {p};
    ExportOptions o;
    o.format = F::Json;
    EXPECT_EQ(ExportBlock(b, o),
              "{\"title\": \"say \\\"hi\\\"\\\\\", \"command\": \"A\", \"kind\": "
              "\"matrix\", \"state\": \"printed\", \"value\": null}\n");
    o.format = F::Numpy;
    EXPECT_EQ(ExportBlock(b, o), "np.inf\n");
    o.format = F::Octave;
    // The sign carries through into Octave's -Inf.
    b.parts[0].scalar = -HUGE_VALL;
    EXPECT_EQ(ExportBlock(b, o), "-Inf\n");
}

// ---- Full digits ------------------------------------------------------------------------------

namespace {

// Parses the text with the pane's number reader at the given separator; a failed parse counts as a
// test failure.
long double ReadBack(const std::string& text, char sep) {
    long double v;
    EXPECT_TRUE(TryStrToExtended(text, sep, v)) << text;
    return v;
}

// Counts digits before any exponent, skipping signs, separators and leading zeros: 0.001 counts 1,
// -0 counts 0, 1E20 counts 1, and the trailing zeros of 1200 do count.
int SignificantDigits(const std::string& text) {
    int n = 0;
    bool leading = true;
    for (char ch : text) {
        if (ch == 'E') break;
        if (ch < '0' || ch > '9') continue;
        if (leading && ch == '0') continue;
        leading = false;
        ++n;
    }
    return n;
}

} // namespace

// Values with a short decimal form export without the extra digits their 80-bit value would show
// at full length, and the negative zero keeps its sign.
TEST(FullDigits, ShortestTextForSimpleValues) {
    const struct {
        long double v;
        const char* want;
    } cases[] = {
        {1, "1"},          {0.1L, "0.1"},
        {-0.5L, "-0.5"},   {0, "0"},
        {-0.0L, "-0"},     {1e-5L, "1E-5"},
        {1e16L, "1E16"},   {123456.789L, "123456.789"},
        {0.001L, "0.001"}, {1.0L / 3, "0.33333333333333333334"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FullDigits(c.v, '.'), c.want) << Show(c.v);
        // The comma variant differs only at the decimal separator; exponents and signs stay the
        // same.
        std::string comma = c.want;
        for (char& ch : comma)
            if (ch == '.') ch = ',';
        EXPECT_EQ(FullDigits(c.v, ','), comma);
    }
}

TEST(FullDigits, ExtremesAndDenormalsReadBackBitForBit) {
    // Both ends of the range, denormals, values beyond double's range such as 1e4000, and the two
    // neighbours of 1.
    const long double values[] = {LDBL_MAX,
                                  -LDBL_MAX,
                                  LDBL_MIN,
                                  -LDBL_MIN,
                                  LDBL_TRUE_MIN,
                                  LDBL_MIN / 3,
                                  LDBL_TRUE_MIN * 12345,
                                  1e4000L,
                                  1e-4000L,
                                  std::ldexp(1.0L, 64),
                                  18446744073709551615.0L,
                                  3.14159265358979323846264338327950288L,
                                  2.0L / 3,
                                  -0.0L,
                                  std::nextafter(1.0L, 2.0L),
                                  std::nextafter(1.0L, 0.0L),
                                  4e-4951L};
    for (long double v : values) {
        for (char sep : {'.', ','}) {
            const std::string text = FullDigits(v, sep);
            EXPECT_TRUE(SameBits(ReadBack(text, sep), v)) << text << " for " << Show(v);
            // A 64-bit significand never needs more than 21 significant decimal digits to be told
            // apart from its neighbours.
            EXPECT_LE(SignificantDigits(text), 21) << text;
        }
    }
}

TEST(FullDigits, RandomValuesReadBackBitForBit) {
    // Random significands over the whole range: near 1, tiny, huge and denormal. The pane's
    // parser scales some decimals with two roundings, so a few values (about 3 in 100 of
    // arbitrary 64-bit significands) are not the reading of any text of 21 digits; for those
    // the text reads as the neighbour one unit in the last place away, never farther.
    Rng rng(2026);
    // missed counts the texts that read back as a neighbour instead of the value itself.
    int missed = 0, total = 0;
    for (int i = 0; i < 4000; ++i) {
        // A random 64-bit integer with its top bit forced on, scaled by 2^-63, lies in [1, 2) with
        // every lower bit random; the top bit alone gives exactly 1.
        const long double m = std::ldexp(static_cast<long double>(rng.Next() | (1ull << 63)), -63);
        long double v;
        // The four ranges take turns by i, so each one gets 1000 of the 4000 values.
        switch (i % 4) {
        case 0:
            v = std::ldexp(m, rng.Int(-40, 40));
            break;
        case 1:
            v = std::ldexp(m, rng.Int(-16445, -16382)); // denormal and the bottom of the range
            break;
        case 2:
            // Exponents up to 16383 with a significand below 2 reach LDBL_MAX at most, just short
            // of overflow.
            v = std::ldexp(m, rng.Int(16300, 16383));
            break;
        default:
            v = std::ldexp(m, rng.Int(-16000, 16000));
            break;
        }
        // Half of the values, chosen at random, are negated.
        if (rng.Next() & 1) v = -v;
        const std::string text = FullDigits(v, '.');
        ASSERT_LE(SignificantDigits(text), 21) << text;
        const long double r = ReadBack(text, '.');
        ++total;
        if (SameBits(r, v)) continue;
        ++missed;
        // A miss is allowed only as the nearest value one unit in the last place away, in either
        // direction.
        EXPECT_TRUE(r == std::nextafter(v, HUGE_VALL) || r == std::nextafter(v, -HUGE_VALL))
            << text << " reads " << Show(r) << " for " << Show(v);
    }
    // Misses must stay under one in twenty, a margin above the rate of about 3 in 100 noted above.
    EXPECT_LT(missed * 20, total) << missed << " of " << total << " miss";
}

TEST(FullDigits, WhatThePaneReadsComesBackFromTheExport) {
    // An exported result typed back into a pane: tabs are blanks to the pane, and every
    // element reads back as the value exported (or its neighbour, for the few values no
    // 21-digit text reaches).
    Rng rng(18);
    Calculator calc;
    calc.recordBlocks = true;
    std::string pane;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            pane += (j ? " " : "") + FullDigits(std::ldexp(rng.Uniform(), rng.Int(-30, 30)), '.');
        pane += '\n';
    }
    calc.ws.A.SetText(pane);
    // The assertion below stops the test unless inv printed a result, so the element checks only
    // ever run on a printed inverse.
    calc.Run(*FindCommand("inv(A)"));
    ExportOptions o;
    o.format = F::Tsv;
    o.fullDigits = true;
    const ResultBlock& inv = calc.blocks.back();
    ASSERT_EQ(inv.state, ResultBlock::State::Printed);
    std::string tsv = ExportBlock(inv, o);
    // The TSV is pasted into pane B and read back with the same decimal point it was exported
    // with.
    calc.ws.B.SetText(tsv);
    Rozurad2::RCOMat back;
    ReadPaneMatrix(calc.ws.B, back, '.', "B");
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            // Compared with the block's 80-bit values, not with the rounded text of the report.
            const long double v = inv.parts[0].matrix[i][j];
            EXPECT_TRUE(SameBits(back[i][j], v) || back[i][j] == std::nextafter(v, HUGE_VALL) ||
                        back[i][j] == std::nextafter(v, -HUGE_VALL))
                << tsv;
        }
}
