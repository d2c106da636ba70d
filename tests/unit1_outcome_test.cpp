// How a command ends: printed, refused, cancelled, or out of memory, and what each leaves in
// the result pane and the register.
#include "Rozurad2/Cancel.h"
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/ProjectFile.h"

#include "core_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <vector>

using namespace Unit1;
using Lines = std::vector<std::string>;

// Allocations in this test program can be made to fail once a budget of bytes is spent, so
// that running out of memory is reproducible without exhausting the machine. The failing
// allocation disarms the budget: as after a real failure of one large request, memory is
// available again for the clean-up.
namespace {
std::atomic<bool> gBudgetArmed{false};
std::atomic<long long> gBudgetLeft{0};
} // namespace

void* operator new(std::size_t size) {
    if (gBudgetArmed.load(std::memory_order_relaxed) &&
        gBudgetLeft.fetch_sub(static_cast<long long>(size)) < static_cast<long long>(size)) {
        gBudgetArmed = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

struct Budget {
    explicit Budget(long long bytes) {
        gBudgetLeft = bytes;
        gBudgetArmed = true;
    }
    ~Budget() { gBudgetArmed = false; }
};

Outcome RunTitle(Calculator& calc, const char* title) {
    return calc.Run(*FindCommand(title));
}

} // namespace

TEST(CommandOutcome, PrintedRefusedAndAutoSummary) {
    Calculator calc;
    EXPECT_EQ(RunTitle(calc, "inv(A)"), Outcome::Printed);
    calc.ws.A.SetText("1 2 3");
    EXPECT_EQ(RunTitle(calc, "inv(A)"), Outcome::Refused);
    EXPECT_EQ(RunTitle(calc, "A"), Outcome::Printed);
    // A 1 x 3 A refuses several commands; the batch still runs to its end.
    EXPECT_EQ(calc.SpeedButton49Click(), Outcome::Refused);
    const Lines& lines = calc.result.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Svd(B)="), lines.end());
    calc.ws.A.SetText("2 1\n1 3");
    calc.ws.B.SetText("1 2\n3 4");
    EXPECT_EQ(calc.SpeedButton49Click(), Outcome::Printed);
}

TEST(CommandOutcome, CancelTakesTheBlockBackToItsTitle) {
    std::atomic<bool> cancel{true};
    const Rozurad2::CancelScope scope(&cancel);
    // Cancelled while computing (the inverse's elimination) and while printing (Show A's
    // rows): either way the title keeps no "=" and nothing of the report stays.
    for (const char* title : {"inv(A)", "A", "Svd(A)", "Eig(A)", "A*B", "Det(A)"}) {
        Calculator calc;
        calc.result.AppendLine("earlier");
        EXPECT_EQ(RunTitle(calc, title), Outcome::Cancelled) << title;
        EXPECT_EQ(calc.result.Lines(), (Lines{"earlier", title, " Cancelled!", ""}));
        EXPECT_EQ(calc.reg.Kind, rkMatrix);
    }
    Calculator calc;
    calc.ws.X = "5";
    EXPECT_EQ(RunTitle(calc, "A^x"), Outcome::Cancelled);
    EXPECT_EQ(calc.result.Lines(), (Lines{"A^(5)", " Cancelled!", ""}));
    // Auto stops at the first command.
    EXPECT_EQ(calc.SpeedButton49Click(), Outcome::Cancelled);
    EXPECT_EQ(calc.result.Lines(), (Lines{"A", " Cancelled!", ""}));
    // With the flag down again the same calculator works as before.
    cancel = false;
    EXPECT_EQ(RunTitle(calc, "Dim(A)"), Outcome::Printed);
    EXPECT_EQ(calc.result.Lines().back(), "");
}

TEST(CommandOutcome, OutOfMemoryEndsTheCommandAndLeavesTheRestIntact) {
    Calculator calc;
    RunTitle(calc, "A");
    const Lines before = calc.result.Lines();
    // One row of 4000 zeros: the 2-norm's V alone is 4000 x 4000 extended values (256 MB).
    std::string row;
    for (int i = 0; i < 4000; ++i) row += "0 ";
    calc.ws.A.SetText(row);
    for (const char* title : {"Norm(A)", "Svd(A)"}) {
        std::string message;
        {
            const Budget budget(64 << 20);
            message = testsupport::ErrorOf([&] { RunTitle(calc, title); });
        }
        EXPECT_EQ(message, "Out of memory") << title;
        Lines want = before;
        want.push_back(title);
        EXPECT_EQ(calc.result.Lines(), want);
        EXPECT_EQ(calc.reg.Kind, rkMatrix);
        EXPECT_TRUE(calc.reg.Third.empty());
        calc.result.Truncate(static_cast<int32_t>(before.size()));
    }
    // The program goes on working.
    calc.ws.A.SetText("4 7\n2 6");
    EXPECT_EQ(RunTitle(calc, "Det(A)"), Outcome::Printed);
    EXPECT_EQ(calc.result.Lines()[calc.result.LineCount() - 2], "           10");
}

// Show runs out of memory part way through its rows (printed as they are read) or at once
// (the whole operand read into the register first, as with blocks recorded): either way the
// command ends at its bare title.
TEST(CommandOutcome, OutOfMemoryInShowTakesItsRowsBack) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        for (int j = 0; j < 300; ++j) text += "1.5 ";
        text += '\n';
    }
    for (const bool recordBlocks : {false, true}) {
        Calculator calc;
        calc.recordBlocks = recordBlocks;
        calc.ws.A.SetText(text);
        calc.result.AppendLine("earlier");
        std::string message;
        {
            const Budget budget(256 << 10);
            message = testsupport::ErrorOf([&] { RunTitle(calc, "A"); });
        }
        EXPECT_EQ(message, "Out of memory");
        EXPECT_EQ(calc.result.Lines(), (Lines{"earlier", "A"}));
        EXPECT_EQ(RunTitle(calc, "A"), Outcome::Printed);
        EXPECT_EQ(calc.result.LineCount(), 2 + 1 + 300 + 1);
    }
}

