// Results in other tools' formats: one result block as LaTeX, CSV, TSV, Octave/MATLAB, NumPy,
// Markdown or JSON, with the display digits or with every digit the 80-bit value needs.
//
// The numbers come from the blocks behind the result pane (Calculator::blocks), never from its
// rounded text. The program-language formats (LaTeX, Octave, NumPy, JSON) always write a
// decimal point; the spreadsheet formats (CSV, TSV, Markdown) write the locale's separator,
// and CSV separates its elements by ";" when that separator is the comma.
#pragma once

#include "Unit1/Blocks.h"

#include <string>
#include <vector>

namespace Unit1 {

enum class ExportFormat { Text, Latex, Csv, Tsv, Octave, Numpy, Markdown, Json };

// The format of a name ("latex", "csv", ...); false for an unknown name.
bool ExportFormatByName(const std::string& name, ExportFormat& format);
const char* ExportFormatName(ExportFormat format);
// The formats a result can be copied in, in menu order (all but Text).
const std::vector<ExportFormat>& ExportFormats();

struct ExportOptions {
    ExportFormat format = ExportFormat::Csv;
    // Display digits: each number as the result pane shows it under precisionFactor (see
    // FormatNumber). Full digits: FullDigits.
    bool fullDigits = false;
    long double precisionFactor = 1000;
    char decimalSeparator = '.'; // the locale's
};

// The shortest decimal text, at most 21 significant digits, that the pane's number parser
// reads back as exactly v (all 80 bits, the sign of zero included), written with sep. INF, -INF
// and NAN for the values no text reads back as.
std::string FullDigits(long double v, char sep);

// One block's numbers in the chosen format, ending with a line break; the empty text for a
// block without printed numbers (refused, cancelled, let go to save memory), except in JSON,
// which gives such a block's object with its state. Throws CalcError when a number does not
// fit the display precision, as the report would.
std::string ExportBlock(const ResultBlock& block, const ExportOptions& options);

// Several blocks, as velmora-cli prints them. JSON: one array holding an object per block,
// refused and cancelled ones with their state and error line. The other formats: per block a
// heading line with the title (a comment where the format has them), then the numbers or the
// error line, blocks separated by an empty line.
std::string ExportBlocks(const std::vector<ResultBlock>& blocks, const ExportOptions& options);

} // namespace Unit1
