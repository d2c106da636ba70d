// Helpers shared by the tests: bit-level comparison of 80-bit values and matrices, readable
// printing, norms and plain products, scaled residuals, one deterministic random generator and
// a generator of special matrices.
#pragma once

#include "Rozurad2/Rozurad2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Rozurad2::RCOMat;
using Rozurad2::RCOVec;

// Unit roundoff of the 64-bit significand (long double) and of the 53-bit one (double).
inline const long double kEps64 = std::ldexp(1.0L, -64);
inline const long double kEps53 = std::ldexp(1.0L, -53);

// ---- Bits and printing ------------------------------------------------------------------------

// The 80 significant bits of an extended value (sign, exponent, significand).
inline std::string Bits(long double v) {
    unsigned char b[10];
    std::memcpy(b, &v, sizeof b);
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

inline bool SameBits(long double a, long double b) {
    return std::memcmp(&a, &b, 10) == 0;
}

inline std::string Show(long double v) {
    std::ostringstream out;
    out.precision(21);
    out << v;
    return out.str();
}

// Same shape and the same 80-bit pattern in every element (so -0 differs from +0).
inline ::testing::AssertionResult BitEqual(const RCOMat& got, const RCOMat& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "rows " << got.size() << " vs " << want.size();
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].size() != want[i].size())
            return ::testing::AssertionFailure() << "row " << i << " has " << got[i].size()
                                                 << " elements, want " << want[i].size();
        for (size_t j = 0; j < got[i].size(); ++j)
            if (!SameBits(got[i][j], want[i][j]))
                return ::testing::AssertionFailure()
                       << "(" << i << "," << j << ") is " << Show(got[i][j]) << ", want "
                       << Show(want[i][j]);
    }
    return ::testing::AssertionSuccess();
}

// ---- Shapes, norms, products ------------------------------------------------------------------

inline RCOMat Filled(size_t rows, size_t cols, long double v) {
    return RCOMat(rows, RCOVec(cols, v));
}

inline RCOMat Identity(size_t n) {
    RCOMat I = Filled(n, n, 0);
    for (size_t i = 0; i < n; ++i) I[i][i] = 1;
    return I;
}

inline RCOMat Transposed(const RCOMat& X) {
    RCOMat T = Filled(X.empty() ? 0 : X[0].size(), X.size(), 0);
    for (size_t i = 0; i < X.size(); ++i)
        for (size_t j = 0; j < X[i].size(); ++j) T[j][i] = X[i][j];
    return T;
}

// X * Y by the plain triple loop in extended arithmetic.
inline RCOMat Product(const RCOMat& X, const RCOMat& Y) {
    RCOMat Z = Filled(X.size(), Y.empty() ? 0 : Y[0].size(), 0);
    for (size_t i = 0; i < X.size(); ++i)
        for (size_t k = 0; k < Y.size(); ++k)
            for (size_t j = 0; j < Y[0].size(); ++j) Z[i][j] += X[i][k] * Y[k][j];
    return Z;
}

// The largest row sum of magnitudes.
inline long double NormInf(const RCOMat& m) {
    long double best = 0;
    for (const auto& r : m) {
        long double s = 0;
        for (long double v : r) s += std::fabs(v);
        best = std::max(best, s);
    }
    return best;
}

inline long double MaxAbs(const RCOMat& X) {
    long double m = 0;
    for (const auto& r : X)
        for (long double v : r) m = std::max(m, std::fabs(v));
    return m;
}

// The largest element-wise difference (NaN when a difference is NaN).
inline long double MaxAbsDiff(const RCOMat& X, const RCOMat& Y) {
    long double m = 0;
    for (size_t i = 0; i < X.size(); ++i)
        for (size_t j = 0; j < X[i].size(); ++j) {
            const long double d = std::fabs(X[i][j] - Y[i][j]);
            if (!(d <= m)) m = d;
        }
    return m;
}

// How many units of size scale * eps the largest difference between X and Y is: the scaled
// residual that the accuracy tests bound (for example ||A - Q*R|| in units of n * eps * ||A||).
inline long double Units(const RCOMat& X, const RCOMat& Y, long double scale,
                         long double eps = kEps64) {
    return MaxAbsDiff(X, Y) / (scale * eps);
}

// Same shape and every element within tol times the largest magnitude of want; tol = 0 asks
// for the same bits.
inline ::testing::AssertionResult Near(const RCOMat& got, const RCOMat& want, long double tol) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "rows " << got.size() << " vs " << want.size();
    const long double scale = MaxAbs(want);
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].size() != want[i].size())
            return ::testing::AssertionFailure() << "row " << i << " length " << got[i].size();
        for (size_t j = 0; j < got[i].size(); ++j)
            if (tol == 0 ? !SameBits(got[i][j], want[i][j])
                         : !(std::fabs(got[i][j] - want[i][j]) <= tol * scale))
                return ::testing::AssertionFailure()
                       << "(" << i << "," << j << ") is " << Show(got[i][j]) << ", want "
                       << Show(want[i][j]);
    }
    return ::testing::AssertionSuccess();
}

// ---- Pane text ---------------------------------------------------------------------------------

// A pane text of the given values with 22 significant digits, which the parser reads back to
// the same 80-bit values or to a neighbour one unit away.
inline std::string PaneText(const RCOMat& A) {
    std::string t;
    char buf[48];
    for (const auto& row : A) {
        for (long double v : row) {
            std::snprintf(buf, sizeof buf, "%.21Le ", v);
            t += buf;
        }
        t += '\n';
    }
    return t;
}

