// What the result pane shows, kept as numbers: one ResultBlock per command that ran, with the
// 80-bit values its report printed. The text of the pane is rounded to the display precision;
// the blocks keep every bit, for exporting a result in other formats, drawing it, or checking
// it. Blocks are recorded only when the Calculator is asked to (recordBlocks), within a memory
// budget: past it, the oldest blocks let go of their numbers and keep their place.
#pragma once

#include "Rozurad2/Rozurad2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Unit1 {

// One thing a report printed: a matrix (with its label, such as "Q"; empty for the result of a
// plain matrix command), a scalar, a dimension, a list of complex values (eigenvalues) or of
// real values. A command may also keep a part it does not print (printed is false), such as
// the singular values behind a 2-norm, for pictures and checks; exports leave those out.
struct BlockPart {
    enum class Type { Matrix, Scalar, Dimension, Complex, Values };
    Type type = Type::Matrix;
    std::string label;
    bool printed = true;
    Rozurad2::RCOMat matrix;         // Matrix: exactly the printed rows x cols
    int32_t rows = 0, cols = 0;      // Matrix: its shape; Dimension: the two numbers;
                                     // Values: the shape of the matrix they come from, if any
    long double scalar = 0;          // Scalar
    std::vector<long double> re, im; // Complex: the values in printed order; Values: re
};

// One command's block of the result pane.
struct ResultBlock {
    std::string title;   // the title line as appended, without "="
    std::string command; // the command's table title ("A^x" for the title "A^(3)")
    int32_t kind = 0;    // the ResultKind its report printed with
    enum class State { Printed, Refused, Cancelled } state = State::Printed;
    std::string errorLine; // Refused: the error line
    // The block's lines in the result pane: [firstLine, endLine).
    int32_t firstLine = 0, endLine = 0;
    std::vector<BlockPart> parts; // what the report printed (none when refused or cancelled)
    bool dropped = false;         // its numbers were let go to stay within the budget
};

// The name of a ResultKind in exports ("matrix", "scalar", "dimension", "qr", ...).
const char* KindName(int32_t kind);

} // namespace Unit1
