// Singular value decomposition A = U * S * V: Householder bidiagonalisation followed by
// implicitly shifted QR sweeps on the bidiagonal, every quantity an 80-bit extended value.
//
// Indices of s, e and work run from 1; "column j" of U or V below is column j of the
// decomposition, counted from 1. The phases:
//   - Bidiagonalise: alternate column and row reflections reduce A to the upper bidiagonal
//     (s on the diagonal, e above it). Column reflection vectors are kept as rows of Ut (Ut[j-1]
//     is column j of U while U is built), row reflection vectors as rows of Vt, which is the
//     caller's V (row j of the returned V is column j of the working V). Large reflections
//     share their columns or rows among threads.
//   - BuildU, BuildV: the reflections are accumulated backwards into U and V, a block of
//     columns at a time. The two sides touch disjoint data and run on two threads when the
//     operand is large enough.
//   - Iterate: the QR iteration on s and e alone. It never reads U or V: every rotation,
//     sign change and exchange it would apply to their columns is recorded in a log, and the
//     logs are replayed afterwards (or whenever they fill their memory budget) row by row,
//     where a chain of rotations keeps its shared element in a register and costs one load and
//     one store per rotation and row. Each element still sees the same operations in the same
//     order, so the bits are those of applying each rotation to whole columns at once.
// A row or column that takes many updates in a row is kept meanwhile in split form, two
// doubles per 80-bit value (SplitRow), wherever that form is exact: an 80-bit store costs
// this processor several times what the two double stores do.
// The values-only path (SingularValues) runs the same bidiagonalisation and iteration without
// keeping reflection vectors or recording rotations, so S and the convergence result are the
// same bits as the full decomposition's.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Rozurad2 {

// The 80-bit value nearest to 10^-15: exponent field 3FCD, significand 901D7CF73AB0ACD9.
const long double SvdTolerance = 1.0E-15L;

namespace {

using Ext = long double;

// From this order min(n, p) on, the reflections' columns and rows are shared among threads,
// and U and V are built and replayed on two.
constexpr int kThreadedSvdOrder = 64;
// Each of the two rotation logs holds at most this many rotations (32 bytes each, 4 MB per
// log, 8 MB together) before both are replayed and emptied.
constexpr size_t kSideBudget = (size_t{4} << 20) / (2 * sizeof(Ext));

// ---- Lengths ----------------------------------------------------------------------------------

// Below this a sum of squares may have lost bits to underflow.
const Ext kSquaresFloor = std::ldexp(1.0L, -16300);

// Where the larger of two values lies between these, the sum of their squares is plainly safe.
const Ext kPlainRotationLow = std::ldexp(1.0L, -8100);
const Ext kPlainRotationHigh = std::ldexp(1.0L, 8100);

// sqrt(x(0)^2 + ... + x(count-1)^2), summed in increasing order.
// When the plain sum underflows or overflows (entries below about 1e-2450 or above 1e2450) the
// values are scaled by a power of two first, which the plain sum never needs in the normal
// range, so results there are the plain sum's bits.
// An overflow of the discarded plain sum is not reported: its flag is restored.
template <class Get> Ext Length(int count, Get x) {
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_OVERFLOW | FE_UNDERFLOW);
    Ext sum = 0;
    for (int i = 0; i < count; ++i) {
        const Ext v = x(i);
        sum = sum + v * v;
    }
    if (sum >= kSquaresFloor && sum <= LDBL_MAX) return std::sqrt(sum);
    if (std::isnan(sum)) return std::sqrt(sum);
    Ext big = 0;
    for (int i = 0; i < count; ++i) big = std::max(big, std::fabs(x(i)));
    if (big == 0 || std::isinf(big)) return std::sqrt(sum);
    std::fesetexceptflag(&flags, FE_OVERFLOW | FE_UNDERFLOW);
    const int shift = std::ilogb(big);
    Ext scaled = 0;
    for (int i = 0; i < count; ++i) {
        const Ext v = std::scalbn(x(i), -shift);
        scaled = scaled + v * v;
    }
    return std::scalbn(std::sqrt(scaled), shift);
}

// The plane rotation that takes (a, b) to (r, 0): r = sqrt(a^2 + b^2) with the sign of a when
// |a| > |b|, else of b; cs = a / r, sn = b / r; (1, 0, 0) for a = b = 0.
inline void PlaneRotation(Ext a, Ext b, Ext& cs, Ext& sn, Ext& r) {
    const Ext absA = std::fabs(a);
    const Ext absB = std::fabs(b);
    if (absA + absB == 0) {
        cs = 1;
        sn = 0;
        r = 0;
        return;
    }
    const Ext big = std::max(absA, absB);
    if (big >= kPlainRotationLow && big <= kPlainRotationHigh) {
        r = std::sqrt(a * a + b * b); // cannot underflow or overflow
    } else {
        const Ext ab[2] = {a, b};
        r = Length(2, [&](int i) { return ab[i]; });
    }
    const Ext roe = absA > absB ? a : b;
    if (roe < 0) r = -r;
    cs = a / r;
    sn = b / r;
}

// In-place transposition of the leading n x n block.
void TransposeSquare(RCOMat& M, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) std::swap(M[i][j], M[j][i]);
}

// Whether the work on an operand of this shape is worth a second thread.
bool Threaded(int n, int p) {
    return std::min(n, p) >= kThreadedSvdOrder && ThreadCount() > 1;
}

// ---- Rotation log -----------------------------------------------------------------------------

struct SplitRow;

// Rotations per block of the replay: in place, and through the split form.
constexpr size_t kBlockRotations = 4096;
constexpr size_t kSplitBlockRotations = kSideBudget;
// A block goes through the split form when it has at least this many rotations for each column
// it touches (splitting and writing back an element costs about two rotations of it).
constexpr size_t kSplitRotationsPerColumn = 2;

