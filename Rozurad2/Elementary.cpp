// Shape query and the element-wise operations of the library.
#include "Rozurad2/Rozurad2.h"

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

void MatMultiply(const RCOMat& A, const RCOMat& B, RCOMat& C) {
    int32_t ra, ca, rb, cb;
    if (!SizeOrEmpty(A, ra, ca) || !SizeOrEmpty(B, rb, cb)) return;
    if (ca != rb) {
        MatError = meShape;
        return;
    }
    MatResize(C, ra, cb);
    // Each element is s := A[i][k]*B[k][j] + s for k = 0, 1, ... starting from s = 0. The
    // loop nest below keeps exactly that sequence per element but works on four columns at
    // once so that four independent accumulators stay in x87 registers while row k of B is
    // streamed.
    for (int32_t i = 0; i < ra; ++i) {
        const long double* a = A[i].data();
        long double* out = C[i].data();
        int32_t j = 0;
        for (; j + 4 <= cb; j += 4) {
            long double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int32_t k = 0; k < ca; ++k) {
                const long double aik = a[k];
                const long double* b = B[k].data() + j;
                s0 = aik * b[0] + s0;
                s1 = aik * b[1] + s1;
                s2 = aik * b[2] + s2;
                s3 = aik * b[3] + s3;
            }
            out[j] = s0;
            out[j + 1] = s1;
            out[j + 2] = s2;
            out[j + 3] = s3;
        }
        for (; j < cb; ++j) {
            long double s = 0;
            for (int32_t k = 0; k < ca; ++k) s = a[k] * B[k][j] + s;
            out[j] = s;
        }
    }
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
