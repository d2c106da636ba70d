// Number rendering and the precision setting.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Report.h"

#include "core_support.h"
#include "matrix_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Unit1;
using testsupport::ErrorOf;

namespace {
// A fresh calculator for each call; ComboBox1Change turns the precision text into
// reg.PrecisionFactor, 10 to that power, so "3" gives 1000, "-1" gives 0.1 and "1.5" gives about
// 31.62, while "e" gives 0.
long double FactorFor(const char* precision) {
    Calculator c;
    c.ws.Precision = precision;
    c.ComboBox1Change();
    return c.reg.PrecisionFactor;
}
} // namespace

TEST(GeneralRendering, FifteenSignificantDigits) {
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Case {
        long double v;
        const char* text;
    } cases[] = {
        {1, "1"},
        {2.0L / 3, "0.666666666666667"},
        {123456.789L, "123456.789"},
        {123456789012345.0L, "123456789012345"},
        {1e15L, "1E15"},
        {0.0001L, "0.0001"},
        {0.00001L, "1E-5"},
        {1.5e-7L, "1.5E-7"},
        {-0.0L, "0"},
        {-2.5L, "-2.5"},
        {1200, "1200"},
        {0.999999999999999999L, "1"},
        {1e300L, "1E300"},
        {inf, "INF"},
        {-inf, "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
    };
    // At most 15 significant digits: 2/3 ends in ...667 and 0.999999999999999999 rounds to 1;
    // values from 1e15 up or below 1e-4 switch to exponent form, and a negative zero prints as 0.
    for (const auto& c : cases) EXPECT_EQ(GeneralRendering(c.v, '.'), c.text) << c.text;
    EXPECT_EQ(GeneralRendering(0.5L, ','), "0,5");
}

// 9.9996 rounds to 10.000 and is renormalized to 1.000E+001; the exponent has at least three
// digits and grows to four for 1e1000.
TEST(ExponentRendering, FourDigitsThreeExponentDigits) {
    struct Case {
        long double v;
        const char* text;
    } cases[] = {
        {1, "1.000E+000"},       {2.0L / 3, "6.667E-001"}, {-2.0L / 3, "-6.667E-001"},
        {123456, "1.235E+005"},  {1e1000L, "1.000E+1000"}, {0, "0.000E+000"},
        {9.9996L, "1.000E+001"}, {1e16L, "1.000E+016"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExponentRendering(c.v, '.'), c.text) << c.text;
}

TEST(FormatNumber, AtEachPrecision) {
    struct Case {
        const char* precision;
        long double v;
        const char* text;
    } cases[] = {
        {"3", 1, "1"},
        {"3", 1.0L / 3, "0.333"},
        {"3", -2.0L / 3, "-0.667"},
        {"3", -0.0004L, "0"},
        {"3", 123456.789L, "123456.789"},
        {"1", 0.25L, "0.2"},
        {"1", 0.75L, "0.8"},
        {"0", 12.5L, "12"},
        {"8", 0.00001L, "1E-5"},
        {"-1", 1234, "1230"},
        {"e", 2.0L / 3, "6.667E-001"},
        {"e", 1e16L, "1.000E+016"},
        {"2", 1e14L, "100000000000000"},
        {"3", 1e15L, "1E15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.v, FactorFor(c.precision), '.'), c.text)
            << c.precision << " " << c.text;
}

TEST(FormatNumber, OutOfRangeErrors) {
    // Both calls throw: 1e16 at factor 1000 as an invalid operation, and 1e4930 at factor 1e8,
    // whose product lies beyond the long double range, as an overflow.
    EXPECT_EQ(ErrorOf([] { FormatNumber(1e16L, 1000, '.'); }), "Invalid floating point operation");
    EXPECT_EQ(ErrorOf([] { FormatNumber(1e4930L, 1e8L, '.'); }), "Floating point overflow");
}

// The integer fast path must agree with the general rendering of n / factor.
TEST(FormatNumber, FastPathAgreesWithGeneralRendering) {
    testsupport::Rng rng(7);
    for (long double factor : {1.0L, 10.0L, 1000.0L, 1e8L}) {
        for (int k = 0; k < 20000; ++k) {
            const long double v = rng.Uniform() * std::pow(10.0L, rng.Int(-12, 14));
            // n is v scaled by the factor and rounded to an integer; cases where n reaches 9e18
            // are skipped, which keeps n within the signed 64-bit range.
            const long double n = std::nearbyint(v * factor);
            if (std::fabs(n) >= 9e18L) continue;
            ASSERT_EQ(FormatNumber(v, factor, '.'), GeneralRendering(n / factor, '.'))
                << static_cast<double>(v) << " at " << static_cast<double>(factor);
        }
    }
}

TEST(Precision, FactorsAndErrors) {
    EXPECT_EQ(FactorFor("e"), 0);
    EXPECT_EQ(FactorFor("3"), 1000);
    EXPECT_EQ(FactorFor("8"), 100000000);
    EXPECT_EQ(FactorFor("0"), 1);
    EXPECT_EQ(FactorFor("-1"), 1.0L / 10);
    // A fractional precision is accepted and gives 10^1.5.
    EXPECT_NEAR(static_cast<double>(FactorFor("1.5")), 31.6227766, 1e-6);

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"", "'' is not a valid floating point value"},
        {"-", "'-' is not a valid floating point value"},
        {"E", "'E' is not a valid floating point value"},
        {"99999", "Floating point overflow"},
    };
    // A fresh calculator for each bad input, so the factor checked afterwards is the starting
    // 1000, which the failed parse leaves unchanged.
    for (const auto& b : bad) {
        Calculator c;
        c.ws.Precision = b.text;
        EXPECT_EQ(ErrorOf([&] { c.ComboBox1Change(); }), b.message) << b.text;
        EXPECT_EQ(c.reg.PrecisionFactor, 1000) << "the old factor stays";
    }
}
