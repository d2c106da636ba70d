// The accuracy statement of a result: the lines a command's block gets, before its closing
// empty line, when the calculator checks its results, and the warning every inverse gets when
// the matrix it inverted is singular to working precision.
//
// A check reads the register as the command's report left it and what the command noted
// before its routine overwrote an operand (a CheckNote). One table in Check.cpp maps a
// command's title to its check; a command without an entry (the elementary ones: exact or
// correctly rounded by construction) gets no line.
#pragma once

#include "Rozurad2/Rozurad2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Unit1 {

struct ResultRegister;

// Powers of 2 that scale every row (row[i]), then every column (col[j]), of a square matrix to
// a largest magnitude in [1, 2), exactly; norm1 is the scaled matrix's 1-norm. A zero row or
// column keeps the scale 1.
struct Equilibration {
    std::vector<long double> row, col;
    long double norm1 = 0;
};
Equilibration Equilibrate(const Rozurad2::RCOMat& M, int32_t n);

// What a command keeps for its check while it runs.
struct CheckNote {
    // The command inverted an operand: its name ("A" or "B") and 1-norm, kept always (the
    // warning needs them); for a negative power, the products that formed the inverted power
    // and the 1-norm of the operand they multiplied.
    bool inverted = false;
    std::string name;
    long double norm1 = 0;
    int32_t powerProducts = 0;
    long double baseNorm1 = 0;
    Equilibration scaling; // of the inverted operand, for the warning
    // The operand as it was before the routine overwrote it; kept only while checking.
    bool kept = false;
    Rozurad2::RCOMat operand;
    int32_t rows = 0, cols = 0;
};

struct CheckOutput {
    std::string warning;            // empty, or the singular-to-working-precision line
    std::vector<std::string> lines; // the check lines, each starting "   check: "
};

// The check of the command whose table title is `command`: the warning (inverting commands
// only) and, when full is set, the check lines. Numbers go through the exponent rendering.
CheckOutput CheckResult(const std::string& command, const ResultRegister& reg,
                        const CheckNote& note, bool full, char sep);

// The number of correct decimal digits that a normwise relative error bound guarantees:
// floor(-log10(bound)), 0 for a bound of 1 or more (or NaN), at most 19 (what an 80-bit value
// holds).
int CorrectDigits(long double bound);

// The singular-to-working-precision test: the reciprocal condition 1 / cond is at most
// n * 2^-64 (an infinite or NaN cond counts as singular). The inverting commands apply it to
// the 1-norm condition of their operand with rows and columns equilibrated.
bool SingularToWorkingPrecision(long double cond, int32_t n);

} // namespace Unit1
