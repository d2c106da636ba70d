// Matrix inverse by Gaussian elimination with complete pivoting.
//
// The factorization works in place: on success A holds, in the pivoted order, U on and above
// the diagonal and the strict lower part of L^-1 below it (P*A*Q = L*U). The inverse is then
// Q * U^-1 * L^-1 * P. Every element's sequence of extended operations is fixed; the loop
// nests below only choose the order in which independent elements are visited.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/EliminationKernels.h"
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Rozurad2 {

namespace {

// Largest magnitude of the block rows k..n-1, columns k..n-1, starting from the diagonal
// element: a later element wins only when strictly larger, so ties keep the diagonal and
// otherwise the first maximum in row-major order.
long double SearchPivot(const RCOMat& A, int32_t n, int32_t k, int32_t& pr, int32_t& pc) {
    long double best = std::fabs(A[k][k]);
    pr = k;
    pc = k;
    for (int32_t i = k; i < n; ++i) {
        const long double* a = A[i].data();
        for (int32_t j = k; j < n; ++j) {
            const long double v = std::fabs(a[j]);
            if (v > best) {
                best = v;
                pr = i;
                pc = j;
            }
        }
    }
    return best;
}

using detail::RowMax;

// From this order on the columns of L^-1 are formed, and the inverse's columns solved, on
// several threads.
constexpr int32_t kSharedSolveOrder = 64;

// Row r := row r - f * pivot row p over columns k+1..n-1, returning the largest new magnitude
// for the next pivot search. The multiplier f is kept in A[r][k] for now: the row's entries
// of L^-1 are formed from the kept multipliers once the elimination is done (InverseL).
RowMax EliminateRow(long double* r, const long double* p, int32_t n, int32_t k, long double f) {
    r[k] = f;
    return detail::UpdateRow(r, p, k + 1, n, f);
}

// The same for two rows at once, so that each element of the pivot row is loaded once.
void EliminateRowPair(long double* r, long double* s, const long double* p, int32_t n, int32_t k,
                      long double f, long double g, RowMax& mr, RowMax& ms) {
    r[k] = f;
    s[k] = g;
    detail::UpdateRowPair(r, s, p, k + 1, n, f, g, mr, ms);
}

// The entries of L^-1. Row i holds the multipliers m_0 .. m_{t-1} of its first t = min(i,
// steps) elimination steps in its columns 0..t-1. Eliminating row by row, step k would do
// A[i][j] := A[i][j] - m_k * A[k][j] for j < k and then A[i][k] := -m_k, where row k of A is
// the pivot row of step k, whose columns below k are already final then. So each entry (i, j)
// is -m_j followed by the subtractions for k = j+1 .. t-1 in increasing order. Entry (i, j)
// reads only entries of its own column in the rows above it, and multipliers of its own row:
// with the multipliers copied aside first (packed, row i at offset i(i-1)/2), the columns are
// independent, and groups of four columns are formed on as many threads as there are, each
// entry in a register.
class InverseL {
  public:
    InverseL(RCOMat& A, int32_t n, int32_t steps) : A_(A), n_(n), steps_(steps) {
        const int64_t size = static_cast<int64_t>(n) * (n - 1) / 2;
        m_.resize(static_cast<size_t>(size > 0 ? size : 0));
        for (int32_t i = 1; i < n; ++i)
            std::copy(A[i].begin(), A[i].begin() + Terms(i), m_.begin() + Offset(i));
    }

    // Columns 4g .. 4g+3 (those that exist) of every row below them.
    void FormGroup(int32_t g) {
        const int32_t j = 4 * g;
        if (j + 4 > steps_) {
            for (int32_t c = j; c < steps_; ++c) FormColumn(c);
            return;
        }
        for (int32_t i = j + 1; i < n_; ++i) {
            const int32_t t = Terms(i);
            const long double* m = m_.data() + Offset(i);
            long double* out = A_[i].data() + j;
            if (t < j + 4) { // the rows above the group's last column: some entries only
                for (int32_t c = j; c < t; ++c) out[c - j] = Entry(m, c, t);
                continue;
            }
            long double x0 = -m[j], x1 = -m[j + 1], x2 = -m[j + 2], x3 = -m[j + 3];
            // The first three steps touch only some of the four entries.
            x0 = x0 - m[j + 1] * A_[j + 1][j];
            x0 = x0 - m[j + 2] * A_[j + 2][j];
            x1 = x1 - m[j + 2] * A_[j + 2][j + 1];
            x0 = x0 - m[j + 3] * A_[j + 3][j];
            x1 = x1 - m[j + 3] * A_[j + 3][j + 1];
            x2 = x2 - m[j + 3] * A_[j + 3][j + 2];
            for (int32_t k = j + 4; k < t; ++k) {
                const long double mk = m[k];
                const long double* ak = A_[k].data() + j;
                x0 = x0 - mk * ak[0];
                x1 = x1 - mk * ak[1];
                x2 = x2 - mk * ak[2];
                x3 = x3 - mk * ak[3];
            }
            out[0] = x0;
            out[1] = x1;
            out[2] = x2;
            out[3] = x3;
        }
    }

    int32_t Groups() const { return (steps_ + 3) / 4; }

  private:
    int32_t Terms(int32_t i) const { return i < steps_ ? i : steps_; }
    static int64_t Offset(int32_t i) { return static_cast<int64_t>(i) * (i - 1) / 2; }

    long double Entry(const long double* m, int32_t c, int32_t t) const {
        long double x = -m[c];
        for (int32_t k = c + 1; k < t; ++k) x = x - m[k] * A_[k][c];
        return x;
    }

    void FormColumn(int32_t c) {
        for (int32_t i = c + 1; i < n_; ++i) {
            const int32_t t = Terms(i);
            if (c < t) A_[i][c] = Entry(m_.data() + Offset(i), c, t);
        }
    }

    RCOMat& A_;
    const int32_t n_, steps_;
    RCOVec m_;
};

// Back substitution with U for W right-hand sides of the identity at once, the results
// stored transposed: y[c][i] is component i of the solution for right-hand side k0 + c.
// Each component starts from the matching entry of L^-1 * P * e_k and subtracts
// A[i][j] * y[j] for j = i+1 .. n-1 in increasing order, then divides by the pivot.
template <int W>
void BackSubstitute(const RCOMat& A, int32_t n, const RCoVecE& posOf, int32_t k0,
                    long double* const* y) {
    for (int32_t i = n - 1; i >= 0; --i) {
        const long double* ai = A[i].data();
        long double s[W];
        for (int c = 0; c < W; ++c) {
            // Entry i of L^-1 * P * e_k. P * e_k is the unit vector at position q, the
            // position the input row k was moved to, so of the sum b[rowperm[i]] +
            // A[i][j] * b[rowperm[j]] (j < i) only the term for j = q is not a product with
            // 0. Those products leave the sum as it is (a +0 sum stays +0), so the result is
            // 1 when q = i, A[i][q] * 1 + 0 when q < i (A[i][q] itself, a -0 becoming +0),
            // and +0 when q > i.
            const int32_t q = posOf[k0 + c];
            if (q == i)
                s[c] = 1.0L;
            else if (q < i)
                s[c] = ai[q] * 1.0L + 0.0L;
            else
                s[c] = 0.0L;
        }
        if constexpr (W == 4) {
            long double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
            const long double *y0 = y[0], *y1 = y[1], *y2 = y[2], *y3 = y[3];
            for (int32_t j = i + 1; j < n; ++j) {
                const long double a = ai[j];
                s0 = s0 - a * y0[j];
                s1 = s1 - a * y1[j];
                s2 = s2 - a * y2[j];
                s3 = s3 - a * y3[j];
            }
            s[0] = s0;
            s[1] = s1;
            s[2] = s2;
            s[3] = s3;
        } else {
            for (int c = 0; c < W; ++c) {
                const long double* yc = y[c];
                long double sc = s[c];
                for (int32_t j = i + 1; j < n; ++j) sc = sc - ai[j] * yc[j];
                s[c] = sc;
            }
        }
        const long double p = ai[i];
        for (int c = 0; c < W; ++c) y[c][i] = s[c] / p;
    }
}

} // namespace

void FullPivotFactor(int32_t n, RCOMat& A, RCoVecE& colperm, RCoVecE& rowperm) {
    if (n < 0) n = 0;
    colperm.resize(static_cast<size_t>(n));
    rowperm.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        colperm[i] = i;
        rowperm[i] = i;
    }

    // The pivot search of step k+1 is made while step k eliminates: each row's largest
    // magnitude is taken as the row is updated, and the rows' maxima are merged in row order
    // starting from the new diagonal element, a row winning only when strictly larger. That
    // picks the same element as a separate row-major scan.
    long double best = 0;
    int32_t pr = 0, pc = 0;
    if (n >= 2) best = SearchPivot(A, n, 0, pr, pc);
    int32_t steps = 0; // elimination steps completed
    detail::SharedSteps shared(n, static_cast<int64_t>(n) * n);
    // Step k's interchanges: whole rows and whole columns, stored multipliers included. The
    // two commute; the rows are exchanged first, so that with `deferred` the column interchange
    // is made here in rows 0 .. k only and the rows below make theirs in the shared step.
    auto interchange = [&](int32_t k, bool deferred) {
        if (pr != k) {
            std::swap(A[k], A[pr]);
            std::swap(rowperm[k], rowperm[pr]);
        }
        if (pc != k) {
            detail::SwapColTail(A, k, pc, 0, deferred ? k + 1 : n);
            std::swap(colperm[k], colperm[pc]);
        }
    };
    // The deferred column interchange of step k (exchanging columns k and c) in rows first ..
    // last-1, made by the thread that updates them.
    auto swapColumns = [&](int32_t k, int32_t c, int32_t first, int32_t last) {
        if (c != k) detail::SwapColTail(A, k, c, first, last);
    };
    // The merge of the next pivot search: it starts from the new diagonal element, diag(),
    // and a row wins only when strictly larger.
    auto merger = [&](int32_t k, auto diag) {
        return [&, k, diag](int32_t i, const RowMax& m) {
            if (i == k + 1) {
                best = std::fabs(diag());
                pr = pc = k + 1;
            }
            if (m.col >= 0 && m.mag > best) {
                best = m.mag;
                pr = i;
                pc = m.col;
            }
        };
    };
    // The start of step k: false when no pivot is left (the matrix is singular).
    auto begin = [&](int32_t k, bool deferred) {
        PollCancel();
        if (best == 0) {
            MatError = meSingular;
            return false;
        }
        interchange(k, deferred);
        return true;
    };
    RCOVec pk(static_cast<size_t>(n));
    int32_t k = 0;
    // Two steps per pass while both are real steps, as in the determinant: step k's update is
    // formed unstored for step k+1's pivot search (its multipliers are stored, in column k),
    // then formed again in registers on the way to step k+1, which alone stores the rows.
    for (; k + 1 <= n - 2 && MatError == meOk; k += 2) {
        const int32_t pc0 = pc;
        if (!begin(k, true)) break;
        const long double* ak = A[k].data();
        const long double p = ak[k];
        const int32_t k1 = k + 1;
        shared.Step(
            k1, n, static_cast<int64_t>(n - k1) * (n - k1),
            [&](int32_t first, int32_t last, auto note) {
                swapColumns(k, pc0, first, last);
                for (int32_t i = first; i < last; ++i) {
                    long double* r = A[i].data();
                    r[k] = r[k] / p;
                    note(i, detail::PeekRow(r, ak, k1, n, r[k]));
                }
            },
            merger(k, [&] { return A[k1][k1] - A[k1][k] * ak[k1]; }));
        steps = k1;
        if (best == 0) {
            // Step k+1 finds no pivot: step k is stored as it stands.
            for (int32_t i = k1; i < n; ++i) detail::UpdateRow(A[i].data(), ak, k1, n, A[i][k]);
            MatError = meSingular;
            break;
        }
        PollCancel();
        // Step k+1's interchanges on the rows as step k found them; step k's pivot row is
        // read through the column interchange from a copy taken before it.
        for (int32_t j = k1; j < n; ++j) pk[j] = ak[j];
        if (pc != k1) std::swap(pk[k1], pk[pc]);
        const int32_t pc1 = pc;
        interchange(k1, true);
        long double* q = A[k1].data();
        const long double fq = q[k];
        for (int32_t j = k1; j < n; ++j) q[j] = q[j] - fq * pk[j];
        const long double piv2 = q[k1];
        auto mult = [piv2](long double v) { return v / piv2; };
        shared.Step(
            k1 + 1, n, static_cast<int64_t>(n - k1 - 1) * (n - k1 - 1),
            [&](int32_t first, int32_t last, auto note) {
                swapColumns(k1, pc1, first, last);
                detail::ForRowPairs(
                    A, first, last,
                    [&](int32_t, long double* r, long double* s, RowMax& mr, RowMax& ms) {
                        detail::UpdateRowPairTwice<true>(r, s, pk.data(), q, k1, n, r[k], s[k],
                                                         mult, mr, ms);
                    },
                    [&](int32_t, long double* r) {
                        return detail::UpdateRowTwice<true>(r, pk.data(), q, k1, n, r[k], mult);
                    },
                    note);
            },
            merger(k1, [&] { return A[k1 + 1][k1 + 1]; }));
        steps = k1 + 1;
    }
    for (; k <= n - 2 && MatError == meOk; ++k) { // a single step left over
        if (!begin(k, false)) break;
        const long double* ak = A[k].data();
        const long double p = ak[k];
        shared.Step(
            k + 1, n, static_cast<int64_t>(n - k - 1) * (n - k - 1),
            [&](int32_t first, int32_t last, auto note) {
                detail::ForRowPairs(
                    A, first, last,
                    [&](int32_t, long double* r, long double* s, RowMax& mr, RowMax& ms) {
                        EliminateRowPair(r, s, ak, n, k, r[k] / p, s[k] / p, mr, ms);
                    },
                    [&](int32_t, long double* r) { return EliminateRow(r, ak, n, k, r[k] / p); },
                    note);
            },
            merger(k, [&] { return A[k + 1][k + 1]; }));
        steps = k + 1;
    }
    // Each group of columns goes down the rows in increasing order: entry (i, j) needs the
    // finished entries of column j above it.
    PollCancel();
    InverseL inverseL(A, n, steps);
    const int32_t groups = inverseL.Groups();
    const std::atomic<bool>* cancel = CurrentCancelFlag();
    std::atomic<int32_t> next{0};
    const int parts = n >= kSharedSolveOrder ? std::min(ThreadCount(), std::max(groups, 1)) : 1;
    // Groups are claimed in increasing order: the leftmost columns, the longest, go first.
    RunParts(parts, [&](int) {
        for (int32_t g = next++; g < groups; g = next++) {
            if (CancelRequested(cancel)) return;
            inverseL.FormGroup(g);
        }
    });
    PollCancel();
    for (int32_t i = 0; i < n && MatError == meOk; ++i)
        if (A[i][i] == 0) MatError = meSingular;
}

