// Row kernels shared by the eliminations (inverse, determinant, rank with complete pivoting;
// PLU and RREF with partial pivoting): a row update that also finds the row's largest new
// magnitude, so that the pivot search of the next step runs while this step eliminates, and the
// partial-pivoting column search. Internal to the library.
#pragma once

#include "Rozurad2/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Rozurad2 {
namespace detail {

// Largest magnitude of one row segment and the first column where it occurs; col is -1 when
// no element is above 0 (NaNs never count).
struct RowMax {
    long double mag = 0;
    int32_t col = -1;
};

// Partial pivoting's search: the first row i in [first, end) with the largest |M[i][col]|
// (first when all are equal or NaN); best receives that magnitude.
inline size_t LargestInColumn(const std::vector<std::vector<long double>>& M, size_t col,
                              size_t first, size_t end, long double& best) {
    size_t p = first;
    best = std::fabs(M[first][col]);
    for (size_t i = first + 1; i < end; ++i)
        if (std::fabs(M[i][col]) > best) {
            best = std::fabs(M[i][col]);
            p = i;
        }
    return p;
}

// Exchanges columns a and b over rows from..to-1.
inline void SwapColTail(std::vector<std::vector<long double>>& M, int32_t a, int32_t b,
                        int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) std::swap(M[i][a], M[i][b]);
}

inline RowMax ScanRow(const long double* r, int32_t from, int32_t to) {
    RowMax m;
    for (int32_t j = from; j < to; ++j) {
        const long double v = std::fabs(r[j]);
        if (v > m.mag) {
            m.mag = v;
            m.col = j;
        }
    }
    return m;
}

// r[j] := r[j] - f * p[j] for j in [from, to), returning the row's largest new magnitude.
inline RowMax UpdateRow(long double* r, const long double* p, int32_t from, int32_t to,
                        long double f) {
    RowMax m;
    for (int32_t j = from; j < to; ++j) {
        const long double v = r[j] - f * p[j];
        r[j] = v;
        const long double a = std::fabs(v);
        if (a > m.mag) {
            m.mag = a;
            m.col = j;
        }
    }
    return m;
}

// A running row maximum: a later column wins only when strictly larger (NaN never).
inline void Track(long double a, int32_t j, long double& best, int32_t& col) {
    if (a > best) {
        best = a;
        col = j;
    }
}

// The largest magnitude r[j] - f * p[j] would have for j in [from, to), nothing stored.
inline RowMax PeekRow(const long double* r, const long double* p, int32_t from, int32_t to,
                      long double f) {
    RowMax m;
    for (int32_t j = from; j < to; ++j) Track(std::fabs(r[j] - f * p[j]), j, m.mag, m.col);
    return m;
}

// Two elimination steps on one row, stored once: step k (multiplier f, pivot row p from
// column k1 = k+1 on) then step k1 (pivot q, its row q from column k1 + 1 on, multiplier
// mult(r[k1] after step k)). r[k1] keeps its value after step k, or, with KeepMultiplier,
// receives step k1's multiplier; the row's largest new magnitude from column k1 + 1 on is
// returned.
template <bool KeepMultiplier = false, class Mult>
RowMax UpdateRowTwice(long double* r, const long double* p, const long double* q, int32_t k1,
                      int32_t to, long double f, Mult mult) {
    const long double v = r[k1] - f * p[k1];
    const long double g = mult(v);
    r[k1] = KeepMultiplier ? g : v;
    RowMax m;
    for (int32_t j = k1 + 1; j < to; ++j) {
        const long double once = r[j] - f * p[j];
        const long double w = once - g * q[j];
        r[j] = w;
        Track(std::fabs(w), j, m.mag, m.col);
    }
    return m;
}

