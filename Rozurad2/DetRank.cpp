// Determinant and rank by Gaussian elimination with complete pivoting, in place.
//
// At step k only the block of rows and columns k.. is still in use: interchanges move the
// part of a row or column inside that block, and the pivot is the first element of largest
// magnitude in row-major order (a later one wins only when strictly larger). The search of
// step k+1 runs while step k eliminates: each row's maximum is taken as the row is updated,
// and the rows' maxima are merged in row order, which picks the same element as a separate
// row-major scan.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/EliminationKernels.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Rozurad2 {

namespace {

using detail::RowMax;
using detail::ScanRow;
using detail::SharedSteps;
using detail::SwapColTail;
using detail::UpdateRow;
using detail::UpdateRowPair;

// Exchanges rows a and b over columns from..to-1.
void SwapRowTail(RCOMat& M, int32_t a, int32_t b, int32_t from, int32_t to) {
    std::swap_ranges(M[a].begin() + from, M[a].begin() + to, M[b].begin() + from);
}

// A row-major search continued over whole rows: a row's maximum replaces the running one only
// when strictly larger, which is what an element-by-element scan would have done.
void Merge(const RowMax& m, int32_t i, long double& best, int32_t& pr, int32_t& pc) {
    if (m.col >= 0 && m.mag > best) {
        best = m.mag;
        pr = i;
        pc = m.col;
    }
}

// For the rank the magnitudes are compared after rounding to double. Rounding is monotonic,
// so the row's rounded maximum is the rounding of its extended maximum, and the first column
// that reaches it is found by a second look at the row, needed only when the row beats the
// running maximum.
// at(j) gives the row's element j (stored, or formed again when the row was not stored).
template <class At>
void MergeDouble(At at, const RowMax& m, int32_t from, int32_t i, double& best, int32_t& pr,
                 int32_t& pc) {
    if (m.col < 0) return;
    const double d = static_cast<double>(m.mag);
    if (!(d > best)) return;
    best = d;
    pr = i;
    for (int32_t j = from; j <= m.col; ++j)
        if (static_cast<double>(std::fabs(at(j))) == d) {
            pc = j;
            return;
        }
}
void MergeDouble(const long double* r, const RowMax& m, int32_t from, int32_t i, double& best,
                 int32_t& pr, int32_t& pc) {
    MergeDouble([r](int32_t j) { return r[j]; }, m, from, i, best, pr, pc);
}

// One elimination step over rows first..last-1 (below the pivot row k) and columns
// from..cols-1: row i gets M[i][j] - f_i * M[k][j] with f_i from mult(i); each updated row
// feeds the next pivot search through merge(row, i, rowMax).
template <class Mult, class MergeRow>
void EliminateRows(RCOMat& M, int32_t k, int32_t first, int32_t last, int32_t from, int32_t cols,
                   Mult mult, MergeRow merge) {
    const long double* p = M[k].data();
    int32_t i = first;
    for (; i + 1 < last; i += 2) {
        long double* r = M[i].data();
        long double* s = M[i + 1].data();
        RowMax mr, ms;
        UpdateRowPair(r, s, p, from, cols, mult(r[k]), mult(s[k]), mr, ms);
        merge(r, i, mr);
        merge(s, i + 1, ms);
    }
    if (i < last) {
        long double* r = M[i].data();
        merge(r, i, UpdateRow(r, p, from, cols, mult(r[k])));
    }
}

// One step of an elimination: rows k+1..rows-1 from column `from` on, shared among the
// threads of `steps` when the block is large.
template <class Mult, class MergeRow>
void EliminateStep(SharedSteps& steps, RCOMat& M, int32_t k, int32_t rows, int32_t from,
                   int32_t cols, Mult mult, MergeRow merge) {
    steps.Step(
        k + 1, rows, static_cast<int64_t>(rows - k - 1) * (cols - from),
        [&](int32_t first, int32_t last, auto note) {
            EliminateRows(M, k, first, last, from, cols, mult,
                          [&](const long double*, int32_t i, const RowMax& m) { note(i, m); });
        },
        [&](int32_t i, const RowMax& m) { merge(M[i].data(), i, m); });
}

// Two elimination steps per pass, k and k1 = k + 1, on rows ..rows-1 and columns ..cols-1:
// step k's update is formed without being stored to find step k1's pivot (First), then
// formed again in registers on the way to step k1 (Second), so that only step k1 stores.
// Step k1's interchanges are applied to the rows as step k found them: a row's multiplier
// goes with its tail, and step k's pivot row is read through the column interchange. Every
// element gets the operations of two separate steps, and M is left as they leave it.
class PairedSteps {
  public:
    PairedSteps(RCOMat& M, int32_t rows, int32_t cols, SharedSteps& steps)
        : M_(M), rows_(rows), cols_(cols), steps_(steps), f_(static_cast<size_t>(rows)),
          pk_(static_cast<size_t>(cols)) {}

