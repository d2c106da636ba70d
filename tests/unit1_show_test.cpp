// Show A and Show B print a pane row by row as they read it when no block keeps the numbers;
// with blocks recorded they read the whole pane into the register first and print it from
// there. Both must leave the same result pane and raise the same error on every input.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"

#include "Rozurad2/Cancel.h"

#include "core_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Unit1;
using testsupport::ErrorOf;
using Lines = std::vector<std::string>;

namespace {

struct ShowCase {
    const char* name;
    const char* pane;
    const char* precision;
    char sep;
    bool cancelled; // the cancel flag is up before the command starts
    const char* error;
};

struct Shown {
    Outcome outcome = Outcome::Refused;
    std::string error;
    Lines lines;
};

// Runs Show (title "A" or "B") of the case's pane with an earlier line in the result pane;
// the other pane holds a matrix of its own.
Shown RunShow(const ShowCase& k, const std::string& title, bool recordBlocks,
              bool checkResults = false) {
    Calculator c;
    c.recordBlocks = recordBlocks;
    c.checkResults = checkResults;
    c.decimalSeparator = k.sep;
    (title == "A" ? c.ws.A : c.ws.B).SetText(k.pane);
    (title == "A" ? c.ws.B : c.ws.A).SetText("9 9 9 9");
    c.ws.Precision = k.precision;
    c.ComboBox1Change();
    c.result.AppendLine("earlier");
    std::atomic<bool> cancel{k.cancelled};
    const Rozurad2::CancelScope scope(&cancel);
    Shown s;
    s.error = ErrorOf([&] { s.outcome = c.Run(*FindCommand(title)); });
    s.lines = c.result.Lines();
    // Printed straight from the pane, the register's result slot is never filled.
    if (!recordBlocks) {
        EXPECT_TRUE(c.reg.Result.empty());
    }
    EXPECT_EQ(c.reg.Kind, rkMatrix);
    return s;
}

const char* const kNone = "(no error)";
const char* const kInvalid = "Invalid floating point operation";

const ShowCase kCases[] = {
    {"plain", "1 2 3\n-4.5 5e-3 6", "3", '.', false, kNone},
    {"short rows padded, blank lines skipped", "1\n\n2 3\n   \n\t4 5 6\n", "3", '.', false, kNone},
    {"quoted items", "\"1\" \"-2\"\n3 \"4\"", "3", '.', false, kNone},
    {"empty pane", "", "3", '.', false, kNone},
    {"blank lines only", "  \n\n \t", "3", '.', false, kNone},
    {"exponent display", "-0.6666666666666666667 1e300 0\n-0 1e-4000 7", "e", '.', false, kNone},
    {"comma separator", "1,5 -2,25\n3,125 4", "2", ',', false, kNone},
    {"point under comma separator", "1,5 -2,25\n3.125 4", "2", ',', false,
     "'3.125' is not a valid floating point value"},
    {"invalid item part way down", "1 2\n3 4\n5 x\n7 8", "3", '.', false,
     "'x' is not a valid floating point value"},
    {"over-long row part way down", "1 2\n3 4 5\n6 7", "3", '.', false,
     "Row 2 of matrix %s has 3 elements, but its last row has 2"},
    {"value too large for the precision", "1 2\n3 1e16\n5 6", "3", '.', false, kInvalid},
    {"scaled value overflows", "0 1e1000\n2 3", "4000", '.', false, "Floating point overflow"},
    {"unprintable value, then an invalid item", "1 2\n3 1e16\n5 x", "3", '.', false,
     "'x' is not a valid floating point value"},
    {"unprintable value, then an over-long row", "1 2\n1e16 3\n4 5 6\n7 8", "3", '.', false,
     "Row 3 of matrix %s has 3 elements, but its last row has 2"},
    {"cancelled", "1 2\n3 4\n5 6", "3", '.', true, kNone},
    {"cancelled, an invalid item further down", "1 2\n3 4\n5 6\n7 y", "3", '.', true,
     "'y' is not a valid floating point value"},
    {"cancelled, an over-long row further down", "1 2\n3 4\n5 6 7\n8 9", "3", '.', true,
     "Row 3 of matrix %s has 3 elements, but its last row has 2"},
};

const ShowCase& CaseNamed(const std::string& name) {
    for (const ShowCase& k : kCases)
        if (name == k.name) return k;
    throw std::invalid_argument(name);
}

} // namespace

TEST(ShowRowByRow, SamePaneAndErrorAsReadingTheWholePaneFirst) {
    for (const ShowCase& k : kCases) {
        for (const std::string title : {"A", "B"}) {
            SCOPED_TRACE(std::string(k.name) + ", Show " + title);
            // Show B runs with the accuracy checks on: Show has no check lines either way.
            const bool checks = title == "B";
            const Shown rows = RunShow(k, title, false, checks);
            const Shown whole = RunShow(k, title, true, checks);
            EXPECT_EQ(rows.error, Printf(k.error, title.c_str()));
            EXPECT_EQ(rows.error, whole.error);
            EXPECT_EQ(rows.lines, whole.lines);
            if (rows.error == kNone) {
                EXPECT_EQ(rows.outcome, whole.outcome);
            }
        }
    }
}

// What the comparison above rests on, spelled out for one pane of each ending.
TEST(ShowRowByRow, EndingsOfAPartlyPrintedPane) {
    EXPECT_EQ(RunShow(CaseNamed("invalid item part way down"), "A", false).lines,
              (Lines{"earlier", "A"}));
    EXPECT_EQ(RunShow(CaseNamed("value too large for the precision"), "A", false).lines,
              (Lines{"earlier", "A=", "          1          2", "          3"}));
    const Shown s = RunShow(CaseNamed("cancelled"), "B", false);
    EXPECT_EQ(s.outcome, Outcome::Cancelled);
    EXPECT_EQ(s.lines, (Lines{"earlier", "B", " Cancelled!", ""}));
}
