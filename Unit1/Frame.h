// The frame every command runs in, the 43 of the button grid and the further ones alike: Kind
// and the title line first; a refusal appends its error line and the line after it, with any
// arithmetic error raised before reported first; the report ends with the accuracy check's
// lines. Private to the command files.
#pragma once

#include "Unit1/Calculator.h"

#include <string>

namespace Unit1 {

class Calculator::Frame {
  public:
    Frame(Calculator& c, ResultKind kind, const std::string& title) : c_(c) {
        c_.reg.Kind = kind;
        c_.commandKind_ = kind;
        c_.titleLine_ = c_.result.LineCount();
        c_.titleText_ = title;
        c_.result.AppendLine(title);
    }
    // The precondition, and the failures found while computing: when ok is false, append the
    // error line and the line after it and stop. Arithmetic errors raised before are
    // reported first, as they would have stopped the command where they happened.
    bool Require(bool ok, const std::string& errorLine, const char* after = "") {
        if (ok) return true;
        FpCheck();
        c_.refused_ = true;
        c_.result.AppendLine(errorLine);
        c_.result.AppendLine(after);
        return false; // Run puts Kind back at rkMatrix
    }
    void Report() {
        FpCheck();
        c_.ResultReport();
        c_.FinishReport();
    }
    // The report of a matrix that goes from its pane to the result pane row by row.
    void ReportPane(const TextPane& pane, const char* name) {
        FpCheck();
        c_.PrintPane(pane, name);
        c_.FinishReport();
    }

  private:
    Calculator& c_;
};

} // namespace Unit1
