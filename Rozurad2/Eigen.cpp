// Eigenvalues of a real square matrix: balancing, reduction to upper Hessenberg form and the
// Francis double-shift QR iteration.
//
// The matrix and every scalar are stored as 64-bit doubles, on 1-based storage whose row 0,
// column 0 and element 0 are never read or written. Each expression is evaluated in 80-bit
// extended precision and rounded once, when it is stored; St() marks those roundings.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

#include <cmath>
#include <utility>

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
    // A row is rescaled only if this cuts its row-plus-column norm by at least 5 %, which is
    // what makes the sweeps terminate.
    const Ext kGain = 0.95L;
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
            if ((Ext(c) + r) / f < kGain * s) {
                scaled = true;
                const double h = St(1 / Ext(f));
                std::vector<double>& row = a[i];
                for (int32_t j = 1; j <= n; ++j) row[j] = St(Ext(row[j]) * h);
                for (int32_t j = 1; j <= n; ++j) a[j][i] = St(Ext(a[j][i]) * f);
            }
        }
    }
}

void ReduceToHessenberg(matrx2& a, int32_t n) {
    for (int32_t m = 2; m < n; ++m) {
        PollCancel();
        // Largest element of column m - 1 on or below row m; the first one wins ties.
        double x = 0;
        int32_t i = m;
        for (int32_t j = m; j <= n; ++j) {
            if (std::fabs(a[j][m - 1]) > std::fabs(x)) {
                x = a[j][m - 1];
                i = j;
            }
        }
        if (i != m) {
            // Exchange rows i and m, then columns i and m, so the similarity is preserved.
            for (int32_t j = m - 1; j <= n; ++j) std::swap(a[i][j], a[m][j]);
            for (int32_t j = 1; j <= n; ++j) std::swap(a[j][i], a[j][m]);
        }
        if (x == 0) continue;
        const std::vector<double>& pivotRow = a[m];
        for (i = m + 1; i <= n; ++i) {
            // One step's column updates walk the whole matrix once per row: at n = 1000 a
            // step takes a good part of a second, too long between two polls.
            PollCancel();
            double y = a[i][m - 1];
            if (y == 0) continue;
            y = St(Ext(y) / x);
            // The multiplier stays in the eliminated position; later steps never read it as
            // a matrix entry.
            std::vector<double>& row = a[i];
            row[m - 1] = y;
            for (int32_t j = m; j <= n; ++j) row[j] = St(Ext(row[j]) - Ext(y) * pivotRow[j]);
            // The inverse column operation: add y times column i to column m.
            for (int32_t j = 1; j <= n; ++j) a[j][m] = St(Ext(a[j][m]) + Ext(y) * a[j][i]);
        }
    }
}