// ---- Random and special matrices --------------------------------------------------------------

// The tests' one random generator: splitmix64, the same numbers on every platform.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1), a double (53 bits).
    long double Uniform() { return std::ldexp(static_cast<long double>(Next() >> 11), -52) - 1; }
    // Uniform in [0, 1).
    double Unit() { return std::ldexp(static_cast<double>(Next() >> 11), -53); }
    // Uniform in [-1, 1) with all 64 significand bits random.
    long double Uniform64() { return std::ldexp(static_cast<long double>(Next()), -63) - 1; }
    // An integer in [lo, hi].
    int Int(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    // Fisher-Yates.
    template <class T> void Shuffle(std::vector<T>& v) {
        for (size_t i = v.size(); i > 1; --i)
            std::swap(v[i - 1], v[static_cast<size_t>(Next() % i)]);
    }

  private:
    uint64_t state_;
};

// rows x cols uniform values in [-1, 1).
inline RCOMat RandomMatrix(int rows, int cols, Rng& rng) {
    RCOMat M = Filled(static_cast<size_t>(rows), static_cast<size_t>(cols), 0);
    for (auto& row : M)
        for (auto& x : row) x = rng.Uniform();
    return M;
}
inline RCOMat RandomMatrix(int rows, int cols, uint64_t seed) {
    Rng rng(seed);
    return RandomMatrix(rows, cols, rng);
}

// The operands that break numerical code: every routine is run on each kind.
enum class Special {
    Random,        // uniform [-1, 1) with 64 random bits
    Zero,          // all +0
    RankDeficient, // rank about half the smaller side: a product of two thin random factors
    Graded,        // rows and columns scaled by powers of two from 2^-40 to 2^40
    Tiny,          // random times 1e-3000, far below the double range
    Huge,          // random times 1e3000, far above it
    Sparse,        // two thirds exact zeros, signed
    InfNaN,        // random with an infinity and a NaN
};
inline constexpr Special kSpecialKinds[] = {Special::Random, Special::Zero,  Special::RankDeficient,
                                            Special::Graded, Special::Tiny,  Special::Huge,
                                            Special::Sparse, Special::InfNaN};

inline const char* Name(Special kind) {
    switch (kind) {
    case Special::Random:
        return "random";
    case Special::Zero:
        return "zero";
    case Special::RankDeficient:
        return "rank-deficient";
    case Special::Graded:
        return "graded";
    case Special::Tiny:
        return "tiny";
    case Special::Huge:
        return "huge";
    case Special::Sparse:
        return "sparse";
    case Special::InfNaN:
        return "inf/NaN";
    }
    return "?";
}

inline RCOMat SpecialMatrix(Special kind, int rows, int cols, uint64_t seed) {
    Rng rng(seed);
    RCOMat M = Filled(static_cast<size_t>(rows), static_cast<size_t>(cols), 0);
    auto fill = [&](long double scale) {
        for (auto& row : M)
            for (auto& x : row) x = rng.Uniform64() * scale;
    };
    switch (kind) {
    case Special::Random:
        fill(1);
        break;
    case Special::Zero:
        break;
    case Special::RankDeficient: {
        const int k = std::max(1, std::min(rows, cols) / 2);
        const RCOMat X = RandomMatrix(rows, k, rng), Y = RandomMatrix(k, cols, rng);
        M = Product(X, Y);
        break;
    }
    case Special::Graded: {
        // Row i and column j scaled by 2^g(i) and 2^g(j), g running evenly from 20 to -20.
        fill(1);
        auto grade = [](int k, int count) { return 20 - (count > 1 ? 40 * k / (count - 1) : 0); };
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                M[i][j] = std::ldexp(M[i][j], grade(i, rows) + grade(j, cols));
        break;
    }
    case Special::Tiny:
        fill(1e-3000L);
        break;
    case Special::Huge:
        fill(1e3000L);
        break;
    case Special::Sparse:
        fill(1);
        for (auto& row : M)
            for (auto& x : row)
                if (rng.Int(0, 2) != 0) x = rng.Int(0, 1) ? 0.0L : -0.0L;
        break;
    case Special::InfNaN:
        fill(1);
        if (rows > 0 && cols > 0) {
            M[static_cast<size_t>(rng.Int(0, rows - 1))]
             [static_cast<size_t>(rng.Int(0, cols - 1))] =
                 std::numeric_limits<long double>::infinity();
            M[static_cast<size_t>(rng.Int(0, rows - 1))]
             [static_cast<size_t>(rng.Int(0, cols - 1))] =
                 std::numeric_limits<long double>::quiet_NaN();
        }
        break;
    }
    return M;
}

// rows x cols of rank `rank` exactly: random rows, then rows that are power-of-two multiples of
// them (or zero), shuffled. Eliminations meet exact zero pivots on them.
inline RCOMat DependentRows(int rows, int cols, int rank, uint64_t seed) {
    Rng rng(seed);
    RCOMat M = Filled(static_cast<size_t>(rows), static_cast<size_t>(cols), 0);
    for (int i = 0; i < rank; ++i)
        for (auto& x : M[static_cast<size_t>(i)]) x = rng.Uniform();
    for (int i = rank; i < rows && rank > 0; ++i) {
        const auto& src = M[static_cast<size_t>(rng.Int(0, rank - 1))];
        const int e = rng.Int(-3, 3);
        for (int j = 0; j < cols; ++j)
            M[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                std::ldexp(src[static_cast<size_t>(j)], e);
    }
    rng.Shuffle(M);
    return M;
}

} // namespace testsupport
