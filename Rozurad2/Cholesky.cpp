// Cholesky A = L * L' with square roots, row by row so that every sum runs over contiguous
// elements of two rows of L.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>
#include <cstddef>

namespace Rozurad2 {

bool IsSymmetric(const RCOMat& A, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j)
            if (!(A[i][j] == A[j][i])) return false;
    return true;
}

int32_t CholeskyDecompose(const RCOMat& A, int32_t n, RCOMat& L, long double& pivot) {
    const size_t un = static_cast<size_t>(n);
    L.assign(un, RCOVec(un, 0.0L));
    pivot = 0;
    // Row i of L: its elements left of the diagonal from rows 0 .. i-1, then its diagonal.
    for (size_t i = 0; i < un; ++i) {
        PollCancel();
        long double* li = L[i].data();
        for (size_t j = 0; j < i; ++j) {
            const long double* lj = L[j].data();
            long double sum = A[i][j];
            for (size_t k = 0; k < j; ++k) sum -= li[k] * lj[k];
            li[j] = sum / lj[j];
        }
        long double d = A[i][i];
        for (size_t k = 0; k < i; ++k) d -= li[k] * li[k];
        if (!(d > 0)) { // also NaN
            pivot = d;
            return static_cast<int32_t>(i);
        }
        li[i] = std::sqrt(d);
    }
    return -1;
}

} // namespace Rozurad2
