// LU factorization without pivoting (Doolittle elimination in place).
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {

namespace {

// Elimination step i on rows [r0, r1) and columns [c0, c1): A[j][k] := A[j][k] - A[j][i] *
// A[i][k], the multiplier A[j][i] being already in place.
void Eliminate(RCOMat& A, int32_t i, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    const long double* u = A[i].data();
    for (int32_t j = r0; j < r1; ++j) {
        long double* row = A[j].data();
        const long double m = row[i];
        for (int32_t k = c0; k < c1; ++k) row[k] = row[k] - m * u[k];
    }
}

// The multipliers of step i, stored in place of the eliminated column.
void Multipliers(RCOMat& A, int32_t n, int32_t i) {
    const long double pivot = A[i][i];
    for (int32_t j = i + 1; j < n; ++j) A[j][i] = A[j][i] / pivot;
}

// Steps i and i+1 on rows and columns i+2 ... n-1 in one pass, for multipliers and pivot rows
// already final: A[j][k] - A[j][i]*A[i][k] - A[j][i+1]*A[i+1][k], rounded after every
// operation exactly as two separate passes would, with one load and one store of A[j][k]
// instead of two.
void EliminateTwo(RCOMat& A, int32_t n, int32_t i) {
    const long double* u0 = A[i].data();
    const long double* u1 = A[i + 1].data();
    for (int32_t j = i + 2; j < n; ++j) {
        long double* row = A[j].data();
        const long double m0 = row[i], m1 = row[i + 1];
        for (int32_t k = i + 2; k < n; ++k) {
            const long double once = row[k] - m0 * u0[k];
            row[k] = once - m1 * u1[k];
        }
    }
}

} // namespace

// Returns 1 on success, 0 when a zero pivot stops the elimination (A keeps the steps done,
// L and U are not written) and -1 when the matrix is not square (nothing touched).
// On success A holds the multipliers below the diagonal and U on and above it, and the
// leading n x n blocks of L and U (allocated by the caller, never resized) receive the
// unit lower and the upper triangular factor.
int32_t LuDecompose(RCOMat& A, RCOMat& L, RCOMat& U, int32_t rows, int32_t cols) {
    if (rows != cols) return -1;
    const int32_t n = rows;

    // Elimination, two steps at a time while both are real steps (the last row's diagonal
    // is never a pivot). Step i is first applied to row i+1 and column i+1 alone, which
    // gives the next pivot and its multipliers; the rest takes both steps in one pass.
    int32_t i = 0;
    for (; i + 2 < n; i += 2) {
        PollCancel();
        if (A[i][i] == 0) return 0; // exact test: no tolerance, no row interchange
        Multipliers(A, n, i);
        Eliminate(A, i, i + 1, i + 2, i + 1, n); // row i+1
        Eliminate(A, i, i + 2, n, i + 1, i + 2); // column i+1
        if (A[i + 1][i + 1] == 0) {
            Eliminate(A, i, i + 2, n, i + 2, n); // complete step i, then stop at step i+1
            return 0;
        }
        Multipliers(A, n, i + 1);
        EliminateTwo(A, n, i);
    }
    for (; i + 1 < n; ++i) { // a single step left over
        PollCancel();
        if (A[i][i] == 0) return 0;
        Multipliers(A, n, i);
        Eliminate(A, i, i + 1, n, i + 1, n);
    }

    for (int32_t r = 0; r < n; ++r) {
        const long double* a = A[r].data();
        long double* l = L[r].data();
        long double* u = U[r].data();
        for (int32_t j = 0; j < r; ++j) {
            l[j] = a[j];
            u[j] = 0.0L;
        }
        l[r] = 1.0L;
        u[r] = a[r];
        for (int32_t j = r + 1; j < n; ++j) {
            l[j] = 0.0L;
            u[j] = a[j];
        }
    }
    return 1;
}

} // namespace Rozurad2
