// Matrices pasted from other tools: each format with the decimal point and the decimal comma,
// the refusals that name the line and what was unexpected, and the comma that could be read
// two ways.
#include "Unit1/Errors.h"
#include "Unit1/Export.h"
#include "Unit1/Import.h"

#include "core_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace Unit1;
using testsupport::ErrorOf;

namespace {

struct ImportCase {
    const char* text;
    char sep;
    const char* format;
    const char* pane;
};

const ImportCase kImports[] = {
    // Spreadsheets: the locale's decimal separator, fields in quotes lose them.
    {"1,2.5\n3,4\n", '.', "csv", "1 2.5\n3 4"},
    {"1;2,5\r\n3;\"4\"\r\n", ',', "semicolon", "1 2,5\n3 4"},
    {"1\t2.5\n3\t4", '.', "tsv", "1 2.5\n3 4"},
    {"1\t2,5\n\n3\t4\n\n", ',', "tsv", "1 2,5\n3 4"},
    // Octave/MATLAB: blanks or commas, ';' or a line break between rows.
    {"[1 2.5; 3 4]", '.', "octave", "1 2.5\n3 4"},
    {"[1, 2.5;\n 3, 4];", ',', "octave", "1 2,5\n3 4"},
    {"[1 2.5\n 3 4]", '.', "octave", "1 2.5\n3 4"},
    {"[1 -2e-3 +5]", '.', "octave", "1 -2e-3 +5"},
    // Python/NumPy, bare or wrapped, a trailing comma allowed.
    {"[[1, 2.5], [3, 4]]", '.', "numpy", "1 2.5\n3 4"},
    {"np.array([[1, 2.5],\n          [3, 4],])", ',', "numpy", "1 2,5\n3 4"},
    {"array([[1.5]])", '.', "numpy", "1.5"},
    // LaTeX: an environment or a bare body.
    {"\\begin{bmatrix} 1 & 2.5 \\\\ 3 & 4 \\end{bmatrix}", '.', "latex", "1 2.5\n3 4"},
    {"\\begin{pmatrix}\n1 & 2.5 \\\\\n3 & 4 \\\\\n\\end{pmatrix}", ',', "latex", "1 2,5\n3 4"},
    {"1 & 2.5 \\\\ 3 & 4", '.', "latex", "1 2.5\n3 4"},
    // The pane's own text.
    {"  1 2.5\n\n3   4  \n", '.', "pane", "1 2.5\n3 4"},
    {"1 2,5\n3 4", ',', "pane", "1 2,5\n3 4"},
};

struct Refusal {
    const char* text;
    char sep;
    const char* error;
};

const Refusal kRefusals[] = {
    {"1,2\n3\n", '.', "Line 2: this row has 1 element, but the first row has 2"},
    {"1\t2\n\n3\t4\t5", '.', "Line 3: this row has 3 elements, but the first row has 2"},
    {"[1 2; 3]", '.', "Line 1: this row has 1 element, but the first row has 2"},
    {"[[1, 2],\n [3, 4, 5]]", '.', "Line 2: this row has 3 elements, but the first row has 2"},
    {"1,x\n", '.', "Line 1: 'x' is not a number"},
    {"1;2\n3;four", ',', "Line 2: 'four' is not a number"},
    {"[1 2;\n 3 Inf]", '.', "Line 2: 'Inf' is not a number"},
    {"1 2\n3 4.5", ',', "Line 2: '4.5' is not a number"},
    {"1;;2", '.', "Line 1: an element is missing between ';'"},
    {"[1 2;\n 3 4", '.', "Line 1: the '[' opened here is not closed by ']'"},
    {"[[1, 2],\n [3, 4]", '.', "Line 1: the '[' opened here is not closed by ']'"},
    {"[[1, 2], [3, 4\n", '.', "Line 1: the '[' of this row is not closed by ']'"},
    {"1 2\n3 4]", '.', "Line 2: ']' without a matching '['"},
    {"[1 2] 3", '.', "Line 1: unexpected '3' after the matrix"},
    {"[[1, 2], 3]", '.', "Line 1: expected '[' to begin a row, found '3'"},
    {"np.array([[1, 2]]", '.', "Line 1: expected ')' to close 'array(', found the end"},
    {"\\begin{bmatrix} 1 & 2", '.', "Line 1: \\begin{bmatrix} is not closed by \\end{bmatrix}"},
    {"1 & & 2", '.', "Line 1: an element is missing between '&'"},
    {"\\begin{bmatrix}1\\end{bmatrix}\n\\begin{bmatrix}2\\end{bmatrix}", '.',
     "Line 2: a second matrix begins here; paste one matrix at a time"},
    {" \n\t\n", '.', "The text holds no matrix"},
};

} // namespace

TEST(Import, EachFormatWithEachDecimalSeparator) {
    for (const ImportCase& c : kImports) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" with '" + c.sep + "'");
        const ImportResult r = ImportMatrix(c.text, c.sep);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.paneText, c.pane);
        EXPECT_EQ(r.note, "");
    }
}

TEST(Import, RefusalsNameTheLineAndWhatWasUnexpected) {
    for (const Refusal& c : kRefusals)
        EXPECT_EQ(ErrorOf([&] { ImportMatrix(c.text, c.sep); }), c.error)
            << "\"" << c.text << "\" with '" << c.sep << "'";
}

TEST(Import, ACommaThatReadsTwoWaysFollowsTheLocaleAndSaysSo) {
    // With the decimal comma, 1,5 is one number; with the decimal point, two elements.
    const ImportResult comma = ImportMatrix("1,5\n2,25", ',');
    EXPECT_EQ(comma.paneText, "1,5\n2,25");
    EXPECT_NE(comma.note.find("decimal comma"), std::string::npos) << comma.note;
    const ImportResult point = ImportMatrix("1,5\n2,25", '.');
    EXPECT_EQ(point.paneText, "1 5\n2 25");
    EXPECT_NE(point.note.find("separators between elements"), std::string::npos) << point.note;
    // Only one reading fits: no note.
    EXPECT_EQ(ImportMatrix("1,5,2", '.').note, "");
    EXPECT_EQ(ImportMatrix("1,5 2,5\n3,5 4", ',').note, "");
    EXPECT_EQ(ImportMatrix("1,5 2,5\n3,5 4", ',').paneText, "1,5 2,5\n3,5 4");
}

TEST(Import, AnExportReadsBackAsTheSameMatrix) {
    // Every format the result can be copied in, except JSON, pastes back as the same pane.
    BlockPart part;
    part.rows = 2;
    part.cols = 3;
    part.matrix = {{0.5L, -1, 1e-7L}, {2, 0.25L, -3e12L}};
    ResultBlock b;
    b.parts = {part};
    for (char sep : {'.', ','})
        for (ExportFormat f : ExportFormats()) {
            if (f == ExportFormat::Json) continue;
            ExportOptions o;
            o.format = f;
            o.decimalSeparator = sep;
            o.fullDigits = true;
            const std::string text = ExportBlock(b, o);
            if (f == ExportFormat::Markdown) continue; // a table is for reading, not pasting
            const std::string want = sep == '.' ? "0.5 -1 1E-7\n2 0.25 -3000000000000"
                                                : "0,5 -1 1E-7\n2 0,25 -3000000000000";
            EXPECT_EQ(ImportMatrix(text, sep).paneText, want) << text;
        }
}