bool HessenbergQrEigenvalues(matrx2& a, int32_t n, std::vector<double>& wr,
                             std::vector<double>& wi) {
    if (n < 1) return true;

    // Norm of the Hessenberg part, the scale for a subdiagonal element next to zero diagonals.
    double anorm = std::fabs(a[1][1]);
    for (int32_t i = 2; i <= n; ++i)
        for (int32_t j = i - 1; j <= n; ++j) anorm = St(Ext(anorm) + std::fabs(a[i][j]));

    int32_t nn = n;
    double t = 0; // sum of the exceptional shifts, added back to every eigenvalue found
    double p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, z = 0;
    while (nn >= 1) {
        int32_t its = 0;
        for (;;) {
            // Find the lowest l such that a(l, l-1) is negligible against its diagonal
            // neighbours; the test is done on the unrounded extended sum.
            int32_t l;
            for (l = nn; l >= 2; --l) {
                s = St(Ext(std::fabs(a[l - 1][l - 1])) + std::fabs(a[l][l]));
                if (s == 0) s = anorm;
                if (Ext(s) + std::fabs(a[l][l - 1]) == s) break;
            }
            if (l < 2) l = 1;

            x = a[nn][nn];
            if (l == nn) {
                // One real eigenvalue has split off.
                wr[nn] = St(Ext(x) + t);
                wi[nn] = 0;
                --nn;
                break;
            }
            y = a[nn - 1][nn - 1];
            w = St(Ext(a[nn][nn - 1]) * a[nn - 1][nn]);
            if (l == nn - 1) {
                // A 2 x 2 block has split off: two real eigenvalues or a complex pair.
                p = St(0.5L * (Ext(y) - x));
                q = St(Ext(p) * p + w);
                z = St(std::sqrt(std::fabs(Ext(q))));
                x = St(Ext(x) + t);
                if (q >= 0) {
                    z = St(Ext(p) + WithSignOf(z, p));
                    wr[nn - 1] = St(Ext(x) + z);
                    wr[nn] = wr[nn - 1];
                    if (z != 0) wr[nn] = St(Ext(x) - Ext(w) / z);
                    wi[nn - 1] = 0;
                    wi[nn] = 0;
                } else {
                    wr[nn - 1] = St(Ext(x) + p);
                    wr[nn] = wr[nn - 1];
                    wi[nn - 1] = St(-Ext(z));
                    wi[nn] = z;
                }
                nn -= 2;
                break;
            }

            if (its == 30) return false;
            PollCancel();
            if (its == 10 || its == 20) {
                // Exceptional shift, to break a cycle that the standard shifts cannot.
                t = St(Ext(t) + x);
                for (int32_t i = 1; i <= nn; ++i) a[i][i] = St(Ext(a[i][i]) - x);
                s = St(Ext(std::fabs(a[nn][nn - 1])) + std::fabs(a[nn - 1][nn - 2]));
                x = St(0.75L * s);
                y = x;
                w = St(-0.4375L * (Ext(s) * s));
            }
            ++its;

            // Start the double-shift step at the lowest m above l where two consecutive
            // small subdiagonal elements make the bulge negligible.
            int32_t m;
            for (m = nn - 2; m >= l; --m) {
                z = a[m][m];
                r = St(Ext(x) - z);
                s = St(Ext(y) - z);
                p = St((Ext(r) * s - w) / a[m + 1][m] + a[m][m + 1]);
                q = St(Ext(a[m + 1][m + 1]) - z - r - s);
                r = a[m + 2][m + 1];
                s = St(Ext(std::fabs(p)) + std::fabs(q) + std::fabs(r));
                p = St(Ext(p) / s);
                q = St(Ext(q) / s);
                r = St(Ext(r) / s);
                if (m == l) break;
                const double u =
                    St(Ext(std::fabs(a[m][m - 1])) * (Ext(std::fabs(q)) + std::fabs(r)));
                const double v =
                    St(Ext(std::fabs(p)) * (Ext(std::fabs(a[m - 1][m - 1])) + std::fabs(z) +
                                            std::fabs(a[m + 1][m + 1])));
                if (Ext(u) + v == v) break;
            }

            // Clear the positions below the subdiagonal that the bulge will run through.
            for (int32_t i = m + 2; i <= nn; ++i) {
                a[i][i - 2] = 0;
                if (i != m + 2) a[i][i - 3] = 0;
            }

            // Chase the bulge from row m down to the bottom of the active block.
            for (int32_t k = m; k <= nn - 1; ++k) {
                const bool three = k != nn - 1; // the reflector spans three rows
                if (k != m) {
                    p = a[k][k - 1];
                    q = a[k + 1][k - 1];
                    r = three ? a[k + 2][k - 1] : 0;
                    x = St(Ext(std::fabs(p)) + std::fabs(q) + std::fabs(r));
                    if (x != 0) {
                        p = St(Ext(p) / x);
                        q = St(Ext(q) / x);
                        r = St(Ext(r) / x);
                    }
                }
                s = St(WithSignOf(std::sqrt(Ext(p) * p + Ext(q) * q + Ext(r) * r), p));
                if (s == 0) continue;
                if (k == m) {
                    if (l != m) a[k][k - 1] = -a[k][k - 1];
                } else {
                    a[k][k - 1] = St(-Ext(s) * x);
                }
                p = St(Ext(p) + s);
                x = St(Ext(p) / s);
                y = St(Ext(q) / s);
                z = St(Ext(r) / s);
                q = St(Ext(q) / p);
                r = St(Ext(r) / p);

                double* r0 = a[k].data();
                double* r1 = a[k + 1].data();
                double* r2 = three ? a[k + 2].data() : nullptr;
                for (int32_t j = k; j <= nn; ++j) {
                    p = St(Ext(r0[j]) + Ext(q) * r1[j]);
                    if (three) {
                        p = St(Ext(p) + Ext(r) * r2[j]);
                        r2[j] = St(Ext(r2[j]) - Ext(p) * z);
                    }
                    r1[j] = St(Ext(r1[j]) - Ext(p) * y);
                    r0[j] = St(Ext(r0[j]) - Ext(p) * x);
                }
                const int32_t last = nn < k + 3 ? nn : k + 3;
                for (int32_t i = l; i <= last; ++i) {
                    std::vector<double>& row = a[i];
                    p = St(Ext(x) * row[k] + Ext(y) * row[k + 1]);
                    if (three) {
                        p = St(Ext(p) + Ext(z) * row[k + 2]);
                        row[k + 2] = St(Ext(row[k + 2]) - Ext(p) * r);
                    }
                    row[k + 1] = St(Ext(row[k + 1]) - Ext(p) * q);
                    row[k] = St(Ext(row[k]) - p);
                }
            }
        }
    }
    return true;
}

} // namespace Rozurad2