// The column operations the iteration applies to one side (U or V), in order, 0-based.
class RotationLog {
  public:
    // A chain: rotations of columns (first + t, first + t + 1), t = 0 .. count - 1.
    void Chain(int first) { Open(Kind::Chain, first, 1, 0); }
    // A fan: rotations of columns (first + t * step, partner), t = 0 .. count - 1.
    void Fan(int first, int step, int partner) { Open(Kind::Fan, first, step, partner); }
    // Adds the next rotation of the open chain or fan: x' = cs x + sn y, y' = -sn x + cs y.
    // A rotation that is exactly the identity is not applied (applying it could change a -0 or
    // a value beside an infinity): the chain or fan is closed before it and a new one opened
    // after it, so that the replay never has to test for it.
    void Rotation(Ext cs, Ext sn) {
        Segment& g = segments_.back();
        if (cs == 1 && sn == 0) {
            Open(g.kind, g.first + (g.count + 1) * g.step, g.step, g.partner);
            return;
        }
        cs_.push_back(cs);
        sn_.push_back(sn);
        ++g.count;
    }
    void Negate(int column) { segments_.push_back({Kind::Negate, column, 0, 0, 0, 0}); }
    void Swap(int column) { segments_.push_back({Kind::Swap, column, 0, 0, 0, 0}); }

    size_t Rotations() const { return cs_.size(); }
    void Reserve(size_t rotations) {
        cs_.reserve(rotations);
        sn_.reserve(rotations);
    }
    bool Empty() const { return segments_.empty(); }
    void Clear() {
        segments_.clear();
        cs_.clear();
        sn_.clear();
    }

    // Applies the log to rows [first, last) of M (its columns are the columns rotated).
    void Replay(RCOMat& M, int first, int last, const std::atomic<bool>* cancel) const;

  private:
    enum class Kind : uint8_t { Chain, Fan, Negate, Swap };
    struct Segment {
        Kind kind;
        int first, step, partner, count;
        size_t rotation; // index of the first rotation in cs_ and sn_
    };
    void Open(Kind kind, int first, int step, int partner) {
        segments_.push_back({kind, first, step, partner, 0, cs_.size()});
    }
    template <bool Two, class Row> void ReplayRows(Row a, Row b, size_t begin, size_t end) const;
    template <bool Two>
    void ReplaySplit(Ext* a, Ext* b, SplitRow ra, SplitRow rb, size_t begin, size_t end, int lo,
                     int hi) const;
    void Span(size_t begin, size_t end, int& lo, int& hi) const;
    bool Finite() const;

    std::vector<Segment> segments_;
    RCOVec cs_, sn_;
};

// A row as the replay reads and writes it: in place, or in split form (SplitRow).
struct PlainRow {
    Ext* e;
    Ext Get(int i) const { return e[i]; }
    void Put(int i, Ext v) const { e[i] = v; }
    void Swap(int i) const { std::swap(e[i], e[i + 1]); }
};

// A row in split form: each 80-bit value v kept as two doubles, hi = v rounded to double and
// lo = hi - v, so that v = hi - lo. Writing v this way takes two double stores where writing it
// whole takes one 80-bit store, which costs this processor about as much as seven
// multiply-adds; reading it takes a load and a subtraction. Both ways are exact while hi and
// lo are ordinary doubles: hi - v is a multiple of v's last bit and smaller than half a unit
// in hi's last place, so it is exact in extended precision and has at most 11 significant
// bits. It fails only below the double range, where rounding hi or lo raises the underflow
// flag, and for an infinite or too large v, which raises the invalid or overflow flag.
// (hi - v rather than v - hi keeps the sign of a zero: v = -0 gives hi = -0, lo = +0 and
// hi - lo = -0.)
struct SplitRow {
    double* hi;
    double* lo; // a separate array: adjacent, the two stores would be merged into one
    Ext Get(int i) const { return Ext(hi[i]) - lo[i]; }
    void Put(int i, Ext v) const {
        const double h = static_cast<double>(v);
        hi[i] = h;
        lo[i] = static_cast<double>(Ext(h) - v);
    }
    void Swap(int i) const {
        std::swap(hi[i], hi[i + 1]);
        std::swap(lo[i], lo[i + 1]);
    }
};

// Segments [begin, end) of the log applied to row a and, when Two, row b as well: two
// independent chains of arithmetic for the FPU to overlap, each element held in a register
// from its load to its store.
template <bool Two, class Row>
[[gnu::noinline]] void RotationLog::ReplayRows(Row a, Row b, size_t begin, size_t end) const {
    for (size_t k = begin; k < end; ++k) {
        const Segment& g = segments_[k];
        const Ext* cs = cs_.data() + g.rotation;
        const Ext* sn = sn_.data() + g.rotation;
        switch (g.kind) {
        case Kind::Chain: {
            // h is the element shared by this rotation and the next.
            Ext ha = a.Get(g.first);
            Ext hb = Two ? b.Get(g.first) : 0;
            for (int t = 0; t < g.count; ++t) {
                const int x = g.first + t;
                const Ext ya = a.Get(x + 1);
                const Ext yb = Two ? b.Get(x + 1) : 0;
                const Ext c = cs[t];
                const Ext s = sn[t];
                a.Put(x, c * ha + s * ya);
                ha = -s * ha + c * ya;
                if (Two) {
                    b.Put(x, c * hb + s * yb);
                    hb = -s * hb + c * yb;
                }
            }
            a.Put(g.first + g.count, ha);
            if (Two) b.Put(g.first + g.count, hb);
            break;
        }
        case Kind::Fan: {
            // h is the partner column's element.
            Ext ha = a.Get(g.partner);
            Ext hb = Two ? b.Get(g.partner) : 0;
            for (int t = 0; t < g.count; ++t) {
                const int x = g.first + t * g.step;
                const Ext c = cs[t];
                const Ext s = sn[t];
                const Ext xa = a.Get(x);
                a.Put(x, c * xa + s * ha);
                ha = -s * xa + c * ha;
                if (Two) {
                    const Ext xb = b.Get(x);
                    b.Put(x, c * xb + s * hb);
                    hb = -s * xb + c * hb;
                }
            }
            a.Put(g.partner, ha);
            if (Two) b.Put(g.partner, hb);
            break;
        }
        case Kind::Negate:
            a.Put(g.first, -a.Get(g.first));
            if (Two) b.Put(g.first, -b.Get(g.first));
            break;
        case Kind::Swap:
            a.Swap(g.first);
            if (Two) b.Swap(g.first);
            break;
        }
    }
}

