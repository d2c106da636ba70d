// Eigenvalues of a real square matrix: balancing, reduction to upper Hessenberg form and the
// Francis double-shift QR iteration.
//
// The matrix and every scalar are stored as 64-bit doubles, on 1-based storage whose row 0,
// column 0 and element 0 are never read or written. Each expression is evaluated in 80-bit
// extended precision and rounded once, when it is stored; St() marks those roundings.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace Rozurad2 {

namespace {

using Ext = long double;

// Stores an extended-precision result in a double variable or element.
inline double St(Ext v) {
    return static_cast<double>(v);
}

// |magnitude| carrying the sign of `sign`, with plus for sign >= 0 (including -0).
inline Ext WithSignOf(Ext magnitude, double sign) {
    return sign >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

} // namespace

void BalanceMatrix(matrx2& a, int32_t n) {
    // A row is rescaled only if this cuts its row-plus-column norm by at least 5 %
    // (kBalanceGain), which is what makes the sweeps terminate.
    bool scaled = true;
    while (scaled) {
        PollCancel();
        scaled = false;
        for (int32_t i = 1; i <= n; ++i) {
            double c = 0, r = 0;
            for (int32_t j = 1; j <= n; ++j) {
                if (j == i) continue;
                c = St(Ext(c) + std::fabs(a[j][i]));
                r = St(Ext(r) + std::fabs(a[i][j]));
            }
            if (c == 0 || r == 0) continue;
            // Find the power of 2, f, that brings column norm c * f and row norm r / f within
            // a factor of 2 of each other.
            double g = St(Ext(r) / 2);
            double f = 1;
            const double s = St(Ext(c) + r);
            // A norm that left the double range (an element did, or the sum overflowed) has
            // raised the overflow flag, which ends the command. No power of 2 balances it, and
            // the sweeps would never settle (inf / 4 stays inf), so balancing stops here.
            if (!std::isfinite(s)) return;
            while (c < g) {
                f = St(Ext(f) * 2);
                c = St(Ext(c) * 4);
            }
            g = St(Ext(r) * 2);
            while (c > g) {
                f = St(Ext(f) / 2);
                c = St(Ext(c) / 4);
            }
            if ((Ext(c) + r) / f < kBalanceGain * s) {
                scaled = true;
                const double h = St(1 / Ext(f));
                std::vector<double>& row = a[i];
                for (int32_t j = 1; j <= n; ++j) row[j] = St(Ext(row[j]) * h);
                for (int32_t j = 1; j <= n; ++j) a[j][i] = St(Ext(a[j][i]) * f);
            }
        }
    }
}

namespace {

// The rows of 1-based storage as plain pointers, so that column loops index one array.
std::vector<double*> RowPointers(matrx2& a, int32_t n) {
    std::vector<double*> rows(static_cast<size_t>(n) + 1);
    for (int32_t i = 1; i <= n; ++i) rows[i] = a[i].data();
    return rows;
}

} // namespace

namespace {

// Eliminations of one reduction step taken together: their column operations on column m are
// applied to most rows in one pass, one rounding per elimination but one store per row. This
// pays once a column walk no longer stays in the first-level cache; below kGroupFromOrder
// rows one elimination at a time is as fast or faster (measured at n = 200 and 300).
constexpr int32_t kEliminationGroup = 8;
constexpr int32_t kGroupFromOrder = 300;

// One elimination of step m: row i loses y times the pivot row m (columns m .. n), with the
// multiplier left in the eliminated position. y is the rounded multiplier.
void EliminateRow(double* row, const double* pivotRow, double y, int32_t m, int32_t n) {
    row[m - 1] = y;
    for (int32_t j = m; j <= n; ++j) row[j] = St(Ext(row[j]) - Ext(y) * pivotRow[j]);
}

// Rows that take a group's column operations side by side (AddGroupColumns).
constexpr int32_t kGroupSide = 8;

// Every column operation of a group (eliminations i[t], multipliers y[t], t < count) on column
// m of the rows rest[0 .. held-1], one store each. A row's operations form one chain of
// roundings in the group's order; the rows' chains go side by side so that they overlap.
inline void AddGroupColumns(double* const* rest, int32_t held, int32_t m, const int32_t* i,
                            const double* y, int32_t count) {
    double acc[kGroupSide];
    for (int32_t h = 0; h < held; ++h) acc[h] = rest[h][m];
    for (int32_t t = 0; t < count; ++t) {
        const Ext f = y[t];
        const int32_t c = i[t];
        for (int32_t h = 0; h < held; ++h) acc[h] = St(Ext(acc[h]) + f * rest[h][c]);
    }
    for (int32_t h = 0; h < held; ++h) rest[h][m] = acc[h];
}

// The inverse column operations of a group of eliminations i[0] < i[1] < ... (multipliers
// y[t]): column m gains y[t] times column i[t], in the group's order, one rounding each.
//
// Done one elimination at a time, each column operation would walk all n rows between two
// row eliminations. The only rows whose column m the row eliminations of the group read or
// change are the pivot row m (its a(m, m) is read by every later row elimination) and the rows
// i[1], i[2], ... (their own elimination reads and rewrites a(i, m), and the column operations
// before it read a(i, i[t]) before the elimination changes it). Those few rows take the column
// operations in step with the eliminations (EliminateGroup); for every other row the column
// operations of the group see the same elements whenever they run, so they run afterwards,
// all of a row's at once, in the group's order.
void EliminateGroup(double* const* rows, int32_t m, int32_t n, const int32_t* i, const double* y,
                    int32_t count) {
    const double* pivotRow = rows[m];
    if (count == 1) {
        // One elimination: its column operation walks every row, the pivot row included.
        EliminateRow(rows[i[0]], pivotRow, y[0], m, n);
        const Ext f = y[0];
        for (int32_t j = 1; j <= n; ++j) rows[j][m] = St(Ext(rows[j][m]) + f * rows[j][i[0]]);
        return;
    }
    for (int32_t t = 0; t < count; ++t) {
        EliminateRow(rows[i[t]], pivotRow, y[t], m, n);
        // Column operation t on the pivot row and on the rows eliminated later in the group.
        rows[m][m] = St(Ext(rows[m][m]) + Ext(y[t]) * rows[m][i[t]]);
        for (int32_t u = 1; u < count; ++u) {
            double* row = rows[i[u]];
            row[m] = St(Ext(row[m]) + Ext(y[t]) * row[i[t]]);
        }
    }
    // The rest of the rows: every column operation of the group, kGroupSide rows at a time.
    double* rest[kGroupSide];
    int32_t held = 0;
    int32_t next = 1; // the next row of i[1 ..] to pass over
    for (int32_t j = 1; j <= n; ++j) {
        if (j == m) continue;
        if (next < count && j == i[next]) {
            ++next;
            continue;
        }
        rest[held++] = rows[j];
        if (held == kGroupSide) {
            AddGroupColumns(rest, kGroupSide, m, i, y, count);
            held = 0;
        }
    }
    if (held > 0) AddGroupColumns(rest, held, m, i, y, count);
}

} // namespace

void ReduceToHessenberg(matrx2& a, int32_t n) {
    if (n < 3) return;
    const std::vector<double*> rows = RowPointers(a, n);
    int32_t group[kEliminationGroup];
    double multipliers[kEliminationGroup];
    const int32_t groupSize = n >= kGroupFromOrder ? kEliminationGroup : 1;
    for (int32_t m = 2; m < n; ++m) {
        PollCancel();
        // Largest element of column m - 1 on or below row m; the first one wins ties.
        double x = 0;
        int32_t i = m;
        for (int32_t j = m; j <= n; ++j) {
            if (std::fabs(rows[j][m - 1]) > std::fabs(x)) {
                x = rows[j][m - 1];
                i = j;
            }
        }
        if (i != m) {
            // Exchange rows i and m, then columns i and m, so the similarity is preserved.
            for (int32_t j = m - 1; j <= n; ++j) std::swap(rows[i][j], rows[m][j]);
            for (int32_t j = 1; j <= n; ++j) std::swap(rows[j][i], rows[j][m]);
        }
        if (x == 0) continue;
        // Each row below the pivot with a nonzero element in column m - 1 is eliminated (its
        // multiplier is y / x, rounded), then column m gains y times that row's column. A row's
        // multiplier depends on nothing the earlier eliminations change, so the eliminations
        // are gathered into groups.
        int32_t count = 0;
        for (i = m + 1; i <= n; ++i) {
            const double y = rows[i][m - 1];
            if (y == 0) continue;
            group[count] = i;
            multipliers[count] = St(Ext(y) / x);
            if (++count == groupSize || i == n) {
                // One group's column operations walk the whole matrix once: poll between them.
                PollCancel();
                EliminateGroup(rows.data(), m, n, group, multipliers, count);
                count = 0;
            }
        }
        if (count > 0) EliminateGroup(rows.data(), m, n, group, multipliers, count);
    }
}

namespace {

// The QR iteration works on the active block rows and columns l .. nn of the Hessenberg
// matrix; its scalars are doubles shared between the phases as the arithmetic passes them on.
struct QrStep {
    double* const* a; // row pointers, 1-based
    int32_t nn;       // the last row of the active block
    double anorm;     // the Hessenberg part's norm, the scale beside zero diagonals
    double t = 0;     // sum of the exceptional shifts, added back to every eigenvalue found
    double p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, z = 0;
};

// Deflation search: the lowest l such that a(l, l-1) is negligible against its diagonal
// neighbours; the test is done on the unrounded extended sum. 1 when none is.
int32_t SmallSubdiagonal(QrStep& st) {
    double* const* a = st.a;
    int32_t l;
    for (l = st.nn; l >= 2; --l) {
        st.s = St(Ext(std::fabs(a[l - 1][l - 1])) + std::fabs(a[l][l]));
        if (st.s == 0) st.s = st.anorm;
        if (Ext(st.s) + std::fabs(a[l][l - 1]) == st.s) break;
    }
    return l < 2 ? 1 : l;
}

// The trailing 2 x 2 block has split off: two real eigenvalues or a complex pair at nn-1, nn.
void SplitTwoByTwo(QrStep& st, std::vector<double>& wr, std::vector<double>& wi) {
    const int32_t nn = st.nn;
    st.p = St(0.5L * (Ext(st.y) - st.x));
    st.q = St(Ext(st.p) * st.p + st.w);
    st.z = St(std::sqrt(std::fabs(Ext(st.q))));
    st.x = St(Ext(st.x) + st.t);
    if (st.q >= 0) {
        st.z = St(Ext(st.p) + WithSignOf(st.z, st.p));
        wr[nn - 1] = St(Ext(st.x) + st.z);
        wr[nn] = wr[nn - 1];
        if (st.z != 0) wr[nn] = St(Ext(st.x) - Ext(st.w) / st.z);
        wi[nn - 1] = 0;
        wi[nn] = 0;
    } else {
        wr[nn - 1] = St(Ext(st.x) + st.p);
        wr[nn] = wr[nn - 1];
        wi[nn - 1] = St(-Ext(st.z));
        wi[nn] = st.z;
    }
}

// Exceptional shift, to break a cycle that the standard shifts cannot.
void ExceptionalShift(QrStep& st) {
    double* const* a = st.a;
    const int32_t nn = st.nn;
    st.t = St(Ext(st.t) + st.x);
    for (int32_t i = 1; i <= nn; ++i) a[i][i] = St(Ext(a[i][i]) - st.x);
    st.s = St(Ext(std::fabs(a[nn][nn - 1])) + std::fabs(a[nn - 1][nn - 2]));
    st.x = St(0.75L * st.s);
    st.y = st.x;
    st.w = St(-0.4375L * (Ext(st.s) * st.s));
}

// The shift: start the double-shift step at the lowest m above l where two consecutive small
// subdiagonal elements make the bulge negligible; p, q, r hold the first column of the
// shifted product there.
int32_t BulgeStart(QrStep& st, int32_t l) {
    double* const* a = st.a;
    int32_t m;
    for (m = st.nn - 2; m >= l; --m) {
        st.z = a[m][m];
        st.r = St(Ext(st.x) - st.z);
        st.s = St(Ext(st.y) - st.z);
        st.p = St((Ext(st.r) * st.s - st.w) / a[m + 1][m] + a[m][m + 1]);
        st.q = St(Ext(a[m + 1][m + 1]) - st.z - st.r - st.s);
        st.r = a[m + 2][m + 1];
        st.s = St(Ext(std::fabs(st.p)) + std::fabs(st.q) + std::fabs(st.r));
        st.p = St(Ext(st.p) / st.s);
        st.q = St(Ext(st.q) / st.s);
        st.r = St(Ext(st.r) / st.s);
        if (m == l) break;
        const double u = St(Ext(std::fabs(a[m][m - 1])) * (Ext(std::fabs(st.q)) + std::fabs(st.r)));
        const double v = St(Ext(std::fabs(st.p)) * (Ext(std::fabs(a[m - 1][m - 1])) +
                                                    std::fabs(st.z) + std::fabs(a[m + 1][m + 1])));
        if (Ext(u) + v == v) break;
    }
    return m;
}

// A reflector of the bulge chase: I - [1 q r]' [x y z], scaled as the chase computes it. The
// coefficients stay doubles: a product with one is then a load folded into the multiplication.
struct Reflector {
    double x, y, z, q, r;
    explicit Reflector(const QrStep& st) : x(st.x), y(st.y), z(st.z), q(st.q), r(st.r) {}
};

// Columns (from the left) or rows (from the right) that a reflector loop takes side by side.
// Each element's update is a chain of roundings (every double stored and read back), and two
// independent chains written next to each other overlap where one chain at a time leaves the
// processor waiting (about 10 % less time for the iteration at n = 200 and 400; three or four
// side by side were no faster at -O3 and slower at -O2).
constexpr int kReflectSide = 2;

// The reflector h from the left on W columns side by side, j .. j+W-1: rows r0, r1 (and r2
// when Three) of each column.
template <bool Three, int W>
inline void LeftColumns(double* r0, double* r1, double* r2, const Reflector& h, int32_t j) {
    double p[W];
    for (int w = 0; w < W; ++w) p[w] = St(Ext(r0[j + w]) + Ext(h.q) * r1[j + w]);
    if (Three) {
        for (int w = 0; w < W; ++w) p[w] = St(Ext(p[w]) + Ext(h.r) * r2[j + w]);
        for (int w = 0; w < W; ++w) r2[j + w] = St(Ext(r2[j + w]) - Ext(p[w]) * Ext(h.z));
    }
    for (int w = 0; w < W; ++w) r1[j + w] = St(Ext(r1[j + w]) - Ext(p[w]) * Ext(h.y));
    for (int w = 0; w < W; ++w) r0[j + w] = St(Ext(r0[j + w]) - Ext(p[w]) * Ext(h.x));
}

// The reflector h from the right on W rows side by side, a[i] .. a[i+W-1]: columns k, k+1
// (and k+2 when Three) of each row.
template <bool Three, int W>
inline void RightRows(double* const* a, const Reflector& h, int32_t k, int32_t i) {
    double* row[W];
    double p[W];
    for (int w = 0; w < W; ++w) row[w] = a[i + w];
    for (int w = 0; w < W; ++w) p[w] = St(Ext(h.x) * row[w][k] + Ext(h.y) * row[w][k + 1]);
    if (Three) {
        for (int w = 0; w < W; ++w) p[w] = St(Ext(p[w]) + Ext(h.z) * row[w][k + 2]);
        for (int w = 0; w < W; ++w) row[w][k + 2] = St(Ext(row[w][k + 2]) - Ext(p[w]) * Ext(h.r));
    }
    for (int w = 0; w < W; ++w) row[w][k + 1] = St(Ext(row[w][k + 1]) - Ext(p[w]) * Ext(h.q));
    for (int w = 0; w < W; ++w) row[w][k] = St(Ext(row[w][k]) - p[w]);
}

// The reflector of step k from the left (rows k, k+1 and k+2 when Three, columns from .. to)
// and from the right (columns k, k+1 and k+2 when Three, rows from .. to).
//
// Both reflector loops are kept out of line on purpose. Inlined, the compiler holds the five
// coefficients in x87 registers and copies one onto the stack top for every multiplication,
// and those copies compete with the arithmetic for the same two execution ports. Out of line,
// it cannot tell the coefficients from the matrix elements the loop stores, so it reads each
// from its double at the multiplication, on a load port (about 5 % less time at n = 400).
template <bool Three>
[[gnu::noinline]] void ReflectLeft(double* const* a, const Reflector& h, int32_t k, int32_t from,
                                   int32_t to) {
    double* r0 = a[k];
    double* r1 = a[k + 1];
    double* r2 = Three ? a[k + 2] : nullptr;
    int32_t j = from;
    if (Three)
        for (; j + kReflectSide - 1 <= to; j += kReflectSide)
            LeftColumns<true, kReflectSide>(r0, r1, r2, h, j);
    for (; j <= to; ++j) LeftColumns<Three, 1>(r0, r1, r2, h, j);
}
template <bool Three>
[[gnu::noinline]] void ReflectRight(double* const* a, const Reflector& h, int32_t k, int32_t from,
                                    int32_t to) {
    int32_t i = from;
    if (Three)
        for (; i + kReflectSide - 1 <= to; i += kReflectSide)
            RightRows<true, kReflectSide>(a, h, k, i);
    for (; i <= to; ++i) RightRows<Three, 1>(a, h, k, i);
}

// The reflector of step k of the chase from row m, into st's p .. z: from the first column of
// the shifted product at k = m (BulgeStart left it in p, q, r), from the bulge in column k - 1
// below it. Writes the subdiagonal element the reflector leaves. False when the column is
// already reduced (s = 0): the step is skipped.
bool MakeReflector(QrStep& st, int32_t k, int32_t l, int32_t m, bool three) {
    double* const* a = st.a;
    if (k != m) {
        st.p = a[k][k - 1];
        st.q = a[k + 1][k - 1];
        st.r = three ? a[k + 2][k - 1] : 0;
        st.x = St(Ext(std::fabs(st.p)) + std::fabs(st.q) + std::fabs(st.r));
        if (st.x != 0) {
            st.p = St(Ext(st.p) / st.x);
            st.q = St(Ext(st.q) / st.x);
            st.r = St(Ext(st.r) / st.x);
        }
    }
    st.s = St(WithSignOf(std::sqrt(Ext(st.p) * st.p + Ext(st.q) * st.q + Ext(st.r) * st.r), st.p));
    if (st.s == 0) return false;
    if (k == m) {
        if (l != m) a[k][k - 1] = -a[k][k - 1];
    } else {
        a[k][k - 1] = St(-Ext(st.s) * st.x);
    }
    st.p = St(Ext(st.p) + st.s);
    st.x = St(Ext(st.p) / st.s);
    st.y = St(Ext(st.q) / st.s);
    st.z = St(Ext(st.r) / st.s);
    st.q = St(Ext(st.q) / st.p);
    st.r = St(Ext(st.r) / st.p);
    return true;
}

// Bulge chase: the double-shift step from row m down to the bottom of the active block. The
// reflector of step k acts from the left on rows k .. k+2, columns k .. nn, then from the right
// on columns k .. k+2, rows l .. min(nn, k+3).
void ChaseBulge(QrStep& st, int32_t l, int32_t m) {
    double* const* a = st.a;
    const int32_t nn = st.nn;
    // Clear the positions below the subdiagonal that the bulge will run through.
    for (int32_t i = m + 2; i <= nn; ++i) {
        a[i][i - 2] = 0;
        if (i != m + 2) a[i][i - 3] = 0;
    }
    for (int32_t k = m; k <= nn - 1; ++k) {
        const bool three = k != nn - 1; // the reflector spans three rows
        if (!MakeReflector(st, k, l, m, three)) continue;
        const Reflector h(st);
        const int32_t last = nn < k + 3 ? nn : k + 3;
        if (three) {
            ReflectLeft<true>(a, h, k, k, nn);
            ReflectRight<true>(a, h, k, l, last);
        } else {
            ReflectLeft<false>(a, h, k, k, nn);
            ReflectRight<false>(a, h, k, l, last);
        }
    }
}

} // namespace

bool HessenbergQrEigenvalues(matrx2& a, int32_t n, std::vector<double>& wr,
                             std::vector<double>& wi) {
    if (n < 1) return true;
    const std::vector<double*> rows = RowPointers(a, n);

    double anorm = std::fabs(a[1][1]);
    for (int32_t i = 2; i <= n; ++i)
        for (int32_t j = i - 1; j <= n; ++j) anorm = St(Ext(anorm) + std::fabs(a[i][j]));

    QrStep st{rows.data(), n, anorm};
    while (st.nn >= 1) {
        int32_t its = 0;
        for (;;) {
            const int32_t nn = st.nn;
            const int32_t l = SmallSubdiagonal(st);
            st.x = a[nn][nn];
            if (l == nn) {
                // One real eigenvalue has split off.
                wr[nn] = St(Ext(st.x) + st.t);
                wi[nn] = 0;
                --st.nn;
                break;
            }
            st.y = a[nn - 1][nn - 1];
            st.w = St(Ext(a[nn][nn - 1]) * a[nn - 1][nn]);
            if (l == nn - 1) {
                SplitTwoByTwo(st, wr, wi);
                st.nn -= 2;
                break;
            }
            if (its == kEigenMaxIterations) return false;
            PollCancel();
            if (its == kEigenExceptionalShiftAt || its == 2 * kEigenExceptionalShiftAt)
                ExceptionalShift(st);
            ++its;
            ChaseBulge(st, l, BulgeStart(st, l));
        }
    }
    return true;
}

} // namespace Rozurad2
