// Fuzz target for the calculator core: pane texts, x, precision and a sequence of commands,
// driven the way velmora-cli drives them.
//
// Input layout: four fields separated by NUL bytes (A pane, B pane, x, precision), then one
// options byte (bit 0: the comma is the decimal separator), then one byte per command: value
// % 44 picks Commands()[value % 44], 43 standing for Auto. A field that is missing keeps the
// start-up value (the identity, x 1, precision 3) and is not applied, as when the option is
// absent on the command line.
//
// Every failure must end as an error line in the result pane or as a CalcError, which ends
// the sequence like the command line's exit status 1. Anything else (another exception, a
// crash, a sanitizer report, a hang) is a fault. An inverse that prints its result must also
// be one: the residual A*X - I is checked against the bound that complete pivoting gives. The
// sequence runs twice, without and with the result blocks recorded, and must print the same.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Pane.h"
#include "fuzz/WorkBudget.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fuzzing;

constexpr size_t kMaxCommands = 32;

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Input {
    std::vector<std::string_view> fields; // up to four
    unsigned options = 0;
    std::string_view commands;
};

Input Decode(const uint8_t* data, size_t size) {
    Input in;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (in.fields.size() < 4) {
        const size_t nul = all.find('\0', start);
        if (nul == std::string_view::npos) {
            // The last field runs to the end; no commands follow.
            in.fields.push_back(all.substr(start));
            return in;
        }
        in.fields.push_back(all.substr(start, nul - start));
        start = nul + 1;
    }
    if (start < all.size()) in.options = static_cast<unsigned char>(all[start++]);
    in.commands = all.substr(start);
    return in;
}

bool SmallPane(const Unit1::TextPane& pane) {
    return Unit1::PaneRowCount(pane) <= kMaxDimension && Unit1::PaneColCount(pane) <= kMaxDimension;
}

int32_t Dimension(const Unit1::TextPane& pane) {
    return std::max(Unit1::PaneRowCount(pane), Unit1::PaneColCount(pane));
}

long double NormInf(const Rozurad2::RCOMat& M) {
    long double most = 0;
    for (const auto& row : M) {
        long double sum = 0;
        for (const long double v : row) sum += std::fabs(v);
        most = std::max(most, sum);
    }
    return most;
}

// The numeric oracle for a printed inverse X of the n x n matrix A: with complete pivoting
// the growth stays small, so ||A*X - I|| is within a modest multiple of n^2 * ||A|| * ||X||
// * 2^-64 (the residual's own rounding included). Values near the bottom of the range lose
// bits as denormals, which the absolute term n * ||X|| * 2^-16380 allows for. Products that
// leave the range say nothing and are not judged.
void CheckInverse(const Rozurad2::RCOMat& A, const Rozurad2::RCOMat& X) {
    const size_t n = A.size();
    Check(X.size() == n);
    long double worst = 0;
    for (size_t i = 0; i < n; ++i) {
        Check(X[i].size() == n);
        for (size_t j = 0; j < n; ++j) {
            long double sum = 0;
            for (size_t k = 0; k < n; ++k) sum += A[i][k] * X[k][j];
            if (i == j) sum -= 1;
            worst = std::max(worst, std::fabs(sum));
        }
    }
    const long double normA = NormInf(A), normX = NormInf(X);
    const long double scale = normA * normX;
    if (!std::isfinite(worst) || !std::isfinite(scale)) return;
    const long double dn = static_cast<long double>(n);
    const long double bound =
        64 * dn * dn * scale * std::ldexp(1.0L, -64) + dn * normX * std::ldexp(1.0L, -16380);
    if (!(worst <= bound)) std::abort();
}

bool IsPower(const Unit1::CommandInfo* command) {
    if (command == nullptr) return false; // Auto
    const std::string_view title = command->title;
    return title == "A^x" || title == "B^x";
}

