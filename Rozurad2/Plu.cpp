// LU with partial pivoting: P * A = L * U, Doolittle order, rows swapped in a working copy.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/EliminationKernels.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace Rozurad2 {

long double RowTolerance(const RCOMat& A, int32_t rows, int32_t cols) {
    long double norm = 0;
    for (int32_t i = 0; i < rows; ++i) {
        long double sum = 0;
        for (int32_t j = 0; j < cols; ++j) sum += std::fabs(A[i][j]);
        if (sum > norm) norm = sum;
    }
    // The infinity norm times max(rows, cols) times 2^-64; for example, rows [1, -2], [3, 0], [0,
    // 0] give row sums 3, 3 and 0, so the result is 3 * 2^-64 * 3.
    return static_cast<long double>(rows > cols ? rows : cols) * std::ldexp(1.0L, -64) * norm;
}

void PluFactor(const RCOMat& A, int32_t n, RCOMat& LU, RCoVecE& perm) {
    const size_t un = static_cast<size_t>(n);
    LU.assign(un, RCOVec(un, 0.0L));
    for (size_t i = 0; i < un; ++i)
        for (size_t j = 0; j < un; ++j) LU[i][j] = A[i][j];
    perm.resize(un);
    for (size_t i = 0; i < un; ++i) perm[i] = static_cast<int32_t>(i);
    for (size_t k = 0; k < un; ++k) {
        PollCancel();
        long double best = 0;
        const size_t p = detail::LargestInColumn(LU, k, k, un, best);
        if (p != k) {
            // Whole rows are swapped, so the multipliers already stored left of column k move with
            // their rows and stay consistent with perm.
            std::swap(LU[p], LU[k]);
            std::swap(perm[p], perm[k]);
        }
        const long double pivot = LU[k][k];
        if (pivot == 0) continue; // nothing to eliminate: the multipliers stay 0
        const long double* rk = LU[k].data();
        for (size_t i = k + 1; i < un; ++i) {
            long double* ri = LU[i].data();
            // The multiplier overwrites the eliminated element, so LU holds L's strict lower part
            // and U together.
            const long double l = ri[k] / pivot;
            ri[k] = l;
            // A zero multiplier leaves the rest of the row as it is.
            if (l == 0) continue;
            for (size_t j = k + 1; j < un; ++j) ri[j] -= l * rk[j];
        }
    }
}

void PluDecompose(const RCOMat& A, int32_t n, RCOMat& P, RCOMat& L, RCOMat& U) {
    RCOMat LU;
    RCoVecE perm;
    PluFactor(A, n, LU, perm);
    const size_t un = static_cast<size_t>(n);
    P.assign(un, RCOVec(un, 0.0L));
    L.assign(un, RCOVec(un, 0.0L));
    U.assign(un, RCOVec(un, 0.0L));
    for (size_t i = 0; i < un; ++i) {
        // perm[i] is the original row now at position i, so row i of P selects it and P * A
        // reproduces the swapped rows.
        P[i][static_cast<size_t>(perm[i])] = 1;
        for (size_t j = 0; j < un; ++j) {
            if (j < i)
                L[i][j] = LU[i][j];
            else
                U[i][j] = LU[i][j];
        }
        // LU keeps no unit diagonal for L, so it is set here, while U receives LU's diagonal.
        L[i][i] = 1;
    }
}

} // namespace Rozurad2