// The columns lo .. hi that segments [begin, end) touch.
void RotationLog::Span(size_t begin, size_t end, int& lo, int& hi) const {
    lo = segments_[begin].first;
    hi = lo;
    for (size_t k = begin; k < end; ++k) {
        const Segment& g = segments_[k];
        int last = g.first;
        switch (g.kind) {
        case Kind::Chain:
            last = g.first + g.count;
            break;
        case Kind::Fan:
            last = std::max(g.first + (g.count > 0 ? g.count - 1 : 0) * g.step, g.partner);
            lo = std::min(lo, g.partner);
            break;
        case Kind::Negate:
            break;
        case Kind::Swap:
            last = g.first + 1;
            break;
        }
        lo = std::min(lo, g.first);
        hi = std::max(hi, last);
    }
}

// Whether every rotation of the log is finite: a NaN coefficient would carry its payload into
// the rows, and the split form keeps only the high bits of a NaN's payload.
bool RotationLog::Finite() const {
    for (size_t t = 0; t < cs_.size(); ++t)
        if (!std::isfinite(cs_[t]) || !std::isfinite(sn_[t])) return false;
    return true;
}

namespace {
bool FiniteRange(const Ext* row, int lo, int hi) {
    for (int i = lo; i <= hi; ++i)
        if (!std::isfinite(row[i])) return false;
    return true;
}

// A pass through split forms with its way back: split() works on the split copies only and
// commit() writes them back; when split() raised underflow, overflow, invalid or division by
// zero, a split value may have lost bits, so the copies are dropped and inPlace() does the same
// work on the 80-bit data, which split() left untouched. The exception flags end as they would
// after the pass that counted.
template <class Split, class Commit, class InPlace>
void SplitOrInPlace(Split split, Commit commit, InPlace inPlace) {
    constexpr int kTraps = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
    const int before = std::fetestexcept(kTraps);
    if (before != 0) std::feclearexcept(before);
    split();
    if (std::fetestexcept(kTraps) == 0) {
        commit();
    } else {
        std::feclearexcept(kTraps);
        inPlace();
    }
    if (before != 0) std::feraiseexcept(before);
}
} // namespace

// Segments [begin, end) on row a (and b when Two) through their split forms ra (and rb),
// indexed as the rows, over the columns lo .. hi that the block touches: each row is split once,
// takes every rotation of the block with two double stores per element, and is written back
// once. Where the split form might not be exact (a row holding a NaN or an infinity, or an
// underflow, overflow, invalid operation or division by zero raised on the way), the rows, still
// untouched, take the block in place instead, and the exception flags are those of that pass.
template <bool Two>
void RotationLog::ReplaySplit(Ext* a, Ext* b, SplitRow ra, SplitRow rb, size_t begin, size_t end,
                              int lo, int hi) const {
    if (!FiniteRange(a, lo, hi) || (Two && !FiniteRange(b, lo, hi))) {
        ReplayRows<Two>(PlainRow{a}, PlainRow{b}, begin, end);
        return;
    }
    SplitOrInPlace(
        [&] {
            for (int i = lo; i <= hi; ++i) {
                ra.Put(i, a[i]);
                if (Two) rb.Put(i, b[i]);
            }
            ReplayRows<Two>(ra, rb, begin, end);
        },
        [&] {
            for (int i = lo; i <= hi; ++i) {
                a[i] = ra.Get(i);
                if (Two) b[i] = rb.Get(i);
            }
        },
        [&] { ReplayRows<Two>(PlainRow{a}, PlainRow{b}, begin, end); });
}

// The log is replayed in blocks of segments, every row passing through a block before the next
// block starts. In place, a block is small enough for its rotations to stay in the cache. When
// every rotation is finite, the rows go through their split form (ReplaySplit) and a block is
// as long as the log can be, so that each element is split and written back once per replay.
void RotationLog::Replay(RCOMat& M, int first, int last, const std::atomic<bool>* cancel) const {
    const bool finite = Finite();
    const size_t blockRotations = finite ? kSplitBlockRotations : kBlockRotations;
    std::vector<double> scratch;
    for (size_t begin = 0, end; begin < segments_.size(); begin = end) {
        end = begin + 1;
        while (end < segments_.size() &&
               segments_[end].rotation - segments_[begin].rotation < blockRotations)
            ++end;
        const size_t rotations = (end < segments_.size() ? segments_[end].rotation : cs_.size()) -
                                 segments_[begin].rotation;
        int lo = 0, hi = 0;
        Span(begin, end, lo, hi);
        const size_t width = static_cast<size_t>(hi) + 1;
        const bool split =
            finite && rotations >= kSplitRotationsPerColumn * static_cast<size_t>(hi - lo + 1);
        if (split && scratch.size() < 4 * width) scratch.resize(4 * width);
        for (int i = first; i < last; i += 2) {
            if (CancelRequested(cancel)) return;
            Ext* a = M[static_cast<size_t>(i)].data();
            Ext* b = i + 1 < last ? M[static_cast<size_t>(i) + 1].data() : nullptr;
            if (split) {
                double* w = scratch.data();
                const SplitRow ra{w, w + width}, rb{w + 2 * width, w + 3 * width};
                if (b != nullptr)
                    ReplaySplit<true>(a, b, ra, rb, begin, end, lo, hi);
                else
                    ReplaySplit<false>(a, nullptr, ra, rb, begin, end, lo, hi);
            } else if (b != nullptr) {
                ReplayRows<true>(PlainRow{a}, PlainRow{b}, begin, end);
            } else {
                ReplayRows<false>(PlainRow{a}, PlainRow{nullptr}, begin, end);
            }
        }
    }
}