// Saving and opening run out of memory at every point of their work in turn: each ends with
// "Out of memory", leaves the Workspace and an existing file as they were, and leaves no
// temporary file; with enough memory the same action then succeeds.
TEST(FileOutcome, OutOfMemoryInASaveOrAnOpenChangesNothing) {
    char tmpl[] = "/tmp/velmora-oom-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/p.mtx";
    std::string text;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 60; ++j) text += std::to_string(i * 60 + j) + ".25 ";
        text += '\n';
    }
    Calculator source;
    source.ws.A.SetText(text);
    SaveProject(source, path);
    const auto fileSize = std::filesystem::file_size(path);

    auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir),
                             std::filesystem::directory_iterator());
    };
    bool opened = false, saved = false;
    for (long long budget = 1024; !(opened && saved); budget += 24 * 1024) {
        SCOPED_TRACE(budget);
        Calculator calc;
        const Lines a = calc.ws.A.Lines();
        std::string message;
        if (!opened) {
            {
                const Budget b(budget);
                message = testsupport::ErrorOf([&] { OpenProject(calc, path); });
            }
            opened = message == "(no error)";
            if (!opened) {
                EXPECT_EQ(message, "Out of memory");
                EXPECT_EQ(calc.ws.A.Lines(), a);
                EXPECT_EQ(calc.ws.X, "1");
            }
        }
        {
            const Budget b(budget);
            message = testsupport::ErrorOf([&] { SaveProject(source, path); });
        }
        saved = message == "(no error)";
        if (!saved) {
            EXPECT_EQ(message, "Out of memory");
        }
        EXPECT_EQ(std::filesystem::file_size(path), fileSize);
        EXPECT_EQ(entries(), 1);
    }
    std::filesystem::remove_all(dir);
}