// Runs the commands on calc as velmora-cli would, checking what must hold after each, and
// returns the result pane's text followed by the error that ended the sequence, if any.
std::string RunSequence(Unit1::Calculator& calc, const Input& in,
                        const std::vector<const Unit1::CommandInfo*>& commands) {
    std::string error;
    const std::vector<std::string> linesA = calc.ws.A.Lines();
    const std::vector<std::string> linesB = calc.ws.B.Lines();
    const std::string xText = calc.ws.X;

    try {
        if (in.fields.size() > 3) {
            calc.ws.Precision = std::string(in.fields[3]);
            calc.ComboBox1Change();
        }
        for (const auto* command : commands) {
            const int32_t before = calc.result.LineCount();
            bool failed = false;
            Unit1::Outcome outcome = Unit1::Outcome::Refused;
            try {
                if (command == nullptr)
                    outcome = calc.SpeedButton49Click();
                else
                    outcome = calc.Run(*command);
            } catch (const Unit1::CalcError& e) {
                failed = true;
                error = e.what();
            }
            if (!failed && outcome == Unit1::Outcome::Printed && command != nullptr &&
                std::string_view(command->title) == "inv(A)") {
                Rozurad2::RCOMat a;
                Unit1::ReadPaneMatrix(calc.ws.A, a, calc.decimalSeparator, "A");
                CheckInverse(a, calc.reg.Result);
            }
            // The register is back at a matrix whatever happened, the operand texts are
            // the user's and stay as typed, and a single command always leaves its title.
            Check(calc.reg.Kind == Unit1::rkMatrix);
            Check(calc.ws.A.Lines() == linesA && calc.ws.B.Lines() == linesB);
            Check(calc.ws.X == xText);
            if (command != nullptr && !failed) Check(calc.result.LineCount() > before);
            if (failed) break;
        }
    } catch (const Unit1::CalcError& e) {
        // A precision that is not a number or out of range: the command line stops here.
        Check(calc.reg.Kind == Unit1::rkMatrix);
        error = e.what();
    }
    return calc.result.Text() + "\n--\n" + error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in = Decode(data, size);
    const auto& table = Unit1::Commands();
    const size_t choices = table.size() + 1;

    std::vector<const Unit1::CommandInfo*> commands; // nullptr for Auto
    for (size_t k = 0; k < in.commands.size() && k < kMaxCommands; ++k) {
        const size_t pick = static_cast<unsigned char>(in.commands[k]) % choices;
        commands.push_back(pick < table.size() ? &table[pick] : nullptr);
    }

    Unit1::Calculator calc;
    if (in.options & 1u) calc.decimalSeparator = ',';
    if (in.fields.size() > 0) {
        if (in.fields[0].size() > kMaxPaneText) return 0;
        calc.ws.A.SetText(in.fields[0]);
    }
    if (in.fields.size() > 1) {
        if (in.fields[1].size() > kMaxPaneText) return 0;
        calc.ws.B.SetText(in.fields[1]);
    }
    if (!SmallPane(calc.ws.A) || !SmallPane(calc.ws.B)) return 0;
    if (in.fields.size() > 2) calc.ws.X = std::string(in.fields[2]);

    const double n = std::max({Dimension(calc.ws.A), Dimension(calc.ws.B), 1});
    const double cube = n * n * n;
    long double x = 0;
    const bool xIsNumber = Unit1::TryStrToExtended(calc.ws.X, calc.decimalSeparator, x);
    double work = 0;
    for (const auto* command : commands)
        if (!AddCommandWork(work, cube, command == nullptr, IsPower(command), xIsNumber, x))
            return 0;
    if (work > kWorkBudget) return 0;

    // The same sequence once more with the result blocks recorded, as the window runs it:
    // the text must not depend on whether the numbers are kept (Show, for one, prints row by
    // row only when they are not).
    const std::string plain = RunSequence(calc, in, commands);
    Unit1::Calculator recorded;
    recorded.recordBlocks = true;
    recorded.decimalSeparator = calc.decimalSeparator;
    recorded.ws.A.Clear();
    for (const std::string& line : calc.ws.A.Lines()) recorded.ws.A.AppendLine(line);
    recorded.ws.B.Clear();
    for (const std::string& line : calc.ws.B.Lines()) recorded.ws.B.AppendLine(line);
    recorded.ws.X = calc.ws.X;
    Check(RunSequence(recorded, in, commands) == plain);
    return 0;
}