// The two logs and the matrices they apply to: U (n x n) and the working V (p x p), both in
// their natural layout (row i holds element i of every column).
struct VectorUpdates {
    RCOMat& U;
    RCOMat& V;
    int n, p;
    bool threaded;
    RotationLog u, v;

    bool Full() const { return u.Rotations() >= kSideBudget || v.Rotations() >= kSideBudget; }

    // Room for the rotations of an iteration of order m (about 2 m^2 per side for random
    // operands), never more than a side's share of the budget, so that the logs' capacity
    // stays within it.
    void Reserve(int m) {
        const size_t guess = 2 * static_cast<size_t>(m) * static_cast<size_t>(m) + 64;
        const size_t room = guess >= kSideBudget / 2 ? kSideBudget : guess;
        u.Reserve(room);
        v.Reserve(room);
    }

    // Replays both logs and empties them: the U rows and the V rows are split over the threads.
    void Flush() {
        if (u.Empty() && v.Empty()) return;
        const std::atomic<bool>* cancel = CurrentCancelFlag();
        const int parts = threaded ? std::min(ThreadCount(), 4) : 1;
        RunParts(parts, [&](int part) {
            u.Replay(U, n * part / parts, n * (part + 1) / parts, cancel);
            v.Replay(V, p * part / parts, p * (part + 1) / parts, cancel);
        });
        PollCancel();
        u.Clear();
        v.Clear();
    }
};

// ---- Bidiagonalisation ------------------------------------------------------------------------

// Runs body(lo, hi) over [first, last]: at once, or, with a team and at least
// kSharedReflectionElements elements of work (count * length), cut into chunks the team's
// threads claim. The chunks touch disjoint columns or rows, so the bits do not depend on it.
constexpr int64_t kSharedReflectionElements = int64_t{80} * 80;
template <class Body>
void ForChunks(StepTeam* team, int first, int last, int64_t length, Body body) {
    const int count = last - first + 1;
    if (count <= 0) return;
    if (team == nullptr || static_cast<int64_t>(count) * length < kSharedReflectionElements) {
        body(first, last);
        return;
    }
    const int size = std::max(8, count / (4 * team->Parts()));
    team->Run((count + size - 1) / size, [&](int chunk) {
        const int lo = first + chunk * size;
        body(lo, std::min(last, lo + size - 1));
    });
}

// Columns j .. j+W-1 held side by side: the column reflection's multipliers work(j) = -(A(l, l)
// A(l, j) + ... + A(n, l) A(n, j)) / pivot, each sum running down the rows in increasing order.
// The W partial sums stay in registers from the first row to the last: stored to memory after
// every row, each would cost an 80-bit store per element.
constexpr int kDotColumns = 4;
template <int W> void ColumnSums(const RCOMat& A, int n, int l, int j, Ext pivot, RCOVec& work) {
    Ext sum[W];
    for (int w = 0; w < W; ++w) sum[w] = 0;
    for (int i = l; i <= n; ++i) {
        const Ext* row = A[i - 1].data();
        const Ext ail = row[l - 1];
        for (int w = 0; w < W; ++w) sum[w] = sum[w] + ail * row[j - 1 + w];
    }
    for (int w = 0; w < W; ++w) work[j + w] = -sum[w] / pivot;
}

// Column reflection l: s(l) and the Householder vector in column l of A (rows l .. n); then,
// when it is applied (to columns l+1 .. p), the multipliers t(j) in work(j) (ColumnSums, with
// the pivot A(l, l)). Returns whether it is applied.
bool PrepareColumn(RCOMat& A, int n, int p, int l, RCOVec& s, RCOVec& work, StepTeam* team) {
    Ext sl = Length(n - l + 1, [&](int i) { return A[l - 1 + i][l - 1]; });
    if (sl != 0) {
        if (A[l - 1][l - 1] < 0) sl = -sl;
        for (int i = l; i <= n; ++i) A[i - 1][l - 1] = A[i - 1][l - 1] / sl;
        A[l - 1][l - 1] = A[l - 1][l - 1] + 1;
    }
    s[l] = -sl;
    if (s[l] == 0 || l + 1 > p) return false;
    const Ext pivot = A[l - 1][l - 1];
    ForChunks(team, l + 1, p, n - l + 1, [&](int lo, int hi) {
        int j = lo;
        for (; j + kDotColumns - 1 <= hi; j += kDotColumns)
            ColumnSums<kDotColumns>(A, n, l, j, pivot, work);
        for (; j <= hi; ++j) ColumnSums<1>(A, n, l, j, pivot, work);
    });
    return true;
}

// Row reflection l: e(l) and the Householder vector in e(l+1 .. p) (which holds row l of A
// beyond the diagonal). Returns whether it is applied (to rows l+1 .. n).
bool PrepareRow(int n, int p, int l, RCOVec& e) {
    const int lp1 = l + 1;
    Ext el = Length(p - l, [&](int j) { return e[lp1 + j]; });
    if (el != 0) {
        if (e[lp1] < 0) el = -el;
        for (int j = lp1; j <= p; ++j) e[j] = e[j] / el;
        e[lp1] = e[lp1] + 1;
    }
    el = -el;
    e[l] = el;
    return lp1 <= n && el != 0;
}