void SolveFactored(const RCOMat& A, int32_t n, RCOVec& b, const RCoVecE& colperm,
                   const RCoVecE& rowperm) {
    RCOVec y(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t i = n - 1; i >= 0; --i) {
        const long double* ai = A[i].data();
        long double s = b[rowperm[i]];
        // L^-1 applied to the permuted right-hand side as given (not a forward substitution).
        for (int32_t j = 0; j < i; ++j) s = ai[j] * b[rowperm[j]] + s;
        for (int32_t j = i + 1; j < n; ++j) s = s - ai[j] * y[j];
        y[i] = s / ai[i];
    }
    for (int32_t i = 0; i < n; ++i) b[colperm[i]] = y[i];
    MatError = meOk;
}

void MatInverse(RCOMat& A, RCOMat& R) {
    int32_t rows, cols;
    MatrixSize(A, rows, cols);
    if (MatError != meOk) return;
    if (rows != cols) {
        MatError = meShape;
        return;
    }
    const int32_t n = rows;
    RCoVecE colperm(n), rowperm(n);
    FullPivotFactor(n, A, colperm, rowperm);
    if (MatError != meOk) return;

    // Column k of the inverse is the solution for the unit vector e_k. The identity's
    // columns are solved four at a time; the solutions are built as rows of R (R[k] holds
    // the solution for e_k, in pivoted order), so that the back substitution reads both A
    // and the solutions along rows. A transpose and the column permutation follow.
    MatResize(R, n, n);
    RCoVecE posOf(n); // posOf[rowperm[i]] = i
    for (int32_t i = 0; i < n; ++i) posOf[rowperm[i]] = i;
    // Right-hand sides are independent: from order kSharedSolveOrder on, the groups of four
    // are dealt out to the threads in turn.
    const int32_t groups = n / 4;
    const std::atomic<bool>* cancel = CurrentCancelFlag();
    const int parts = n >= kSharedSolveOrder ? std::min(ThreadCount(), std::max(groups, 1)) : 1;
    RunParts(parts, [&](int part) {
        for (int32_t g = part; g < groups; g += parts) {
            if (CancelRequested(cancel)) return;
            const int32_t k = 4 * g;
            long double* y[4] = {R[k].data(), R[k + 1].data(), R[k + 2].data(), R[k + 3].data()};
            BackSubstitute<4>(A, n, posOf, k, y);
        }
    });
    PollCancel();
    for (int32_t k = 4 * groups; k < n; ++k) {
        long double* y[1] = {R[k].data()};
        BackSubstitute<1>(A, n, posOf, k, y);
    }
    // R[k][i] is entry i (pivoted order) of column k; the inverse has it at row colperm[i].
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) std::swap(R[i][j], R[j][i]);
    RCOMat ordered(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) ordered[colperm[i]] = std::move(R[i]);
    R.swap(ordered);
    MatError = meOk;
}

} // namespace Rozurad2
