// Matrices from other tools' text, turned into pane text: CSV, TSV and semicolon-separated
// lines, Octave/MATLAB literals ([1 2; 3 4], also over several lines), Python/NumPy nested
// lists ([[1, 2], [3, 4]], bare or inside np.array(...)), the body of a LaTeX bmatrix or
// pmatrix (1 & 2 \\ 3 & 4), and the pane's own text.
//
// The spreadsheet texts use the locale's decimal separator; the program-language texts
// (Octave, NumPy, LaTeX) the decimal point. Every element must be a number of the pane's
// syntax and every row as long as the first: anything else is refused with the line and what
// was unexpected, never repaired.
#pragma once

#include <string>
#include <string_view>

namespace Unit1 {

struct ImportResult {
    // One row a line, elements separated by a blank, numbers as written but with the locale's
    // decimal separator.
    std::string paneText;
    int rows = 0, cols = 0;
    // The format it was read as ("csv", "tsv", "semicolon", "octave", "numpy", "latex",
    // "pane").
    std::string format;
    // Set when the text could be read another way and the locale decided, saying how it was
    // read; empty otherwise.
    std::string note;
};

// Reads text as a matrix; sep is the locale's decimal separator. Throws CalcError naming the
// line ("Line 2: ...") when the text is not a matrix.
ImportResult ImportMatrix(std::string_view text, char sep);

} // namespace Unit1