// Rows i .. i+W-1 of A, columns l+1 .. p, side by side: column reflection l (row(j) + t(j) *
// A(i, l)), then row reflection l (each row's product w with the vector e formed from the row
// as the column reflection left it, then row(j) - w * e(j) / e(l+1)). The column reflection's
// value of each element is formed in a register twice, once for w and once for the update, and
// the element is stored once: the same operations in the same order as storing it between the
// two reflections. Rows side by side share the loads of t(j) and e(j).
template <int W> void BothReflections(RCOMat& A, int p, int l, int i, const Ext* t, const Ext* v) {
    const int lp1 = l + 1;
    const Ext pivot = v[lp1];
    Ext* r[W];
    Ext ail[W], w[W];
    for (int k = 0; k < W; ++k) {
        r[k] = A[i - 1 + k].data();
        ail[k] = r[k][l - 1];
        w[k] = 0;
    }
    for (int j = lp1; j <= p; ++j) {
        const Ext tj = t[j], vj = v[j];
        for (int k = 0; k < W; ++k) w[k] = w[k] + vj * (r[k][j - 1] + tj * ail[k]);
    }
    for (int j = lp1; j <= p; ++j) {
        const Ext tj = t[j], vj = v[j];
        for (int k = 0; k < W; ++k) r[k][j - 1] = (r[k][j - 1] + tj * ail[k]) - w[k] * vj / pivot;
    }
}

// Rows side by side in BothReflections: two take about 8 % less time than one at n = 200 and
// 400; three would not fit their values in the eight x87 registers.
constexpr int kUpdateRowsSide = 2;

// Rows first .. last of A, columns l+1 .. p: column reflection l when column is set, then row
// reflection l when row is set (BothReflections with both).
void UpdateRows(RCOMat& A, int p, int l, int first, int last, const RCOVec& work, const RCOVec& e,
                bool column, bool row) {
    const int lp1 = l + 1;
    const Ext* t = work.data();
    const Ext* v = e.data();
    if (column && row) {
        int i = first;
        for (; i + kUpdateRowsSide - 1 <= last; i += kUpdateRowsSide)
            BothReflections<kUpdateRowsSide>(A, p, l, i, t, v);
        for (; i <= last; ++i) BothReflections<1>(A, p, l, i, t, v);
        return;
    }
    for (int i = first; i <= last; ++i) {
        Ext* r = A[i - 1].data();
        if (column) {
            const Ext ail = r[l - 1];
            for (int j = lp1; j <= p; ++j) r[j - 1] = r[j - 1] + t[j] * ail;
        } else if (row) {
            const Ext pivot = v[lp1];
            Ext w = 0;
            for (int j = lp1; j <= p; ++j) w = w + v[j] * r[j - 1];
            for (int j = lp1; j <= p; ++j) r[j - 1] = r[j - 1] - w * v[j] / pivot;
        }
    }
}

// Reduces A (n x p) to the upper bidiagonal s(1..), e(2..) by alternate column and row
// reflections. With vectors, the column reflection vectors go into rows of Ut, the row ones
// into rows of Vt. Step l updates row l by its column reflection, which gives the row
// reflection's vector, and then applies both reflections to each of the rows below in one
// pass.
void Bidiagonalise(RCOMat& A, int n, int p, int nct, int nrt, RCOVec& s, RCOVec& e, RCOVec& work,
                   RCOMat* Ut, RCOMat* Vt) {
    const int lu = std::max(nct, nrt);
    std::unique_ptr<StepTeam> team;
    if (Threaded(n, p)) team = std::make_unique<StepTeam>(ThreadCount());
    for (int l = 1; l <= lu; ++l) {
        PollCancel();
        const bool column = l <= nct && PrepareColumn(A, n, p, l, s, work, team.get());
        if (column) UpdateRows(A, p, l, l, l, work, e, true, false);
        for (int j = l + 1; j <= p; ++j) e[j] = A[l - 1][j - 1];
        if (Ut != nullptr && l <= nct) {
            Ext* ul = (*Ut)[l - 1].data();
            for (int i = l; i <= n; ++i) ul[i - 1] = A[i - 1][l - 1];
        }
        bool row = false;
        if (l <= nrt) {
            row = PrepareRow(n, p, l, e);
            if (Vt != nullptr) {
                Ext* vl = (*Vt)[l - 1].data();
                for (int i = l + 1; i <= p; ++i) vl[i - 1] = e[i];
            }
        }
        if (column || row)
            ForChunks(team.get(), l + 1, n, p - l,
                      [&](int lo, int hi) { UpdateRows(A, p, l, lo, hi, work, e, column, row); });
    }
}

// ---- Building U and V -------------------------------------------------------------------------

// The reflections are accumulated backwards, each applied to the columns after its own (rows
// of the transposed matrix here). Reflection h, whose elements run from `from` to len-1 with
// the pivot h(from), takes column x to x(i) + t h(i) for i = from .. len-1, where t = -sum and
// sum = h(from) x(from) / h(from) + ... + h(len-1) x(len-1) / h(from), in increasing order.
//
// A column's updates depend on nothing but the column and the reflection vectors, so the
// columns are built a block at a time, each block taking every reflection that reaches it,
// the highest first, before the next block starts. A reflection vector is read from its row,
// which keeps it until its own column's turn comes; the block then writes its columns.
//
// The next reflection's sum of a column reads the same elements right after the update, and
// reflection l - 1 starts one element above reflection l and reaches the same last one: so the
// update of a column forms the next reflection's sum with each new value taken from the
// register it was just computed in. The term for the first element, which reflection l does
// not change, comes first, and the others follow in increasing order, as in a separate pass.
// Two columns go side by side, sharing the loads of the two reflection vectors. While a block
// is built its columns are kept in split form (see SplitRow) where that is exact, so that an
// element costs two double stores per reflection instead of an 80-bit store. Every sum and
// every element keep their bits.

// Columns per block.
constexpr int kBuildBlock = 8;

// A reflection's sum for column x over elements from .. len-1, in increasing order.
template <class Row> Ext ReflectionSum(const Ext* h, Row x, int from, int len, Ext pivot) {
    Ext sum = 0;
    for (int i = from; i < len; ++i) sum = sum + h[i] * x.Get(i) / pivot;
    return sum;
}

