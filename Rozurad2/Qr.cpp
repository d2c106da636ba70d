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

// The first half of Reflect: t[j] = (sum_i v[i] * M[i][j]) / h for the columns [first, last).
void ReflectionCoefficients(const RCOMat& A, int32_t k, int32_t rows, double h, const RCOMat& M,
                            int32_t first, int32_t last, double* t) {
    for (int32_t j = first; j < last; ++j) t[j] = 0.0;
    for (int32_t i = k; i < rows; ++i) {
        const long double vi = A[i][k];
        const long double* m = M[i].data();
        for (int32_t j = first; j < last; ++j) t[j] = static_cast<double>(t[j] + vi * m[j]);
    }
    for (int32_t j = first; j < last; ++j)
        t[j] = static_cast<double>(static_cast<long double>(t[j]) / h);
}

// The second half: M[i][j] -= v[i] * t[j], rows k and below.
void ApplyCoefficients(const RCOMat& A, int32_t k, int32_t rows, RCOMat& M, int32_t first,
                       int32_t last, const double* t) {
    for (int32_t i = k; i < rows; ++i) {
        const long double vi = A[i][k];
        long double* m = M[i].data();
        for (int32_t j = first; j < last; ++j) m[j] = m[j] - vi * t[j];
    }
}

// Applies the reflection I - v v' / h (v = A[k..rows-1][k]) to the columns [first, last) of
// M, rows k and below. The sums t[j] = sum_i v[i] * M[i][j] run over i = k, k+1, ... for every
// column at once, row by row, so each column sees exactly its own sequence of roundings.
void Reflect(const RCOMat& A, int32_t k, int32_t rows, double h, RCOMat& M, int32_t first,
             int32_t last, std::vector<double>& t) {
    if (first >= last) return;
    ReflectionCoefficients(A, k, rows, h, M, first, last, t.data());
    ApplyCoefficients(A, k, rows, M, first, last, t.data());
}

// Two consecutive reflections, v = A[k..][k] with coefficients t (already formed from M) and
// w = A[k+1..][k+1] with h2, on the columns [first, last) of M, storing each element once.
// Element (i, j) after the first reflection, M[i][j] - v[i] * t[j], is an extended value
// that a register holds exactly: the second reflection's sums read it there, and the final
// pass forms it again and subtracts w[i] * u[j] before the one store. Each element and each
// sum sees the same operations in the same order as with one reflection after the other.
void ReflectTwice(const RCOMat& A, int32_t k, int32_t rows, const double* t, double h2, RCOMat& M,
                  int32_t first, int32_t last, double* u) {
    for (int32_t j = first; j < last; ++j) u[j] = 0.0;
    for (int32_t i = k + 1; i < rows; ++i) {
        const long double vi = A[i][k], wi = A[i][k + 1];
        const long double* m = M[i].data();
        for (int32_t j = first; j < last; ++j)
            u[j] = static_cast<double>(u[j] + wi * (m[j] - vi * t[j]));
    }
    for (int32_t j = first; j < last; ++j)
        u[j] = static_cast<double>(static_cast<long double>(u[j]) / h2);
    ApplyCoefficients(A, k, k + 1, M, first, last, t); // row k: the first reflection only
    for (int32_t i = k + 1; i < rows; ++i) {
        const long double vi = A[i][k], wi = A[i][k + 1];
        long double* m = M[i].data();
        for (int32_t j = first; j < last; ++j) m[j] = (m[j] - vi * t[j]) - wi * u[j];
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

    // Step k's column: scaled, normalised and its diagonal shifted to form the reflection
    // vector v = A[k..rows-1][k]; false when the column is zero from the diagonal down (the
    // step is skipped).
    struct Reflection {
        double scale, sigma, h;
    };
    auto prepare = [&](int32_t k, Reflection& r) {
        double scale = 0.0;
        for (int32_t i = k; i < rows; ++i) scale = static_cast<double>(scale + std::fabs(A[i][k]));
        if (scale == 0.0) return false;
        double s = 0.0;
        for (int32_t i = k; i < rows; ++i) {
            A[i][k] = A[i][k] / scale;
            s = static_cast<double>(s + A[i][k] * A[i][k]);
        }
        // A zero pivot counts as positive, so the reflected diagonal element is -norm.
        const long double root = std::sqrt(static_cast<long double>(s));
        const double sigma = static_cast<double>(A[k][k] >= 0 ? -root : root);
        A[k][k] = A[k][k] - sigma;
        r = {scale, sigma, static_cast<double>(-sigma * A[k][k])}; // h = v'v / 2, positive
        return true;
    };
    // Column k of R once its reflection has been applied everywhere.
    auto finish = [&](int32_t k, const Reflection& r) {
        A[k][k] = r.sigma * static_cast<long double>(r.scale);
        for (int32_t i = k + 1; i < rows; ++i) A[i][k] = 0.0L;
    };

    // Two steps per pass where both are real: step k's reflection is applied to column k+1
    // alone, which gives step k+1's vector; then both reflections go over the rest of A and
    // over Q together, each element stored once.
    std::vector<double> u(t.size());
    for (int32_t k = 0; k < steps;) {
        PollCancel();
        Reflection first;
        if (!prepare(k, first)) {
            ++k;
            continue;
        }
        if (k + 1 >= steps) {
            Reflect(A, k, rows, first.h, A, k + 1, cols, t);
            Reflect(A, k, rows, first.h, Q, 0, rows, t);
            finish(k, first);
            break;
        }
        ReflectionCoefficients(A, k, rows, first.h, A, k + 1, cols, t.data());
        ApplyCoefficients(A, k, rows, A, k + 1, k + 2, t.data());
        Reflection second;
        if (!prepare(k + 1, second)) { // step k+1 is skipped: step k alone
            ApplyCoefficients(A, k, rows, A, k + 2, cols, t.data());
            Reflect(A, k, rows, first.h, Q, 0, rows, t);
            finish(k, first);
            k += 2;
            continue;
        }
        ReflectTwice(A, k, rows, t.data(), second.h, A, k + 2, cols, u.data());
        ReflectionCoefficients(A, k, rows, first.h, Q, 0, rows, t.data());
        ReflectTwice(A, k, rows, t.data(), second.h, Q, 0, rows, u.data());
        finish(k, first);
        finish(k + 1, second);
        k += 2;
    }
}

} // namespace Rozurad2
