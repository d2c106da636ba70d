// The blocks behind the result pane: what each kind of report records, where each block sits
// in the pane, refused and cancelled blocks, and the memory budget.
#include "Rozurad2/Cancel.h"
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace Unit1;
using testsupport::BitEqual;
using Type = BlockPart::Type;

namespace {

// Builds a calculator that records a block per run; B defaults to the 3 x 3 identity when a test
// needs only A.
Calculator Recording(const char* a, const char* b = "1 0 0\n0 1 0\n0 0 1") {
    Calculator calc;
    calc.recordBlocks = true;
    calc.ws.A.SetText(a);
    calc.ws.B.SetText(b);
    return calc;
}

// Dereferences FindCommand's result, so the title must name a known command; returns whatever
// block ends the list after the run.
const ResultBlock& RunOne(Calculator& calc, const char* title) {
    calc.Run(*FindCommand(title));
    return calc.blocks.back();
}

} // namespace

TEST(ResultBlocks, EachKindRecordsWhatItsReportPrinted) {
    Calculator calc = Recording("0.1 2\n3 4", "2 0\n0 3");
    // Every bit of the value, not the three printed decimals.
    const ResultBlock& show = RunOne(calc, "A");
    // The part has an empty label because a plain show prints one unnamed matrix.
    EXPECT_EQ(show.title, "A");
    EXPECT_STREQ(KindName(show.kind), "matrix");
    ASSERT_EQ(show.parts.size(), 1u);
    EXPECT_EQ(show.parts[0].type, Type::Matrix);
    EXPECT_EQ(show.parts[0].label, "");
    EXPECT_TRUE(BitEqual(show.parts[0].matrix, {{0.1L, 2}, {3, 4}}));

    const ResultBlock& qr = RunOne(calc, "QR(A)");
    EXPECT_STREQ(KindName(qr.kind), "qr");
    ASSERT_EQ(qr.parts.size(), 2u);
    EXPECT_EQ(qr.parts[0].label, "Q");
    EXPECT_EQ(qr.parts[1].label, "R");
    // The recorded R must match the register the command leaves in calc.reg.Third, bit for bit.
    EXPECT_TRUE(BitEqual(qr.parts[1].matrix, calc.reg.Third));

    // B is diag(2, 3), so S lists the singular values largest first: 3 then 2.
    const ResultBlock& svd = RunOne(calc, "Svd(B)");
    ASSERT_EQ(svd.parts.size(), 3u);
    EXPECT_EQ(svd.parts[1].label, "S");
    EXPECT_TRUE(BitEqual(svd.parts[1].matrix, {{3, 0}, {0, 2}}));

    // The norm prints one number and keeps the singular values behind it, unprinted.
    const ResultBlock& norm = RunOne(calc, "Norm(B)");
    ASSERT_EQ(norm.parts.size(), 2u);
    EXPECT_EQ(norm.parts[0].type, Type::Values);
    EXPECT_FALSE(norm.parts[0].printed);
    EXPECT_EQ(norm.parts[0].re, (std::vector<long double>{3, 2}));
    EXPECT_EQ(norm.parts[1].scalar, 3);

    const ResultBlock& det = RunOne(calc, "Det(A)");
    ASSERT_EQ(det.parts.size(), 1u);
    EXPECT_EQ(det.parts[0].type, Type::Scalar);
    EXPECT_EQ(det.parts[0].scalar, calc.reg.Scalar);

    const ResultBlock& dim = RunOne(calc, "Dim(B)");
    ASSERT_EQ(dim.parts.size(), 1u);
    EXPECT_EQ(dim.parts[0].type, Type::Dimension);
    EXPECT_EQ(dim.parts[0].rows, 2);
    EXPECT_EQ(dim.parts[0].cols, 2);

    // A rotation matrix has eigenvalues -i and i: real parts zero, imaginary parts -1 then 1.
    calc.ws.A.SetText("0 1\n-1 0");
    const ResultBlock& eig = RunOne(calc, "Eig(A)");
    ASSERT_EQ(eig.parts.size(), 1u);
    EXPECT_EQ(eig.parts[0].type, Type::Complex);
    EXPECT_EQ(eig.parts[0].re, (std::vector<long double>{0, 0}));
    EXPECT_EQ(eig.parts[0].im, (std::vector<long double>{-1, 1}));

    calc.ws.X = "3";
    // The title shows the x box's value substituted, while command keeps the command's own title.
    const ResultBlock& power = RunOne(calc, "A^x");
    EXPECT_EQ(power.title, "A^(3)");
    EXPECT_EQ(power.command, "A^x");
}