// Columns x(0) .. x(W-1) take the reflection h with multipliers t(w) over elements from ..
// len-1; with g set, next(w) receives the sum of reflection g (pivot gp, elements from - 1 on)
// over the updated column.
template <int W, class Row>
void ReflectColumns(const Row* x, const Ext* t, const Ext* h, const Ext* g, Ext gp, int from,
                    int len, Ext* next) {
    if (g == nullptr) {
        for (int w = 0; w < W; ++w)
            for (int i = from; i < len; ++i) x[w].Put(i, x[w].Get(i) + t[w] * h[i]);
        return;
    }
    Ext sum[W];
    for (int w = 0; w < W; ++w) {
        sum[w] = 0;
        sum[w] = sum[w] + g[from - 1] * x[w].Get(from - 1) / gp;
    }
    for (int i = from; i < len; ++i) {
        const Ext hi = h[i], gi = g[i];
        for (int w = 0; w < W; ++w) {
            const Ext v = x[w].Get(i) + t[w] * hi;
            x[w].Put(i, v);
            sum[w] = sum[w] + gi * v / gp;
        }
    }
    for (int w = 0; w < W; ++w) next[w] = sum[w];
}

template <class Row> void SetUnitRow(Row x, int len, int k) {
    for (int i = 0; i < len; ++i) x.Put(i, 0);
    x.Put(k - 1, 1);
}

// One side's accumulation: reflections top .. 1 on columns 1 .. count of X, whose rows are the
// columns. Reflection l is applied when l <= applied and scale(l) != 0; its vector is row l of X
// from element l - 1 + offset on. U (reflect): columns top+1 .. count start as unit vectors,
// and column l becomes, once reflection l is done, -h with 1 added at its pivot and zeros
// above, or e_l when the reflection was not applied. V: column l becomes e_l.
struct Backward {
    RCOMat& X;
    int len, count, top, offset, applied;
    const RCOVec& scale;
    bool reflect;

    bool Applied(int l) const { return l >= 1 && l <= applied && scale[l] != 0; }
    int From(int l) const { return l - 1 + offset; }
    bool StartsAsUnit(int j) const { return reflect && j > top; }
    // Elements 0 .. len-1 of column j that hold anything before its first write: its own
    // reflection vector (U), nothing else.
    bool Loaded(int j) const { return reflect && j <= top; }

    template <class Row> void Finish(int l, Row x) const {
        if (!reflect || !Applied(l)) {
            SetUnitRow(x, len, l);
            return;
        }
        for (int i = l; i <= len; ++i) x.Put(i - 1, -x.Get(i - 1));
        x.Put(l - 1, x.Get(l - 1) + 1);
        for (int i = 1; i <= l - 1; ++i) x.Put(i - 1, 0);
    }

    // Whether every applied reflection's vector is finite (a NaN's payload would not survive the
    // split form).
    bool Finite() const {
        for (int l = 1; l <= top; ++l)
            if (Applied(l) && !FiniteRange(X[static_cast<size_t>(l) - 1].data(), From(l), len - 1))
                return false;
        return true;
    }

    // Columns j0 .. j1 (x[j - j0] is column j) take every reflection that reaches them, and
    // finish. sums and known are indexed by the column.
    template <class Row>
    void Block(const Row* x, int j0, int j1, Ext* sums, unsigned char* known) const {
        for (int j = j0; j <= j1; ++j) {
            known[j] = false;
            if (StartsAsUnit(j)) SetUnitRow(x[j - j0], len, j);
        }
        for (int l = std::min(j1, top); l >= 1; --l) {
            const int first = std::max(j0, l + 1);
            if (Applied(l) && first <= j1) {
                const Ext* h = X[static_cast<size_t>(l) - 1].data();
                const int from = From(l);
                const Ext pivot = h[from];
                const bool fuse = Applied(l - 1);
                const Ext* g = fuse ? X[static_cast<size_t>(l) - 2].data() : nullptr;
                const Ext gp = fuse ? g[from - 1] : 0;
                auto multiplier = [&](int j) {
                    return -(known[j] ? sums[j] : ReflectionSum(h, x[j - j0], from, len, pivot));
                };
                int j = first;
                for (; j + 1 <= j1; j += 2) {
                    const Ext t[2] = {multiplier(j), multiplier(j + 1)};
                    ReflectColumns<2>(&x[j - j0], t, h, g, gp, from, len, &sums[j]);
                }
                for (; j <= j1; ++j) {
                    const Ext t[1] = {multiplier(j)};
                    ReflectColumns<1>(&x[j - j0], t, h, g, gp, from, len, &sums[j]);
                }
                for (j = first; j <= j1; ++j) known[j] = fuse;
            } else {
                for (int j = first; j <= j1; ++j) known[j] = false;
            }
            if (l >= j0) Finish(l, x[l - j0]);
        }
    }

    void Run(const std::atomic<bool>* cancel) const {
        const bool finite = Finite();
        RCOVec sums(static_cast<size_t>(count) + 1);
        std::vector<unsigned char> knownStore(static_cast<size_t>(count) + 1);
        unsigned char* known = knownStore.data();
        const size_t width = static_cast<size_t>(len);
        std::vector<double> scratch(finite ? size_t{2} * kBuildBlock * width : 0);
        for (int j1 = count; j1 >= 1; j1 -= kBuildBlock) {
            if (CancelRequested(cancel)) return;
            const int j0 = std::max(1, j1 - kBuildBlock + 1);
            PlainRow plain[kBuildBlock];
            for (int j = j0; j <= j1; ++j)
                plain[j - j0] = PlainRow{X[static_cast<size_t>(j) - 1].data()};
            // A column takes about min(j - 1, top) reflections; splitting and writing back an
            // element costs about two of them.
            if (!finite || std::min(j0 - 1, top) < 2) {
                Block(plain, j0, j1, sums.data(), known);
                continue;
            }
            SplitRow split[kBuildBlock];
            for (int j = j0; j <= j1; ++j) {
                double* w = scratch.data() + 2 * static_cast<size_t>(j - j0) * width;
                split[j - j0] = SplitRow{w, w + width};
            }
            SplitOrInPlace(
                [&] {
                    for (int j = j0; j <= j1; ++j)
                        if (Loaded(j))
                            for (int i = From(j); i < len; ++i)
                                split[j - j0].Put(i, plain[j - j0].Get(i));
                    Block(split, j0, j1, sums.data(), known);
                },
                [&] {
                    for (int j = j0; j <= j1; ++j)
                        for (int i = 0; i < len; ++i) plain[j - j0].Put(i, split[j - j0].Get(i));
                },
                [&] { Block(plain, j0, j1, sums.data(), known); });
        }
    }
};

