// Row kernels shared by the eliminations with complete pivoting (inverse, determinant, rank):
// a row update that also finds the row's largest new magnitude, so that the pivot search of
// the next step runs while this step eliminates. Internal to the library.
#pragma once

#include <cmath>
#include <cstdint>

namespace Rozurad2 {
namespace detail {

// Largest magnitude of one row segment and the first column where it occurs; col is -1 when
// no element is above 0 (NaNs never count).
struct RowMax {
    long double mag = 0;
    int32_t col = -1;
};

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

} // namespace detail
} // namespace Rozurad2
