// Fuzz target for the calculator core: pane texts, x, precision and a sequence of commands,
// driven the way velmora-cli drives them.
//
// Input layout: four fields separated by NUL bytes (A pane, B pane, x, precision), then one
// byte per command: value % 44 picks Commands()[value % 44], 43 standing for Auto. A field
// that is missing keeps the start-up value (the identity, x 1, precision 3) and is not
// applied, as when the option is absent on the command line.
//
// Every failure must end as an error line in the result pane or as a CalcError, which ends
// the sequence like the command line's exit status 1. Anything else (another exception, a
// crash, a sanitizer report, a hang) is a fault.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Pane.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Input bounds that keep one run short; the program itself is not bounded.
constexpr size_t kMaxPaneText = 4096;
constexpr int32_t kMaxDimension = 12;
constexpr long double kMaxExponent = 64;
constexpr size_t kMaxCommands = 32;

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Input {
    std::vector<std::string_view> fields; // up to four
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
    in.commands = all.substr(start);
    return in;
}

bool SmallPane(const Unit1::TextPane& pane) {
    return Unit1::PaneRowCount(pane) <= kMaxDimension && Unit1::PaneColCount(pane) <= kMaxDimension;
}

bool IsPowerOrAuto(const Unit1::CommandInfo* command) {
    if (command == nullptr) return true; // Auto runs both powers
    const std::string_view title = command->title;
    return title == "A^x" || title == "B^x";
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

    // A power repeats |x| - 1 products and Auto runs both powers: keep x small for them. An
    // x that is not a number makes the power fail at once, so it stays in.
    long double x = 0;
    if (Unit1::TryStrToExtended(calc.ws.X, calc.decimalSeparator, x) &&
        !(std::fabs(x) <= kMaxExponent)) {
        for (const auto* command : commands)
            if (IsPowerOrAuto(command)) return 0;
    }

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
            try {
                if (command == nullptr)
                    calc.SpeedButton49Click();
                else
                    calc.Run(*command);
            } catch (const Unit1::CalcError&) {
                failed = true;
            }
            // The register is back at a matrix whatever happened, the operand texts are
            // the user's and stay as typed, and a single command always leaves its title.
            Check(calc.reg.Kind == Unit1::rkMatrix);
            Check(calc.ws.A.Lines() == linesA && calc.ws.B.Lines() == linesB);
            Check(calc.ws.X == xText);
            if (command != nullptr && !failed) Check(calc.result.LineCount() > before);
            if (failed) break;
        }
    } catch (const Unit1::CalcError&) {
        // A precision that is not a number or out of range: the command line stops here.
        Check(calc.reg.Kind == Unit1::rkMatrix);
    }
    return 0;
}
