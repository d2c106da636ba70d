// The report and number rendering. Report.cpp holds Calculator::ResultReport, which prints the
// register into the result pane, the precision setting (Calculator::ComboBox1Change) and the
// renderings below, which every printed number goes through.
//
// Every rendering starts from the value's 18 most significant decimal digits (correctly
// rounded, halves to even) and rounds that digit string to the digits it shows, a digit 5 or
// more at the cut rounding the magnitude up.
#pragma once

#include <string>

namespace Unit1 {

// 15 significant digits, trailing zeros dropped; fixed notation for decimal exponents -3..15,
// otherwise d.dddE-x. Zero (also negative zero) is "0"; INF, -INF and NAN for the rest.
std::string GeneralRendering(long double v, char sep);
// "%1.4e": d.dddE+xxx with at least three exponent digits.
std::string ExponentRendering(long double v, char sep);
// One value under the precision factor: 0 selects the exponent rendering; otherwise v is
// scaled, rounded half-even to a 64-bit integer and divided back. Throws "Invalid floating
// point operation" when the scaled value does not fit, "Floating point overflow" when the
// product leaves the 80-bit range.
std::string FormatNumber(long double v, long double precisionFactor, char sep);
// Right-aligns text in a field of width characters, never cutting it ("%10s").
void AppendRightAligned(std::string& out, const std::string& text, size_t width = 10);

} // namespace Unit1
