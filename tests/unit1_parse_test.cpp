// The pane line model, the item splitter, the number syntax and the row reader.
#include "Unit1/Errors.h"
#include "Unit1/Pane.h"
#include "Unit1/PowersOfTen.h"

#include "core_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Unit1;
using Rozurad2::RCOMat;
using testsupport::ErrorOf;

namespace {

// Builds a pane and returns it by value, so each check starts from a fresh pane and never sees
// text left by an earlier case.
TextPane PaneOf(const std::string& text) {
    TextPane p;
    p.SetText(text);
    return p;
}

// SplitItems fills string views that may point into the line or into the local storage string.
// Each view is therefore copied into a std::string before both go out of scope.
std::vector<std::string> Items(const std::string& line) {
    std::vector<std::string_view> items;
    std::string storage;
    SplitItems(line, items, storage);
    return {items.begin(), items.end()};
}

} // namespace

// A break at the end of the text adds no empty line, but a second break does: "a\n\n" is "a" and
// "". Text(sep) puts sep after every line, the last one included.
TEST(PaneLines, LineBreaksAndTrailingBreak) {
    EXPECT_EQ(PaneOf("1 2\n3 4\n").LineCount(), 2);
    EXPECT_EQ(PaneOf("1 2\r\n3 4").LineCount(), 2);
    EXPECT_EQ(PaneOf("1 2\r\n3 4\r\n").Line(1), "3 4");
    EXPECT_EQ(PaneOf("a\n\n").LineCount(), 2);
    EXPECT_EQ(PaneOf("").LineCount(), 0);
    TextPane p = PaneOf("x\ny");
    EXPECT_EQ(p.Text("\r\n"), "x\r\ny\r\n");
}

// A lone CR (old Macintosh text, some clipboards) ends a line as LF and CR LF do.
TEST(PaneLines, LoneCarriageReturnBreaksALine) {
    using Lines = std::vector<std::string>;
    // CR LF counts as one break, but a CR followed by CR LF gives an empty line between them.
    // "a\n\rb" likewise gives "a", "", "b", because LF CR is two breaks.
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"1 2\r3 4\r", {"1 2", "3 4"}}, {"1 2\r3 4", {"1 2", "3 4"}},   {"a\r\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},   {"a\n\rb\r\n", {"a", "", "b"}}, {"\r", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(PaneOf(c.text).Lines(), c.lines) << c.text;
    // The row and column counts read the same lines, so CR-only text gives the same shape as LF
    // text.
    EXPECT_EQ(PaneRowCount(PaneOf("1 2\r3 4\r")), 2);
    EXPECT_EQ(PaneColCount(PaneOf("1 2\r3 4\r")), 2);
}

