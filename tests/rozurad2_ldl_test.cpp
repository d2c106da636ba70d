// LdlDecompose: exact small cases (zero pivots accepted or refused) and what it leaves in M.
#include "Rozurad2/Rozurad2.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Rozurad2;
using testsupport::BitEqual;

TEST(LdlDecompose, ExactCasesAndZeroPivots) {
    struct Case {
        RCOMat m;
        bool ok;
        RCOMat after; // M after the call: L below the diagonal, the rest untouched
        std::vector<double> d;
    };
    const Case cases[] = {
        {{{4, 2}, {2, 3}}, true, {{4, 2}, {0.5L, 3}}, {4, 2}},
        // The strict lower triangle is never read.
        {{{4, 2}, {99, 3}}, true, {{4, 2}, {0.5L, 3}}, {4, 2}},
        {{{9, 3, 6}, {3, 5, 4}, {6, 4, 14}},
         true,
         {{9, 3, 6}, {1.0L / 3, 5, 4}, {2.0L / 3, 0.5L, 14}},
         {9, 4, 9}},
        // A zero pivot whose row is zero there too: multiplier 1, the factorization goes on.
        {{{0, 0}, {0, 1}}, true, {{0, 0}, {1, 1}}, {0, 1}},
        // A zero pivot facing a non-zero element: no decomposition.
        {{{0, 1}, {1, 0}}, false, {{0, 1}, {1, 0}}, {0, 0}},
        {{}, true, {}, {}},
    };
    for (const Case& c : cases) {
        RCOMat m = c.m;
        std::vector<double> d;
        EXPECT_EQ(LdlDecompose(m, static_cast<int32_t>(m.size()), d), c.ok);
        EXPECT_TRUE(BitEqual(m, c.after));
        EXPECT_EQ(d, c.d);
    }
}