    // Step k (interchanges done, but for the exchange of columns k and pc in the rows below
    // k): its multipliers mult(M[i][k]) and, unstored, the row maxima of its update;
    // merge(i, rowMax, at) sees them in row order, at(j) giving the element.
    template <class Mult, class MergeRow>
    void First(int32_t k, int32_t pc, Mult mult, MergeRow merge) {
        k_ = k;
        const long double* p = M_[k].data();
        // Each thread forms the multipliers of its own rows (a division each, which would
        // otherwise be a serial stretch of every pass), after the column interchange of step k
        // in those rows.
        steps_.Step(
            k + 1, rows_, static_cast<int64_t>(rows_ - k - 1) * (cols_ - k - 1),
            [&](int32_t first, int32_t last, auto note) {
                if (pc != k) SwapColTail(M_, k, pc, first, last);
                for (int32_t i = first; i < last; ++i) {
                    f_[i] = mult(M_[i][k]);
                    note(i, detail::PeekRow(M_[i].data(), p, k + 1, cols_, f_[i]));
                }
            },
            [&](int32_t i, const RowMax& m) {
                const long double* r = M_[i].data();
                const long double fi = f_[i];
                merge(i, m, [=](int32_t j) { return r[j] - fi * p[j]; });
            });
    }

    // Step k stored as it stands (when step k1 finds no pivot).
    void StoreFirst() {
        const long double* p = M_[k_].data();
        for (int32_t i = k_ + 1; i < rows_; ++i) UpdateRow(M_[i].data(), p, k_ + 1, cols_, f_[i]);
    }

    // Step k1 with pivot (pr, pc): interchanges, its pivot row (step k's update, stored), then
    // the update of the rows below by both steps; the row maxima go to merge(row, i, rowMax).
    // Returns the pivot; flips counts the interchanges made.
    template <class Mult, class MergeRow>
    long double Second(int32_t pr, int32_t pc, int& flips, Mult mult, MergeRow merge) {
        const int32_t k1 = k_ + 1;
        const long double* p = M_[k_].data();
        for (int32_t j = k1; j < cols_; ++j) pk_[j] = p[j];
        flips = 0;
        if (pr != k1) {
            SwapRowTail(M_, k1, pr, k1, cols_);
            std::swap(f_[k1], f_[pr]);
            ++flips;
        }
        if (pc != k1) {
            SwapColTail(M_, k1, pc, k1, k1 + 1); // the rows below: in the shared step
            std::swap(pk_[k1], pk_[pc]);
            ++flips;
        }
        long double* q = M_[k1].data();
        const long double fq = f_[k1];
        for (int32_t j = k1; j < cols_; ++j) q[j] = q[j] - fq * pk_[j];
        const long double pivot = q[k1];
        const long double* pk = pk_.data();
        steps_.Step(
            k1 + 1, rows_, static_cast<int64_t>(rows_ - k1 - 1) * (cols_ - k1 - 1),
            [&](int32_t first, int32_t last, auto note) {
                if (pc != k1) SwapColTail(M_, k1, pc, first, last);
                detail::ForRowPairs(
                    M_, first, last,
                    [&](int32_t i, long double* r, long double* s, RowMax& mr, RowMax& ms) {
                        detail::UpdateRowPairTwice(r, s, pk, q, k1, cols_, f_[i], f_[i + 1], mult,
                                                   mr, ms);
                    },
                    [&](int32_t i, long double* r) {
                        return detail::UpdateRowTwice(r, pk, q, k1, cols_, f_[i], mult);
                    },
                    note);
            },
            [&](int32_t i, const RowMax& m) { merge(M_[i].data(), i, m); });
        return pivot;
    }

  private:
    RCOMat& M_;
    int32_t rows_, cols_;
    SharedSteps& steps_;
    int32_t k_ = 0;
    RCOVec f_, pk_; // step k's multipliers by row; step k's pivot row, columns interchanged
};

} // namespace

