// Shape query, the matrix product and the element-wise operations of the library.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"

#include <cfenv>
#include <system_error>
#include <thread>

namespace Rozurad2 {

int32_t MatError = meOk;

void MatResize(RCOMat& M, int32_t rows, int32_t cols) {
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    M.resize(static_cast<size_t>(rows));
    for (auto& row : M) row.resize(static_cast<size_t>(cols), 0.0L);
}

void MatClear(RCOMat& M) {
    for (auto& row : M)
        for (auto& v : row) v = 0.0L;
}

void MatrixSize(const RCOMat& M, int32_t& rows, int32_t& cols) {
    MatError = meOk;
    cols = 0;
    rows = static_cast<int32_t>(M.size());
    if (rows == 0)
        MatError = meEmpty;
    else
        cols = static_cast<int32_t>(M[0].size());
}

namespace {

// MatrixSize for the routines that need an element: a matrix with rows but no columns has
// none to start from or to write, so it counts as empty (meEmpty) like one without rows.
bool SizeOrEmpty(const RCOMat& M, int32_t& rows, int32_t& cols) {
    MatrixSize(M, rows, cols);
    if (MatError == meOk && cols == 0) MatError = meEmpty;
    return MatError == meOk;
}

// The shared prologue of the two-operand element-wise routines: both sizes, then the
// equal-shape test; on success C is resized to the common shape.
bool SameShape(const RCOMat& A, const RCOMat& B, RCOMat& C, int32_t& r, int32_t& c) {
    int32_t rb, cb;
    if (!SizeOrEmpty(A, r, c) || !SizeOrEmpty(B, rb, cb)) return false;
    if (r != rb || c != cb) {
        MatError = meShape;
        return false;
    }
    MatResize(C, r, c);
    return true;
}

template <class Op> void ElementWise(const RCOMat& A, const RCOMat& B, RCOMat& C, Op op) {
    int32_t r, c;
    if (!SameShape(A, B, C, r, c)) return;
    for (int32_t i = 0; i < r; ++i) {
        const long double* a = A[i].data();
        const long double* b = B[i].data();
        long double* out = C[i].data();
        for (int32_t j = 0; j < c; ++j) out[j] = op(a[j], b[j]);
    }
}

template <class Better> long double Extreme(const RCOMat& M, Better better) {
    int32_t r, c;
    if (!SizeOrEmpty(M, r, c)) return 0.0L;
    long double best = M[0][0];
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j)
            if (better(M[i][j], best)) best = M[i][j];
    return best;
}

} // namespace

long double MaxElement(const RCOMat& M) {
    return Extreme(M, [](long double v, long double best) { return v > best; });
}

long double MinElement(const RCOMat& M) {
    return Extreme(M, [](long double v, long double best) { return v < best; });
}

namespace {

// Rows [first, last) of C = A * B, with A of ca columns and B of cb columns. Every element
// is s := A[i][k]*B[k][j] + s for k = 0, 1, ... starting from s = 0; only the order in which
// the elements are computed differs from the plain triple loop. Columns of B are taken two
// at a time and copied into one contiguous buffer (k-major), and each pair of rows of A is
// run against it with four independent accumulators, which fits the x87 register stack
// and loads one value from memory per multiply-add.
//
// A set cancellation flag stops the loop between two column pairs; the caller throws.
void MultiplyRows(const RCOMat& A, const RCOMat& B, RCOMat& C, int32_t first, int32_t last,
                  int32_t ca, int32_t cb, const std::atomic<bool>* cancel) {
    std::vector<long double> panel(2 * static_cast<size_t>(ca));
    long double* p = panel.data();
    int32_t j = 0;
    for (; j + 2 <= cb; j += 2) {
        if (CancelRequested(cancel)) return;
        for (int32_t k = 0; k < ca; ++k) {
            const long double* b = B[k].data() + j;
            p[2 * static_cast<size_t>(k)] = b[0];
            p[2 * static_cast<size_t>(k) + 1] = b[1];
        }
        int32_t i = first;
        for (; i + 2 <= last; i += 2) {
            const long double* a0 = A[i].data();
            const long double* a1 = A[i + 1].data();
            long double s00 = 0, s01 = 0, s10 = 0, s11 = 0;
            for (int32_t k = 0; k < ca; ++k) {
                const long double x0 = a0[k], x1 = a1[k];
                const long double b0 = p[2 * static_cast<size_t>(k)],
                                  b1 = p[2 * static_cast<size_t>(k) + 1];
                s00 = x0 * b0 + s00;
                s01 = x0 * b1 + s01;
                s10 = x1 * b0 + s10;
                s11 = x1 * b1 + s11;
            }
            C[i][j] = s00;
            C[i][j + 1] = s01;
            C[i + 1][j] = s10;
            C[i + 1][j + 1] = s11;
        }
        if (i < last) {
            const long double* a = A[i].data();
            long double s0 = 0, s1 = 0;
            for (int32_t k = 0; k < ca; ++k) {
                s0 = a[k] * p[2 * static_cast<size_t>(k)] + s0;
                s1 = a[k] * p[2 * static_cast<size_t>(k) + 1] + s1;
            }
            C[i][j] = s0;
            C[i][j + 1] = s1;
        }
    }
    if (j < cb) { // the last column of an odd count
        for (int32_t k = 0; k < ca; ++k) p[k] = B[k][j];
        for (int32_t i = first; i < last; ++i) {
            const long double* a = A[i].data();
            long double s = 0;
            for (int32_t k = 0; k < ca; ++k) s = a[k] * p[k] + s;
            C[i][j] = s;
        }
    }
}

// From this many multiply-adds on, the second half of the rows goes to another thread.
constexpr double kThreadedProductWork = 1 << 20;

} // namespace