// Accumulates the column reflections backwards into columns 1 .. ncu of U (rows of Ut);
// columns nct+1 .. ncu start as unit vectors.
void BuildU(RCOMat& Ut, int n, int nct, int ncu, const RCOVec& s, const std::atomic<bool>* cancel) {
    Backward{Ut, n, ncu, nct, 0, nct, s, true}.Run(cancel);
}

// Accumulates the row reflections backwards into all p columns of V (rows of Vt).
void BuildV(RCOMat& Vt, int p, int nrt, const RCOVec& e, const std::atomic<bool>* cancel) {
    Backward{Vt, p, p, p, 1, nrt, e, false}.Run(cancel);
}

// ---- QR iteration on the bidiagonal -----------------------------------------------------------

struct Bidiagonal {
    RCOVec& s;
    RCOVec& e;
    int n, p;
    VectorUpdates* vectors; // null on the values-only path
};

// Deflation search: the largest l < m with e(l) negligible (set to 0) or zero; 0 if none.
int NegligibleSuperdiagonal(Bidiagonal& b, int m, Ext tol) {
    RCOVec& s = b.s;
    RCOVec& e = b.e;
    int l = m - 1;
    while (l != 0 && e[l] != 0) {
        if (std::fabs(e[l]) <= tol * (std::fabs(s[l]) + std::fabs(s[l + 1]))) {
            e[l] = 0;
            break;
        }
        --l;
    }
    return l;
}

// s(m) has converged: make it non-negative and move it down into order among s(m+1 .. pp).
void SettleConverged(Bidiagonal& b, int m, int pp) {
    RCOVec& s = b.s;
    int l = m;
    if (s[l] < 0) {
        s[l] = -s[l];
        if (b.vectors) b.vectors->v.Negate(l - 1);
    }
    while (l != pp && s[l + 1] > s[l]) {
        std::swap(s[l], s[l + 1]);
        if (b.vectors && l < b.p) b.vectors->v.Swap(l - 1);
        if (b.vectors && l < b.n) b.vectors->u.Swap(l - 1);
        ++l;
    }
}

// The largest ls in (l, m] with s(ls) negligible (set to 0) or zero; l if none.
int NegligibleDiagonal(Bidiagonal& b, int l, int m, Ext tol) {
    RCOVec& s = b.s;
    RCOVec& e = b.e;
    int ls = m;
    while (l < ls && s[ls] != 0) {
        const Ext test =
            (ls != m ? std::fabs(e[ls]) : Ext(0)) + (ls != l + 1 ? std::fabs(e[ls - 1]) : Ext(0));
        if (std::fabs(s[ls]) <= tol * test) {
            s[ls] = 0;
            break;
        }
        --ls;
    }
    return ls;
}

// s(m) is zero: chase e(m-1) up the columns l .. m-1 of V.
void DeflateZeroLast(Bidiagonal& b, int l, int m) {
    RCOVec& s = b.s;
    RCOVec& e = b.e;
    if (b.vectors) b.vectors->v.Fan(m - 2, -1, m - 1);
    Ext f = e[m - 1];
    e[m - 1] = 0;
    Ext cs, sn, r;
    for (int k = m - 1; k >= l; --k) {
        PlaneRotation(s[k], f, cs, sn, r);
        s[k] = r;
        if (k != l) {
            f = -sn * e[k - 1];
            e[k - 1] = cs * e[k - 1];
        }
        if (b.vectors) b.vectors->v.Rotation(cs, sn);
    }
}

// s(ls) is zero: chase e(ls) along the rows ls+1 .. m into column ls of U.
void SplitAtZero(Bidiagonal& b, int ls, int m) {
    RCOVec& s = b.s;
    RCOVec& e = b.e;
    const int l = ls + 1;
    if (b.vectors) b.vectors->u.Fan(l - 1, 1, ls - 1);
    Ext f = e[ls];
    e[ls] = 0;
    Ext cs, sn, r;
    for (int k = l; k <= m; ++k) {
        PlaneRotation(s[k], f, cs, sn, r);
        s[k] = r;
        f = -sn * e[k];
        e[k] = cs * e[k];
        if (b.vectors) b.vectors->u.Rotation(cs, sn);
    }
}

// The shift from the trailing 2 x 2 of the block l .. m, computed on values scaled by its
// largest element; returns the first column of the shifted product in f and g.
void Shift(const Bidiagonal& b, int l, int m, Ext& f, Ext& g) {
    const RCOVec& s = b.s;
    const RCOVec& e = b.e;
    const Ext scale = std::max({std::fabs(s[m]), std::fabs(s[m - 1]), std::fabs(e[m - 1]),
                                std::fabs(s[l]), std::fabs(e[l])});
    const Ext sm = s[m] / scale;
    const Ext smm1 = s[m - 1] / scale;
    const Ext emm1 = e[m - 1] / scale;
    const Ext sl = s[l] / scale;
    const Ext el = e[l] / scale;
    const Ext bb = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2;
    const Ext smEmm1 = sm * emm1;
    const Ext q = smEmm1 * smEmm1;
    Ext shift = 0;
    if (bb != 0 || q != 0) {
        shift = std::sqrt(bb * bb + q);
        if (bb < 0) shift = -shift;
        shift = q / (bb + shift);
    }
    f = (sl + sm) * (sl - sm) - shift;
    g = sl * el;
}

