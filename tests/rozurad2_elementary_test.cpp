// Shape query, extreme elements, trace, element-wise operations, transpose, scaling and the
// matrix product of the library.
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

using namespace Rozurad2;
using testsupport::BitEqual;
using testsupport::Bits;

namespace {

const RCOMat kEmpty{};
const RCOMat kNoCols{{}, {}}; // rows but no columns
const RCOMat kSentinel{{7, 7}, {7, 7}, {7, 7}};

} // namespace

TEST(ElementaryShape, MatrixSizeReportsShapeAndResetsStatus) {
    struct Case {
        RCOMat m;
        int32_t rows, cols, err;
    } cases[] = {
        {kEmpty, 0, 0, meEmpty},
        {{{1, 2, 3}, {4, 5, 6}}, 2, 3, meOk},
        {kNoCols, 2, 0, meOk}, // reported as is; the routines with a result refuse it
    };
    for (const auto& c : cases) {
        MatError = meShape;
        int32_t r = -1, k = -1;
        MatrixSize(c.m, r, k);
        EXPECT_EQ(r, c.rows);
        EXPECT_EQ(k, c.cols);
        EXPECT_EQ(MatError, c.err);
    }
}

TEST(ElementaryScalar, ExtremesAndTrace) {
    struct Case {
        const char* name;
        RCOMat m;
        long double max, min, trace;
        int32_t err; // MatError after MaxElement / MinElement
    } cases[] = {
        // The running value starts from M[0][0], not from 0.
        {"negative", {{-3, -1}, {-2, -5}}, -1, -5, -8, meOk},
        {"positive", {{4, 9}, {6, 2}}, 9, 2, 6, meOk},
        // Equal values never replace: the first occurrence in row-major order wins.
        {"signed zeros", {{-0.0L, 0.0L}, {0.0L, -0.0L}}, -0.0L, -0.0L, 0.0L, meOk},
        {"first zero positive", {{0.0L, -0.0L}}, 0.0L, 0.0L, 0.0L, meOk},
        {"wide", {{1, 2, 3}, {4, 5, 6}}, 6, 1, 6, meOk},
        {"tall", {{1}, {2}, {3}}, 3, 1, 1, meOk},
        {"empty", kEmpty, 0, 0, 0, meEmpty},
        {"rows without columns", kNoCols, 0, 0, 0, meEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatError = meOk;
        EXPECT_EQ(Bits(MaxElement(c.m)), Bits(c.max));
        EXPECT_EQ(MatError, c.err);
        MatError = meOk;
        EXPECT_EQ(Bits(MinElement(c.m)), Bits(c.min));
        EXPECT_EQ(MatError, c.err);
        // The trace starts from +0, so a lone -0 on the diagonal sums to +0.
        EXPECT_EQ(Bits(MatTrace(c.m)), Bits(c.trace));
    }
    // Diagonal of a non-square matrix added in increasing i: 2^64 + 1 + (-2^64) is 0 in
    // that order (the 1 is lost), 1 in any order that cancels the large terms first.
    const long double big = std::ldexp(1.0L, 64);
    EXPECT_EQ(MatTrace({{big, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -big, 0}}), 0.0L);
}

TEST(ElementaryBinary, ResultsAndRefusals) {
    using Fn = void (*)(const RCOMat&, const RCOMat&, RCOMat&);
    struct Case {
        const char* name;
        Fn fn;
        RCOMat a, b;
        int32_t err;
        RCOMat want; // ignored on error: the result must keep kSentinel
    } cases[] = {
        // A - B is MatAdd of A and the negated B.
        {"add", MatAdd, {{1, 2}}, {{-3, -5}}, meOk, {{-2, -3}}},
        {"add signed zeros", MatAdd, {{-0.0L, -0.0L}}, {{-0.0L, 0.0L}}, meOk, {{-0.0L, 0.0L}}},
        {"and", MatAnd, {{0, 2, -0.5L}}, {{1, 0, 3}}, meOk, {{0, 0, 1}}},
        {"or", MatOr, {{0, 2, -0.5L}}, {{1, 0, 3}}, meOk, {{1, 1, 1}}},
        {"xor", MatXor, {{0, 2, -0.5L}}, {{1, 0, 3}}, meOk, {{1, 1, 0}}},
        // -0 is false, and every false result is written as +0.
        {"and -0",
         MatAnd,
         {{-0.0L, -0.0L}, {4, -0.0L}},
         {{1, -0.0L}, {-0.0L, 5}},
         meOk,
         {{0, 0}, {0, 0}}},
        {"or -0",
         MatOr,
         {{-0.0L, -0.0L}, {4, -0.0L}},
         {{1, -0.0L}, {-0.0L, 5}},
         meOk,
         {{1, 0}, {1, 1}}},
        {"xor -0",
         MatXor,
         {{-0.0L, -0.0L}, {4, -0.0L}},
         {{1, -0.0L}, {-0.0L, 5}},
         meOk,
         {{1, 0}, {1, 1}}},
        {"multiply row by column", MatMultiply, {{1, 2, 3}}, {{4}, {5}, {6}}, meOk, {{32}}},
        {"multiply column by row",
         MatMultiply,
         {{1}, {2}},
         {{3, 4, 5}},
         meOk,
         {{3, 4, 5}, {6, 8, 10}}},
        {"multiply 2x3 by 2x3",
         MatMultiply,
         {{1, 2, 3}, {4, 5, 6}},
         {{1, 2, 3}, {4, 5, 6}},
         meShape,
         {}},
        {"add shapes differ", MatAdd, {{1, 2}}, {{1}, {2}}, meShape, {}},
        {"and shapes differ", MatAnd, {{1, 2}}, {{1, 2, 3}}, meShape, {}},
        {"or shapes differ", MatOr, {{1}}, {{1}, {2}}, meShape, {}},
        {"xor shapes differ", MatXor, {{1, 2}}, {{1, 2}, {3, 4}}, meShape, {}},
        // The first failing size query ends the routine before any shape test.
        {"multiply empty A", MatMultiply, kEmpty, {{1, 2}}, meEmpty, {}},
        {"multiply empty B", MatMultiply, {{1, 2}}, kEmpty, meEmpty, {}},
        {"add empty B", MatAdd, {{1}}, kEmpty, meEmpty, {}},
        {"xor empty A", MatXor, kEmpty, kEmpty, meEmpty, {}},
        // Rows without columns count as empty (no 2x0 or 1x0 result is built).
        {"multiply A without columns", MatMultiply, kNoCols, {{1}}, meEmpty, {}},
        {"multiply B without columns", MatMultiply, {{1, 2}}, kNoCols, meEmpty, {}},
        {"add without columns", MatAdd, kNoCols, kNoCols, meEmpty, {}},
        {"and without columns", MatAnd, {{1}, {2}}, kNoCols, meEmpty, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat out = kSentinel; // larger than every result: resized, never left over
        MatError = meSingular;
        c.fn(c.a, c.b, out);
        EXPECT_EQ(MatError, c.err);
        EXPECT_TRUE(BitEqual(out, c.err == meOk ? c.want : kSentinel));
    }
}

TEST(ElementaryUnary, TransposeAndScale) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double third = 1.0L / 3;
    const RCOMat a{{third, -0.0L, LDBL_TRUE_MIN}, {-LDBL_MAX, inf, std::nanl("0x1234")}};

    RCOMat t = kSentinel;
    MatTranspose(a, t);
    EXPECT_EQ(MatError, meOk);
    EXPECT_TRUE(BitEqual(t, {{third, -LDBL_MAX}, {-0.0L, inf}, {LDBL_TRUE_MIN, a[1][2]}}));

    struct Case {
        const char* name;
        RCOMat a;
        long double x;
        RCOMat want;
    } cases[] = {
        // x = 0 keeps the element's sign: negative elements give -0.
        {"zero", {{1, -2, 0}, {-0.0L, 3, -4}}, 0, {{0, -0.0L, 0}, {-0.0L, 0, -0.0L}}},
        {"negative", {{1, -2.5L}}, -2, {{-2, 5}}},
        {"third", {{3}, {6}}, third, {{third * 3}, {third * 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RCOMat out = kSentinel;
        MatScale(c.a, out, c.x);
        EXPECT_EQ(MatError, meOk);
        EXPECT_TRUE(BitEqual(out, c.want));
    }

    for (const RCOMat* bad : {&kEmpty, &kNoCols}) {
        RCOMat out = kSentinel;
        MatTranspose(*bad, out);
        EXPECT_EQ(MatError, meEmpty);
        EXPECT_TRUE(BitEqual(out, kSentinel));
        MatScale(*bad, out, 2);
        EXPECT_EQ(MatError, meEmpty);
        EXPECT_TRUE(BitEqual(out, kSentinel));
    }
}

// Every element is s := A[i][k]*B[k][j] + s, k = 0, 1, ..., in extended precision. Each
// column of B below gives a different sum in any other order or in double precision:
//   (2^65, -2^65, 1)   -> 1        (1 added last survives; backwards it is absorbed)
//   (1, 2^65, -2^65)   -> 0        (1 absorbed by 2^65; backwards gives 1)
//   (1, 2^-60, -1)     -> 2^-60    (kept by the 64-bit significand, lost in a double)
//   (3, 2^65, -2^65)   -> 4        (2^65 + 3 rounds to 2^65 + 4; backwards gives 3)
//   (2^-60, 1, -1)     -> 2^-60
// Rows of A scale those sums exactly; the 3 x 5 shape covers full and partial blocks.
TEST(ElementaryProduct, SummationOrderIsForwardInExtended) {
    const long double p = std::ldexp(1.0L, 65), e = std::ldexp(1.0L, -60);
    const RCOMat a{{1, 1, 1}, {2, 2, 2}, {-0.5L, -0.5L, -0.5L}};
    const RCOMat b{{p, 1, 1, 3, e}, {-p, p, e, p, 1}, {1, -p, -1, -p, -1}};
    const RCOMat want{{1, 0, e, 4, e}, {2, 0, 2 * e, 8, 2 * e}, {-0.5L, 0, -e / 2, -2, -e / 2}};
    RCOMat c;
    MatMultiply(a, b, c);
    EXPECT_EQ(MatError, meOk);
    EXPECT_TRUE(BitEqual(c, want));
}

// The product agrees bit for bit with the plain per-element loop on shapes that exercise
// every partial block and the sizes where the work is split.
TEST(ElementaryProduct, MatchesPlainLoopBitForBit) {
    testsupport::Rng rng(20240611);
    auto random = [&](int r, int c) {
        RCOMat m(r, RCOVec(c));
        for (auto& row : m)
            for (auto& v : row) v = rng.Uniform64() / 3;
        return m;
    };
    const int shapes[][3] = {{1, 1, 1},   {2, 3, 4},    {3, 5, 7},      {5, 2, 9},      {7, 6, 5},
                             {9, 11, 13}, {64, 65, 66}, {131, 97, 123}, {201, 200, 199}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]) + " * " +
                     std::to_string(s[1]) + "x" + std::to_string(s[2]));
        const RCOMat a = random(s[0], s[1]), b = random(s[1], s[2]);
        const RCOMat want = testsupport::Product(a, b);
        for (const int threads : {1, 0}) { // one thread, then all
            SetThreadLimit(threads);
            RCOMat c;
            MatMultiply(a, b, c);
            EXPECT_TRUE(BitEqual(c, want)) << threads;
        }
        SetThreadLimit(0);
    }
}

// An overflow anywhere in a large product reaches the caller's floating-point flags,
// whichever rows it falls in.
TEST(ElementaryProduct, OverflowFlagReachesCaller) {
    const int n = 160;
    for (int row : {0, n / 2, n - 1}) {
        SCOPED_TRACE("overflow in row " + std::to_string(row));
        RCOMat a(n, RCOVec(n, 0.5L)), b(n, RCOVec(n, 0.25L)), c;
        a[row][n - 1] = LDBL_MAX;
        b[n - 1][3] = 4;
        std::feclearexcept(FE_ALL_EXCEPT);
        MatMultiply(a, b, c);
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
        EXPECT_TRUE(std::isinf(c[row][3]));
        EXPECT_FALSE(std::isinf(c[row][2]));
    }
}
