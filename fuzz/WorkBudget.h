// The bounds the calculator's fuzz targets keep one run within; the program itself is not
// bounded. A command costs about kCommandCost * n^3 operations on an n x n operand, a power
// |x| * n^3 more; the sum over a run stays within kWorkBudget.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace fuzzing {

constexpr size_t kMaxPaneText = 65536;
constexpr int32_t kMaxDimension = 64;
constexpr long double kMaxExponent = 10000;
constexpr double kCommandCost = 30;
constexpr double kWorkBudget = 4e7;

// Adds one command's work to `work` (cube = n^3): Auto (isAuto: 43 commands, both powers among
// them) or one command, a power when `power`. A power repeats |x| - 1 products; an x that is
// not a number makes it fail at once and costs nothing more. False when x is a number beyond
// kMaxExponent for a power: the run is skipped.
inline bool AddCommandWork(double& work, double cube, bool isAuto, bool power, bool xIsNumber,
                           long double x) {
    work += kCommandCost * cube * (isAuto ? 43 : 1);
    if (!(isAuto || power) || !xIsNumber) return true;
    if (!(std::fabs(x) <= kMaxExponent)) return false;
    work += static_cast<double>(std::fabs(x)) * cube * (isAuto ? 2 : 1);
    return true;
}

} // namespace fuzzing