// One implicitly shifted QR sweep over the block l .. m: the bulge chased down by rotations
// alternately from the right (columns k, k+1 of V) and the left (columns k, k+1 of U).
void ChaseBulge(Bidiagonal& b, int l, int m) {
    RCOVec& s = b.s;
    RCOVec& e = b.e;
    Ext f, g;
    Shift(b, l, m, f, g);
    if (b.vectors) {
        b.vectors->v.Chain(l - 1);
        if (l < b.n) b.vectors->u.Chain(l - 1);
    }
    Ext cs, sn, r;
    for (int k = l; k <= m - 1; ++k) {
        PlaneRotation(f, g, cs, sn, r);
        if (k != l) e[k - 1] = r;
        f = cs * s[k] + sn * e[k];
        e[k] = cs * e[k] - sn * s[k];
        g = sn * s[k + 1];
        s[k + 1] = cs * s[k + 1];
        if (b.vectors) b.vectors->v.Rotation(cs, sn);

        PlaneRotation(f, g, cs, sn, r);
        s[k] = r;
        f = cs * e[k] + sn * s[k + 1];
        s[k + 1] = -sn * e[k] + cs * s[k + 1];
        g = sn * e[k + 1];
        e[k + 1] = cs * e[k + 1];
        if (b.vectors && k < b.n) b.vectors->u.Rotation(cs, sn);
    }
    e[m - 1] = f;
}

// Drives the bidiagonal of order m to diagonal form; false when kSvdMaxSweepsPerValue sweeps
// passed without a singular value converging (s and e then hold the current bidiagonal).
bool Iterate(Bidiagonal& b, int m, Ext tol) {
    const int pp = m;
    int counter = kSvdMaxSweepsPerValue;
    for (;;) {
        PollCancel();
        if (m == 0) return true;
        if (counter == 0) return false;
        if (b.vectors && b.vectors->Full()) b.vectors->Flush();
        int l = NegligibleSuperdiagonal(b, m, tol);
        if (l == m - 1) {
            SettleConverged(b, m, pp);
            counter = kSvdMaxSweepsPerValue;
            --m;
            continue;
        }
        const int ls = NegligibleDiagonal(b, l, m, tol);
        if (ls == m) {
            DeflateZeroLast(b, l + 1, m);
        } else if (ls != l) {
            SplitAtZero(b, ls, m);
        } else {
            ChaseBulge(b, l + 1, m);
            --counter;
        }
    }
}

// The bidiagonal of A: nct column and nrt row reflections leave the upper bidiagonal of order m
// in s(1 .. m) and e(1 .. m), its last elements taken from what the reflections leave in A.
struct Reduction {
    int nct, nrt, m;
    RCOVec s, e;
};

Reduction Reduce(RCOMat& A, int n, int p, RCOMat* Ut, RCOMat* Vt) {
    const size_t length = static_cast<size_t>(std::max(n, p)) + 1;
    Reduction r{std::min(n - 1, p), std::max(0, std::min(p - 2, n)), std::min(p, n + 1),
                RCOVec(length, 0.0L), RCOVec(length, 0.0L)};
    RCOVec work(length, 0.0L);
    Bidiagonalise(A, n, p, r.nct, r.nrt, r.s, r.e, work, Ut, Vt);
    const int m = r.m;
    if (r.nct < p) r.s[r.nct + 1] = A[r.nct][r.nct];
    if (n < m) r.s[m] = 0;
    if (r.nrt + 1 < m) r.e[r.nrt + 1] = A[r.nrt][m - 1];
    r.e[m] = 0;
    return r;
}

// A is cleared and receives the (possibly not yet diagonal) bidiagonal.
void StoreBidiagonal(RCOMat& A, int n, int p, const RCOVec& s, const RCOVec& e) {
    for (int i = 0; i < n; ++i) std::fill(A[i].begin(), A[i].begin() + p, 0.0L);
    const int mn = std::min(n, p);
    for (int d = 1; d <= mn - 1; ++d) {
        A[d - 1][d - 1] = s[d];
        A[d - 1][d] = e[d];
    }
    A[mn - 1][mn - 1] = s[mn];
    if (n < p) A[mn - 1][mn] = e[mn];
}

} // namespace

bool SingularValueDecompose(RCOMat& A, RCOMat& U, RCOMat& V, long double tol, int32_t rows,
                            int32_t cols) {
    // An empty operand: nothing to decompose, nothing written.
    if (rows <= 0 || cols <= 0) return true;
    const int n = rows;
    const int p = cols;

    // U is transposed while it is built, so that its columns are contiguous rows; columns
    // p+1 .. n-1, which are never written, go through both transpositions unchanged. The last
    // column of U is zero unless a reflection writes it.
    TransposeSquare(U, n);
    std::fill(U[n - 1].begin(), U[n - 1].begin() + n, 0.0L);
    Reduction r = Reduce(A, n, p, &U, &V);

    const std::atomic<bool>* cancel = CurrentCancelFlag();
    const bool threaded = Threaded(n, p);
    RunParts(threaded ? 2 : 1, [&](int part) {
        if (part == 0 || !threaded) BuildV(V, p, r.nrt, r.e, cancel);
        if (part == 1 || !threaded) BuildU(U, n, r.nct, std::min(n, p), r.s, cancel);
    });
    PollCancel();

    // The iteration's column operations are replayed on U and the working V in their
    // natural layouts.
    TransposeSquare(U, n);
    TransposeSquare(V, p);
    VectorUpdates updates{U, V, n, p, threaded, {}, {}};
    updates.Reserve(r.m);
    Bidiagonal b{r.s, r.e, n, p, &updates};
    const bool converged = Iterate(b, r.m, tol);
    updates.Flush();
    TransposeSquare(V, p);

    StoreBidiagonal(A, n, p, r.s, r.e);
    return converged;
}

bool SingularValues(RCOMat& A, long double tol, int32_t rows, int32_t cols) {
    if (rows <= 0 || cols <= 0) return true;
    Reduction r = Reduce(A, rows, cols, nullptr, nullptr);
    Bidiagonal b{r.s, r.e, rows, cols, nullptr};
    const bool converged = Iterate(b, r.m, tol);
    StoreBidiagonal(A, rows, cols, r.s, r.e);
    return converged;
}

} // namespace Rozurad2
