// Helpers shared by the library tests: bit-level comparison of 80-bit values and matrices,
// readable printing, and the infinity norm.
#pragma once

#include "Rozurad2/Rozurad2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace testsupport {

// The 80 significant bits of an extended value (sign, exponent, significand).
inline std::string Bits(long double v) {
    unsigned char b[10];
    std::memcpy(b, &v, sizeof b);
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

inline std::string Show(long double v) {
    std::ostringstream out;
    out.precision(21);
    out << v;
    return out.str();
}

// Same shape and the same 80-bit pattern in every element (so -0 differs from +0).
inline ::testing::AssertionResult BitEqual(const Rozurad2::RCOMat& got,
                                           const Rozurad2::RCOMat& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "rows " << got.size() << " vs " << want.size();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].size() != want[i].size())
            return ::testing::AssertionFailure() << "row " << i << " has " << got[i].size()
                                                 << " elements, want " << want[i].size();
        for (size_t j = 0; j < got[i].size(); ++j)
            if (Bits(got[i][j]) != Bits(want[i][j]))
                return ::testing::AssertionFailure()
                       << "(" << i << "," << j << ") is " << Show(got[i][j]) << ", want "
                       << Show(want[i][j]);
    }
    return ::testing::AssertionSuccess();
}

// The largest row sum of magnitudes.
inline long double NormInf(const Rozurad2::RCOMat& m) {
    long double best = 0;
    for (const auto& r : m) {
        long double s = 0;
        for (long double v : r) s += std::fabs(v);
        best = std::max(best, s);
    }
    return best;
}

} // namespace testsupport