long double Determinant(RCOMat& M, int32_t n, int32_t /*cols*/) {
    // The empty product: an order-0 matrix has determinant 1.
    if (n <= 0) return 1.0L;
    long double d = 1.0L;
    int32_t sign = 1;
    long double best = 0;
    int32_t pr = 0, pc = 0;
    if (n >= 2)
        for (int32_t i = 0; i < n; ++i) Merge(ScanRow(M[i].data(), 0, n), i, best, pr, pc);
    SharedSteps eliminator(n, static_cast<int64_t>(n) * n);
    auto merge = [&](int32_t i, const RowMax& m) { Merge(m, i, best, pr, pc); };
    // Step k's start: its interchanges, the parts of the rows and columns inside the remaining
    // block (with `deferred`, the column interchange in row k only: the rows below make theirs
    // in the shared step), and its pivot into the product.
    auto pivotStep = [&](int32_t k, bool deferred) {
        if (pr != k) {
            SwapRowTail(M, k, pr, k, n);
            sign = -sign;
        }
        if (pc != k) {
            SwapColTail(M, k, pc, k, deferred ? k + 1 : n);
            sign = -sign;
        }
        const long double piv = M[k][k];
        d = d * piv;
        best = 0;
        return piv;
    };
    PairedSteps paired(M, n, n, eliminator);
    int32_t k = 0;
    for (; k + 1 <= n - 2; k += 2) { // two steps per pass while both are real steps
        PollCancel();
        if (best == 0) return 0.0L;
        const int32_t pc0 = pc;
        const long double piv = pivotStep(k, true);
        paired.First(
            k, pc0, [piv](long double mik) { return mik / piv; },
            [&](int32_t i, const RowMax& m, auto) { merge(i, m); });
        PollCancel();
        if (best == 0) {
            paired.StoreFirst();
            return 0.0L;
        }
        int flips = 0;
        const int32_t k1 = k + 1;
        best = 0;
        const long double piv2 = paired.Second(
            pr, pc, flips, [&](long double v) { return v / M[k1][k1]; },
            [&](const long double*, int32_t i, const RowMax& m) { merge(i, m); });
        if (flips % 2 != 0) sign = -sign;
        d = d * piv2;
    }
    for (; k <= n - 2; ++k) { // a single step left over
        PollCancel();
        if (best == 0) return 0.0L;
        const long double piv = pivotStep(k, false);
        EliminateStep(
            eliminator, M, k, n, k + 1, n, [piv](long double mik) { return mik / piv; },
            [&](const long double*, int32_t i, const RowMax& m) { merge(i, m); });
    }
    return (static_cast<long double>(sign) * d) * M[n - 1][n - 1];
}

long double MatRank(RCOMat& M, int32_t rows, int32_t cols) {
    const int32_t p = std::min(rows, cols);
    if (p <= 0) return 0.0L;
    int32_t r = 0;
    double best = 0;
    int32_t pr = 0, pc = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const long double* row = M[i].data();
        MergeDouble(row, ScanRow(row, 0, cols), 0, i, best, pr, pc);
    }
    SharedSteps eliminator(rows, static_cast<int64_t>(rows) * cols);
    // The multipliers are rounded to double; the updates themselves are extended.
    auto rounded = [](long double v) { return static_cast<long double>(static_cast<double>(v)); };
    // Step k's start: its interchanges (with `deferred`, the column interchange in row k only:
    // the rows below make theirs in the shared step), then its pivot.
    auto pivotStep = [&](int32_t k, bool deferred) {
        if (pr != k) SwapRowTail(M, k, pr, k, cols);
        if (pc != k) SwapColTail(M, k, pc, k, deferred ? k + 1 : rows);
        best = 0;
        return M[k][k];
    };
    PairedSteps paired(M, rows, cols, eliminator);
    int32_t k = 0;
    for (; k + 1 <= p - 2; k += 2) { // two steps per pass while both are real steps
        PollCancel();
        if (best == 0) return static_cast<long double>(r);
        ++r;
        const int32_t pc0 = pc;
        const long double piv = pivotStep(k, true);
        paired.First(
            k, pc0, [&](long double mik) { return rounded(mik / piv); },
            [&](int32_t i, const RowMax& m, auto at) {
                MergeDouble(at, m, k + 1, i, best, pr, pc);
            });
        PollCancel();
        if (best == 0) {
            paired.StoreFirst();
            return static_cast<long double>(r);
        }
        ++r;
        const int32_t k1 = k + 1;
        int flips = 0;
        best = 0;
        paired.Second(
            pr, pc, flips, [&](long double v) { return rounded(v / M[k1][k1]); },
            [&](const long double* row, int32_t i, const RowMax& m) {
                MergeDouble(row, m, k1 + 1, i, best, pr, pc);
            });
    }
    for (; k < p; ++k) {
        PollCancel();
        if (best == 0) break;
        ++r;
        if (k == p - 1) break;
        const long double piv = pivotStep(k, false);
        EliminateStep(
            eliminator, M, k, rows, k + 1, cols,
            [&](long double mik) { return rounded(mik / piv); },
            [&, k](const long double* row, int32_t i, const RowMax& m) {
                MergeDouble(row, m, k + 1, i, best, pr, pc);
            });
    }
    return static_cast<long double>(r);
}

} // namespace Rozurad2
