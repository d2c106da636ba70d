// Reduced row echelon form by Gauss-Jordan elimination with partial pivoting.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/EliminationKernels.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace Rozurad2 {

// Brings the leading rows x cols of R to reduced row echelon form in place and returns the number
// of pivot rows found.
int32_t ReducedRowEchelon(RCOMat& R, int32_t rows, int32_t cols) {
    const long double tol = RowTolerance(R, rows, cols);
    const size_t m = static_cast<size_t>(rows), n = static_cast<size_t>(cols);
    size_t r = 0; // the next pivot row
    for (size_t c = 0; c < n && r < m; ++c) {
        PollCancel();
        long double best = 0;
        const size_t p = detail::LargestInColumn(R, c, r, m, best);
        // Entries at or below the tolerance in rows r onward are zeroed outright, so the column
        // reads as free without leftover noise.
        if (!(best > tol)) { // also NaN: no pivot in this column
            for (size_t i = r; i < m; ++i) R[i][c] = 0;
            continue;
        }
        std::swap(R[p], R[r]);
        long double* pr = R[r].data();
        const long double pivot = pr[c];
        for (size_t j = c + 1; j < n; ++j) pr[j] /= pivot;
        // The pivot is set to exactly 1, not divided by itself, which could round.
        pr[c] = 1;
        for (size_t i = 0; i < m; ++i) {
            if (i == r) continue;
            long double* ri = R[i].data();
            const long double f = ri[c];
            // A zero multiplier leaves the row unchanged, so it is skipped.
            if (f == 0) continue;
            for (size_t j = c + 1; j < n; ++j) ri[j] -= f * pr[j];
            // Set to exactly 0 rather than computed, so no rounding remains in the pivot column.
            ri[c] = 0;
        }
        ++r;
    }
    return static_cast<int32_t>(r);
}

} // namespace Rozurad2