TEST(ResultBlocks, LinesRefusalsCancellationAndClearing) {
    Calculator calc = Recording("1 2 3");
    calc.result.AppendLine("typed by hand");
    RunOne(calc, "A");
    // A is 1 x 3, so the inverse is refused with an error line and no parts.
    const ResultBlock& refused = RunOne(calc, "inv(A)");
    EXPECT_EQ(refused.state, ResultBlock::State::Refused);
    EXPECT_EQ(refused.errorLine, " Error: To Calculate inv(A), the Matrix must be square!");
    EXPECT_TRUE(refused.parts.empty());
    ASSERT_EQ(calc.blocks.size(), 2u);
    EXPECT_EQ(calc.blocks[0].firstLine, 1);
    EXPECT_EQ(calc.blocks[0].endLine, 4);
    EXPECT_EQ(calc.blocks[1].firstLine, 4);
    EXPECT_EQ(calc.blocks[1].endLine, calc.result.LineCount());
    EXPECT_EQ(calc.BlockAtLine(0), nullptr);
    EXPECT_EQ(calc.BlockAtLine(3), &calc.blocks[0]);
    EXPECT_EQ(calc.BlockAtLine(5), &calc.blocks[1]);
    EXPECT_EQ(calc.BlockAtLine(calc.result.LineCount()), nullptr);

    // The flag is set before the run, so the run inside the scope is recorded as Cancelled and its
    // block still ends at the pane's end.
    std::atomic<bool> cancel{true};
    {
        const Rozurad2::CancelScope scope(&cancel);
        EXPECT_EQ(RunOne(calc, "A").state, ResultBlock::State::Cancelled);
    }
    EXPECT_EQ(calc.blocks.back().endLine, calc.result.LineCount());

    // An error of the error box leaves no block; Auto starts afresh.
    calc.ws.X = "x";
    EXPECT_THROW(calc.Run(*FindCommand("A*x")), CalcError);
    EXPECT_EQ(calc.blocks.size(), 3u);
    calc.ws.X = "1";
    calc.SpeedButton49Click();
    EXPECT_EQ(calc.blocks.size(), Commands().size());
    EXPECT_EQ(calc.blocks.front().firstLine, 0);
    calc.ClearResult();
    EXPECT_TRUE(calc.blocks.empty());

    // Without recordBlocks no block is kept.
    Calculator quiet;
    quiet.Run(*FindCommand("A"));
    EXPECT_TRUE(quiet.blocks.empty());
}

TEST(ResultBlocks, OldestBlocksLetGoOfTheirNumbersPastTheBudget) {
    Calculator calc = Recording("1 2\n3 4");
    // Each run of A costs 4 long doubles, and the budget holds three; after five runs the two
    // oldest have their parts cleared and are marked dropped.
    calc.blockBudget = 3 * 4 * sizeof(long double); // three 2 x 2 results
    for (int k = 0; k < 5; ++k) RunOne(calc, "A");
    ASSERT_EQ(calc.blocks.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(calc.blocks[k].dropped, k < 2) << k;
    EXPECT_TRUE(calc.blocks[0].parts.empty());
    EXPECT_EQ(calc.blocks[4].parts.size(), 1u);
    // A single block larger than the budget keeps its numbers.
    calc.blockBudget = 1;
    RunOne(calc, "A");
    EXPECT_FALSE(calc.blocks.back().dropped);
    EXPECT_EQ(calc.blocks.back().parts.size(), 1u);
}