// UpdateRowTwice for two rows at once, so that each element of the pivot rows is loaded once.
template <bool KeepMultiplier = false, class Mult>
void UpdateRowPairTwice(long double* r, long double* s, const long double* p, const long double* q,
                        int32_t k1, int32_t to, long double fr, long double fs, Mult mult,
                        RowMax& mr, RowMax& ms) {
    const long double vr = r[k1] - fr * p[k1];
    const long double vs = s[k1] - fs * p[k1];
    const long double gr = mult(vr);
    const long double gs = mult(vs);
    r[k1] = KeepMultiplier ? gr : vr;
    s[k1] = KeepMultiplier ? gs : vs;
    long double br = 0, bs = 0;
    int32_t cr = -1, cs = -1;
    for (int32_t j = k1 + 1; j < to; ++j) {
        const long double pj = p[j];
        const long double qj = q[j];
        const long double wr = (r[j] - fr * pj) - gr * qj;
        const long double ws = (s[j] - fs * pj) - gs * qj;
        r[j] = wr;
        s[j] = ws;
        Track(std::fabs(wr), j, br, cr);
        Track(std::fabs(ws), j, bs, cs);
    }
    mr = {br, cr};
    ms = {bs, cs};
}

// The same for two rows at once, so that each element of the pivot row is loaded once.
inline void UpdateRowPair(long double* r, long double* s, const long double* p, int32_t from,
                          int32_t to, long double f, long double g, RowMax& mr, RowMax& ms) {
    long double br = 0, bs = 0;
    int32_t cr = -1, cs = -1;
    for (int32_t j = from; j < to; ++j) {
        const long double x = p[j];
        const long double v = r[j] - f * x;
        const long double w = s[j] - g * x;
        r[j] = v;
        s[j] = w;
        const long double av = std::fabs(v), aw = std::fabs(w);
        if (av > br) {
            br = av;
            cr = j;
        }
        if (aw > bs) {
            bs = aw;
            cs = j;
        }
    }
    mr = {br, cr};
    ms = {bs, cs};
}

// Rows [first, last) of M in pairs, pair(i, r, s, mr, ms) on rows i, i+1 and one(i, r) ->
// RowMax on an odd row left over, each row's maximum passed to note(i, rowMax) in row order.
template <class Matrix, class Pair, class One, class Note>
void ForRowPairs(Matrix& M, int32_t first, int32_t last, Pair pair, One one, Note note) {
    int32_t i = first;
    for (; i + 1 < last; i += 2) {
        RowMax mr, ms;
        pair(i, M[i].data(), M[i + 1].data(), mr, ms);
        note(i, mr);
        note(i + 1, ms);
    }
    if (i < last) note(i, one(i, M[i].data()));
}

// The steps of one elimination, their rows shared among the threads of a team while the
// remaining block is large. The rows are cut into chunks that the threads claim; each thread
// updates its rows and notes each row's maximum; after the step's barrier the maxima are
// merged in row order, so the pivot found and every element's arithmetic are those of a
// single thread.
class SharedSteps {
  public:
    // From this many elements in a step's block on, the step is shared.
    static constexpr int64_t kSharedElements = int64_t{80} * 80;

    // rows: the most rows a step updates; elements: the first step's block.
    SharedSteps(int32_t rows, int64_t elements) {
        if (elements >= kSharedElements && ThreadCount() > 1) {
            team_ = std::make_unique<StepTeam>(ThreadCount());
            maxima_.resize(static_cast<size_t>(rows));
        }
    }

    // update(first, last, note) updates rows [first, last), calling note(i, rowMax) for each
    // row in increasing order; merge(i, rowMax) then sees every row of [first, last) in order.
    template <class Update, class Merge>
    void Step(int32_t first, int32_t last, int64_t elements, Update update, Merge merge) {
        if (team_ && elements < kSharedElements) team_.reset(); // blocks only shrink
        if (!team_) {
            update(first, last, merge);
            return;
        }
        // Chunks of an even number of rows (a thread keeps its row pairs), about four per
        // thread, claimed by whichever thread is free.
        const int32_t count = last - first;
        const int32_t size = std::max<int32_t>(2, (count / (4 * team_->Parts()) + 1) & ~1);
        const int chunks = static_cast<int>((count + size - 1) / size);
        team_->Run(chunks, [&](int chunk) {
            const int32_t from = first + chunk * size;
            update(from, std::min(last, from + size),
                   [this](int32_t i, const RowMax& m) { maxima_[static_cast<size_t>(i)] = m; });
        });
        for (int32_t i = first; i < last; ++i) merge(i, maxima_[static_cast<size_t>(i)]);
    }

  private:
    std::unique_ptr<StepTeam> team_;
    std::vector<RowMax> maxima_;
};

} // namespace detail
} // namespace Rozurad2