void MatMultiply(const RCOMat& A, const RCOMat& B, RCOMat& C) {
    int32_t ra, ca, rb, cb;
    if (!SizeOrEmpty(A, ra, ca) || !SizeOrEmpty(B, rb, cb)) return;
    if (ca != rb) {
        MatError = meShape;
        return;
    }
    MatResize(C, ra, cb);
    const std::atomic<bool>* cancel = CurrentCancelFlag();

    // Each element depends only on its own row of A, so splitting the rows between two
    // threads leaves every result bit unchanged. The second thread runs under the caller's
    // floating-point environment and hands its exception flags back, so an overflow there
    // is seen by the caller as if it had happened here.
    const double work = static_cast<double>(ra) * ca * cb;
    if (work >= kThreadedProductWork && ra >= 4 && ThreadCount() > 1) {
        const int32_t mid = (ra / 2) & ~1; // even, so that both halves keep their row pairs
        std::fenv_t env;
        std::fegetenv(&env);
        int flags = 0;
        std::thread worker;
        try {
            worker = std::thread([&] {
                std::fesetenv(&env);
                MultiplyRows(A, B, C, mid, ra, ca, cb, cancel);
                flags = std::fetestexcept(FE_ALL_EXCEPT);
            });
        } catch (const std::system_error&) {
            MultiplyRows(A, B, C, 0, ra, ca, cb, cancel); // no thread to be had: do it all here
            PollCancel();
            return;
        }
        MultiplyRows(A, B, C, 0, mid, ca, cb, cancel);
        worker.join();
        PollCancel();
        if (flags != 0) std::feraiseexcept(flags);
        return;
    }
    MultiplyRows(A, B, C, 0, ra, ca, cb, cancel);
    PollCancel();
}

void MatAdd(const RCOMat& A, const RCOMat& B, RCOMat& C) {
    ElementWise(A, B, C, [](long double a, long double b) { return a + b; });
}

void MatAnd(const RCOMat& A, const RCOMat& B, RCOMat& C) {
    ElementWise(A, B, C,
                [](long double a, long double b) { return (a != 0 && b != 0) ? 1.0L : 0.0L; });
}

void MatOr(const RCOMat& A, const RCOMat& B, RCOMat& C) {
    ElementWise(A, B, C,
                [](long double a, long double b) { return (a != 0 || b != 0) ? 1.0L : 0.0L; });
}

void MatXor(const RCOMat& A, const RCOMat& B, RCOMat& C) {
    ElementWise(A, B, C,
                [](long double a, long double b) { return ((a != 0) != (b != 0)) ? 1.0L : 0.0L; });
}

long double MatTrace(const RCOMat& M) {
    long double s = 0;
    int32_t r, c;
    MatrixSize(M, r, c);
    const int32_t d = r < c ? r : c;
    for (int32_t i = 0; i < d; ++i) s += M[i][i];
    return s;
}

void MatTranspose(const RCOMat& A, RCOMat& T) {
    int32_t r, c;
    if (!SizeOrEmpty(A, r, c)) return;
    MatResize(T, c, r);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) T[j][i] = A[i][j];
}

void MatScale(const RCOMat& A, RCOMat& C, long double x) {
    int32_t r, c;
    if (!SizeOrEmpty(A, r, c)) return;
    MatResize(C, r, c);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) C[i][j] = x * A[i][j];
}

} // namespace Rozurad2