// Spaces, tabs and the control character \x01 all separate items, while ',' and ';' do not. Quotes
// keep spaces inside one item, and a doubled quote inside quotes yields one quote character. An
// unclosed quote runs to the end of the line, and "" is one empty item. A blank line yields no
// items at all.
TEST(ItemSplitter, SeparatorsAndQuotes) {
    struct Case {
        std::string line;
        std::vector<std::string> items;
    } cases[] = {
        {"1 0 0", {"1", "0", "0"}},
        {"  1\t\t2 \x01 3  ", {"1", "2", "3"}},
        {"1,2;3", {"1,2;3"}},
        {"\"1\"2", {"1", "2"}},
        {"\"1 000\"", {"1 000"}},
        {"\"\"", {""}},
        {"\"a\"\"b\" c", {"a\"b", "c"}},
        {"\"open item", {"open item"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Items(c.line), c.items) << c.line;
}

// An exponent marker with no digits after it is accepted and ignored ("1e", "1e+"), and a lone "."
// reads as 0. Surrounding spaces are allowed, although a leading tab is refused in the next test.
TEST(NumberSyntax, AcceptedTexts) {
    struct Case {
        const char* text;
        long double value;
    } cases[] = {
        {"1", 1},      {"-.5", -0.5L},    {"5.", 5},       {"1e3", 1000}, {"1E+3", 1000},
        {"1e", 1},     {"1e+", 1},        {".", 0},        {" +7 ", 7},   {"0.25", 0.25L},
        {"-0", -0.0L}, {"2.5e-1", 0.25L}, {"1e27", 1e27L}, {"00012", 12},
    };
    for (const auto& c : cases) {
        long double v;
        ASSERT_TRUE(TryStrToExtended(c.text, '.', v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// This covers exponents out of range, hex, a comma when the separator is '.', named infinities and
// NaNs, tabs, inner spaces and the empty text. "1e+-2" shows that only one sign may follow the
// exponent marker.
TEST(NumberSyntax, RefusedTexts) {
    for (const char* text : {"e3", "+", "-", "1e5000", "0x10", "1,5", "--1", "1.2.3", "INF", "NAN",
                             "\t1", "1 2", "", "1e4999", "$10", "1e+-2"}) {
        long double v;
        EXPECT_FALSE(TryStrToExtended(text, '.', v)) << text;
    }
    // The throwing form reports the offending item in quotes inside a CalcError-style message.
    EXPECT_EQ(ErrorOf([] { StrToExtended("abc", '.'); }),
              "'abc' is not a valid floating point value");
}

// An item echoed in a message cannot reach the terminal as control codes, cannot cut the
// message short, and cannot make it longer than 64 characters and "...".
TEST(NumberSyntax, EchoedItemIsMadeHarmless) {
    // Sixty-four characters is the boundary: exactly 64 are shown whole, and a 65th causes the
    // cut.
    const std::string sixtyFour(64, 'x');
    const struct {
        std::string item, shown;
    } cases[] = {
        {"abc", "abc"},
        {"\"quoted\"", "\"quoted\""},
        {"\x1b[31mred\a", "?[31mred?"},
        {std::string("a\0b", 3), "a?b"},
        {"tab\there\x7f", "tab?here?"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, // UTF-8 text is kept
        {sixtyFour, sixtyFour},
        {sixtyFour + "y", sixtyFour + "..."},
        {std::string(1000000, '9') + "z", std::string(64, '9') + "..."},
        // A two-byte character across the 64th byte is left out whole.
        {std::string(63, 'x') + "\xc3\xa9", std::string(63, 'x') + "..."},
    };
    // The "!" makes every item invalid, so the message of StrToExtended must embed exactly the
    // echoed form of the full item.
    for (const auto& c : cases) {
        EXPECT_EQ(EchoedItem(c.item), c.shown);
        EXPECT_EQ(ErrorOf([&] { StrToExtended(c.item + "!", '.'); }),
                  "'" + EchoedItem(c.item + "!") + "' is not a valid floating point value");
    }
}

// The decimal separator is a parameter, and with ',' the '.' is no longer accepted.
TEST(NumberSyntax, LocaleSeparator) {
    long double v;
    ASSERT_TRUE(TryStrToExtended("1,5", ',', v));
    EXPECT_EQ(v, 1.5L);
    EXPECT_FALSE(TryStrToExtended("1.5", ',', v));
}

TEST(NumberSyntax, DigitsAccumulateInEightyBits) {
    // 0.1 is 1 / 10 in 80 bits, not the double 0.1 widened.
    EXPECT_EQ(StrToExtended("0.1", '.'), 1.0L / 10.0L);
    // Past 2^64 the digits go on as v = 10*v + digit, rounded at every step.
    const std::string text = "123456789012345678901234567";
    // This builds the reference value by the same digit-by-digit rounding, in long double.
    long double v = 0;
    for (char ch : text) v = 10.0L * v + static_cast<long double>(ch - '0');
    EXPECT_EQ(StrToExtended(text, '.'), v);
    // A result below the normal range comes out denormal, or 0 below that, without complaint.
    const long double tiny = StrToExtended("7.87992924172774E-4933", '.');
    EXPECT_GT(tiny, 0.0L);
    EXPECT_LT(tiny, std::numeric_limits<long double>::min());
    // A value this close to the denormal minimum rounds to it exactly.
    EXPECT_EQ(StrToExtended("3.6E-4951", '.'), std::numeric_limits<long double>::denorm_min());
    EXPECT_EQ(StrToExtended("1e-4990", '.'), 0.0L);
    // A zero mantissa with a huge exponent gives 0, whereas "1e4999" is refused as out of range.
    EXPECT_EQ(StrToExtended("0e4999", '.'), 0.0L);
    // Beyond 10^27 the power itself is formed by repeated squaring.
    EXPECT_EQ(StrToExtended("1e500", '.'), PowerOfTen(500));
}

// Rows are counted only from lines that hold items, so blank or space-only lines never count.
// Columns come from the longest row: in "1 2 3\n4 5\n6 7 8" the short middle row still gives 3.
TEST(PaneCounts, RowsAreItemBearingLines) {
    struct Case {
        std::string text;
        int32_t rows, cols;
    } cases[] = {
        {"1 0 0\n0 1 0\n0 0 1", 3, 3},
        {"1 0 0\n0 1 0\n0 0 1\n\n\n", 3, 3},
        {"1 2\n\n3 4", 2, 2},
        {"1 2 3\n4 5\n6 7 8", 3, 3},
        {"1 2\n3 4\n   \n", 2, 2},
        {"", 0, 0},
        {"\n \n", 0, 0},
    };
    for (const auto& c : cases) {
        const TextPane p = PaneOf(c.text);
        EXPECT_EQ(PaneRowCount(p), c.rows) << c.text;
        EXPECT_EQ(PaneColCount(p), c.cols) << c.text;
    }
}

// M is prefilled with 9s, which shows the read replaces its whole shape. The width comes from the
// last row (6 7 8 has 3 items), so the shorter row "4 5" gets a 0 appended.
TEST(ReadPaneMatrix, SkipsBlankLinesAndZeroFillsShortRows) {
    RCOMat M = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    ReadPaneMatrix(PaneOf("1 2 3\n\n4 5\n   \n6 7 8\n"), M, '.', "A");
    EXPECT_EQ(M, (RCOMat{{1, 2, 3}, {4, 5, 0}, {6, 7, 8}}));
    ReadPaneMatrix(PaneOf("1 2\n3 4"), M, '.', "B", ReadSign::Negated);
    EXPECT_EQ(M, (RCOMat{{-1, -2}, {-3, -4}}));
    ReadPaneMatrix(PaneOf(""), M, '.', "A");
    EXPECT_TRUE(M.empty());
}

// A row longer than the last row stops the read. Rows are numbered from 1 among item-bearing lines
// only, so "3 4 x" is row 2 because the blank line is skipped.
TEST(ReadPaneMatrix, LongRowAndBadItemStopTheRead) {
    RCOMat M;
    EXPECT_EQ(ErrorOf([&] { ReadPaneMatrix(PaneOf("1 2 3\n4 5"), M, '.', "A"); }),
              "Row 1 of matrix A has 3 elements, but its last row has 2");
    EXPECT_EQ(ErrorOf([&] { ReadPaneMatrix(PaneOf("1 2\n\n3 4 x\n5 6"), M, '.', "B"); }),
              "Row 2 of matrix B has 3 elements, but its last row has 2");
    // A bad item: the rows before it are stored.
    EXPECT_EQ(ErrorOf([&] { ReadPaneMatrix(PaneOf("1 2\n3 4\n5 q"), M, '.', "A"); }),
              "'q' is not a valid floating point value");
    EXPECT_EQ(M[1][1], 4);
    EXPECT_EQ(M[2][0], 5);
}

// With 2001 items the line is about 8000 characters, and the last item is still read.
TEST(ReadPaneMatrix, EveryCharacterOfALongLineIsRead) {
    std::string line;
    for (int j = 0; j < 2000; ++j) line += "1.5 ";
    line += "7";
    RCOMat M;
    ReadPaneMatrix(PaneOf(line), M, '.', "A");
    ASSERT_EQ(M.size(), 1u);
    ASSERT_EQ(M[0].size(), 2001u);
    EXPECT_EQ(M[0][2000], 7);
}
