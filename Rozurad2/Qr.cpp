// Householder QR: A (rows >= cols) is overwritten by R and Q (rows x rows) is built so that
// Q * A = R, Q being the product of the reflections in the order they were applied.
//
// The working scalars (column scale, sum of squares, sigma, h and the projection
// coefficients t) are doubles: every term is formed from extended elements at extended
// precision and every running sum is rounded to double after each addition. Elements of A
// and Q stay extended throughout.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>

namespace Rozurad2 {

namespace {

// Applies the reflection I - v v' / h (v = A[k..rows-1][k]) to the columns [first, last) of
// M, rows k and below. The sums t[j] = sum_i v[i] * M[i][j] run over i = k, k+1, ... for every
// column at once, row by row, so each column sees exactly its own sequence of roundings.
void Reflect(const RCOMat& A, int32_t k, int32_t rows, double h, RCOMat& M, int32_t first,
             int32_t last, std::vector<double>& t) {
    if (first >= last) return;
    double* tj = t.data();
    for (int32_t j = first; j < last; ++j) tj[j] = 0.0;
    for (int32_t i = k; i < rows; ++i) {
        const long double vi = A[i][k];
        const long double* m = M[i].data();
        for (int32_t j = first; j < last; ++j) tj[j] = static_cast<double>(tj[j] + vi * m[j]);
    }
    for (int32_t j = first; j < last; ++j)
        tj[j] = static_cast<double>(static_cast<long double>(tj[j]) / h);
    for (int32_t i = k; i < rows; ++i) {
        const long double vi = A[i][k];
        long double* m = M[i].data();
        for (int32_t j = first; j < last; ++j) m[j] = m[j] - vi * tj[j];
    }
}

} // namespace

void QrDecompose(RCOMat& A, int32_t rows, int32_t cols, RCOMat& Q) {
    for (int32_t i = 0; i < rows; ++i) {
        long double* q = Q[i].data();
        for (int32_t j = 0; j < rows; ++j) q[j] = 0.0L;
        q[i] = 1.0L;
    }

    const int32_t steps = rows - 1 < cols ? rows - 1 : cols;
    if (steps <= 0) return;

    // The reflection's coefficients, one per column of A or of Q.
    std::vector<double> t(static_cast<size_t>(rows > cols ? rows : cols));

    for (int32_t k = 0; k < steps; ++k) {
        PollCancel();
        double scale = 0.0;
        for (int32_t i = k; i < rows; ++i) scale = static_cast<double>(scale + std::fabs(A[i][k]));
        if (scale == 0.0) continue; // the column is already zero from the diagonal down

        double s = 0.0;
        for (int32_t i = k; i < rows; ++i) {
            A[i][k] = A[i][k] / scale;
            s = static_cast<double>(s + A[i][k] * A[i][k]);
        }
        // A zero pivot counts as positive, so the reflected diagonal element is -norm.
        const long double root = std::sqrt(static_cast<long double>(s));
        const double sigma = static_cast<double>(A[k][k] >= 0 ? -root : root);
        A[k][k] = A[k][k] - sigma;
        const double h = static_cast<double>(-sigma * A[k][k]); // v'v / 2, positive

        Reflect(A, k, rows, h, A, k + 1, cols, t);
        Reflect(A, k, rows, h, Q, 0, rows, t);

        A[k][k] = sigma * static_cast<long double>(scale);
        for (int32_t i = k + 1; i < rows; ++i) A[i][k] = 0.0L;
    }
}

} // namespace Rozurad2
