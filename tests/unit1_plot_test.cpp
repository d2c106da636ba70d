// Pictures of results: the SVG of each kind is well-formed XML and puts its marks where the
// numbers say (eigenvalue markers, singular value bars, the rank tolerance line, heat map
// cells and colours); the blocks without a picture say why.
#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/Plot.h"

#include "matrix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Unit1;
using namespace testsupport;

namespace {

// ---- A small XML reader: enough to check that a document is well-formed and to walk it ----

struct Element {
    // Tag name as written, including any prefix.
    std::string name;
    // The attributes, each name at most once.
    std::map<std::string, std::string> attrs;
    // Child elements in document order.
    std::vector<Element> children;
    // All character data directly inside this element, with the pieces between children joined
    // together.
    std::string text;

    // Returns a shared empty string when the attribute is absent, so callers can compare without
    // checking first.
    const std::string& Attr(const std::string& key) const {
        static const std::string none;
        const auto it = attrs.find(key);
        return it == attrs.end() ? none : it->second;
    }
    // Uses std::stod, which throws if the attribute is missing or not numeric; a test then fails
    // with that exception.
    double Num(const std::string& key) const { return std::stod(Attr(key)); }
};

// A recursive-descent reader over a string it only references, so the string must outlive the
// reader. Processing instructions inside the body, comments, CDATA and numeric character
// references are all refused.
class XmlReader {
  public:
    explicit XmlReader(const std::string& s) : s_(s) {}

    // Skips one leading declaration up to "?>", reads exactly one root element, and then allows
    // only whitespace before the end.
    Element Document() {
        Skip();
        if (s_.compare(i_, 5, "<?xml") == 0) {
            i_ = s_.find("?>", i_);
            if (i_ == std::string::npos) Fail("unterminated declaration");
            i_ += 2;
        }
        Skip();
        Element root = ElementAt();
        Skip();
        if (i_ != s_.size()) Fail("content after the root element");
        return root;
    }

  private:
    const std::string& s_;
    // The offset of the next unread character, which is also what Fail reports.
    size_t i_ = 0;

    [[noreturn]] void Fail(const std::string& why) const {
        throw std::runtime_error(why + " at offset " + std::to_string(i_));
    }
    void Skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Accepts letters, digits, '-', ':' and '_'. Anything else at the start, such as "<!" or "<?",
    // fails here.
    std::string Name() {
        const size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) ||
                                  s_[i_] == '-' || s_[i_] == ':' || s_[i_] == '_'))
            ++i_;
        if (i_ == start) Fail("name expected");
        return s_.substr(start, i_ - start);
    }
    // Character data up to stop, with its entities checked and replaced.
    std::string Chars(char stop) {
        std::string out;
        while (i_ < s_.size() && s_[i_] != stop) {
            if (s_[i_] == '<') Fail("'<' in character data");
            if (s_[i_] == '&') {
                const size_t end = s_.find(';', i_);
                if (end == std::string::npos) Fail("unterminated entity");
                const std::string e = s_.substr(i_ + 1, end - i_ - 1);
                static const std::map<std::string, char> known = {
                    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
                const auto it = known.find(e);
                if (it == known.end()) Fail("unknown entity &" + e + ";");
                out += it->second;
                i_ = end + 1;
            } else {
                out += s_[i_++];
            }
        }
        return out;
    }
    // Handles a self-closing tag, or a start tag followed by content and a matching end tag;
    // children are read recursively.
    Element ElementAt() {
        if (s_[i_] != '<') Fail("'<' expected");
        ++i_;
        Element e;
        e.name = Name();
        for (;;) {
            Skip();
            if (i_ >= s_.size()) Fail("unterminated start tag");
            if (s_.compare(i_, 2, "/>") == 0) {
                i_ += 2;
                return e;
            }
            if (s_[i_] == '>') break;
            const std::string key = Name();
            // The value must follow '=' at once and be in double quotes; no spaces are allowed
            // around '='.
            if (s_[i_] != '=' || s_[i_ + 1] != '"') Fail("attribute value expected");
            i_ += 2;
            std::string value = Chars('"');
            ++i_;
            if (!e.attrs.emplace(key, value).second) Fail("attribute given twice: " + key);
        }
        ++i_;
        for (;;) {
            if (i_ >= s_.size()) Fail("unterminated element " + e.name);
            if (s_.compare(i_, 2, "</") == 0) {
                i_ += 2;
                // The end tag must repeat the name exactly, with '>' directly after it.
                if (Name() != e.name) Fail("end tag does not match " + e.name);
                if (s_[i_] != '>') Fail("'>' expected");
                ++i_;
                return e;
            }
            if (s_[i_] == '<')
                e.children.push_back(ElementAt());
            else
                e.text += Chars('<');
        }
    }
};

// Wrong root or namespace is reported with EXPECT, so the test goes on checking the rest of the
// picture.
Element ParseSvg(const std::string& svg) {
    Element root = XmlReader(svg).Document();
    EXPECT_EQ(root.name, "svg");
    EXPECT_EQ(root.Attr("xmlns"), "http://www.w3.org/2000/svg");
    return root;
}

// Depth-first search in document order, a parent before its children; an empty cls matches any
// class.
void Collect(const Element& e, const std::string& name, const std::string& cls,
             std::vector<const Element*>& out) {
    if (e.name == name && (cls.empty() || e.Attr("class") == cls)) out.push_back(&e);
    for (const Element& c : e.children) Collect(c, name, cls, out);
}

std::vector<const Element*> All(const Element& root, const std::string& name,
                                const std::string& cls = std::string()) {
    std::vector<const Element*> out;
    Collect(root, name, cls, out);
    return out;
}

// Throws with the count found when it is not exactly one, so a missing or repeated mark fails the
// test.
const Element& One(const Element& root, const std::string& name, const std::string& cls) {
    const auto found = All(root, name, cls);
    if (found.size() != 1)
        throw std::runtime_error(std::to_string(found.size()) + " " + name + "." + cls);
    return *found[0];
}

// The full text of an element and its children.
std::string TextOf(const Element& e) {
    std::string t = e.text;
    for (const Element& c : e.children) t += TextOf(c);
    return t;
}

// Recording blocks keeps each command's result, which PlotOfLastBlock and calc.blocks read.
Calculator WithA(const std::string& a) {
    Calculator calc;
    calc.recordBlocks = true;
    calc.ws.A.SetText(a);
    return calc;
}

// Looks the title up among the main commands first and then among the further ones. The command
// must print before its last block is drawn with '.' as separator.
Element PictureOf(Calculator& calc, const char* command, PlotStyle style = PlotStyle::Default,
                  const std::string& part = std::string()) {
    const CommandInfo* info = FindCommand(command);
    if (!info) info = FindMoreCommand(command);
    EXPECT_EQ(calc.Run(*info), Outcome::Printed) << command;
    return ParseSvg(PlotSvg(PlotOfLastBlock(calc, style, part), '.'));
}

// Builds d.size() rows by cols columns with d[i] at (i, i) and "0" elsewhere. For example,
// Diagonal({"2", "0"}, 2) is "2 0\n0 0\n".
std::string Diagonal(const std::vector<const char*>& d, int cols) {
    std::string text;
    for (size_t i = 0; i < d.size(); ++i) {
        for (int j = 0; j < cols; ++j)
            text += std::string(j ? " " : "") + (j == int(i) ? d[i] : "0");
        text += '\n';
    }
    return text;
}

} // namespace

// ---- Eigenvalues --------------------------------------------------------------------------

TEST(PlotEigenvalues, OneMarkerPerValueOnEqualScalesWithTheAxesThroughZero) {
    struct Case {
        const char* a;
        bool unitCircle;
    };
    const Case cases[] = {
        // 2 +- 3i, 5 and -0.5: all within 100x of 1.
        {"2 -3 0 0\n3 2 0 0\n0 0 5 0\n0 0 0 -0.5", true},
        // The cyclic shift: the fourth roots of unity.
        {"0 1 0 0\n0 0 1 0\n0 0 0 1\n1 0 0 0", true},
        // 1000 is beyond 100x of 1, and so is 0.
        {"1000 0\n0 1", false},
        {"0 1\n0 0", false},
        // Far from the origin on one side: the range still holds 0.
        {"-7000 1\n-1 -7000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        Calculator calc = WithA(c.a);
        const Element svg = PictureOf(calc, "Eig(A)");
        // The block's first part holds the eigenvalues as parallel re and im lists, in the order
        // the markers must follow.
        const BlockPart& values = calc.blocks.back().parts.at(0);

        const Element& frame = One(svg, "rect", "frame");
        const double fx = frame.Num("x"), fy = frame.Num("y");
        const double fw = frame.Num("width"), fh = frame.Num("height");
        const double re0 = frame.Num("data-re0"), re1 = frame.Num("data-re1");
        const double im0 = frame.Num("data-im0"), im1 = frame.Num("data-im1");
        // Equal scales: one unit is as long across as up.
        const double scale = fw / (re1 - re0);
        EXPECT_NEAR(fh / (im1 - im0), scale, scale * 1e-9);
        // px maps a real part to x. py flips the imaginary part so that larger values sit higher,
        // at smaller y.
        auto px = [&](double re) { return fx + (re - re0) * scale; };
        auto py = [&](double im) { return fy + (im1 - im) * scale; };

        // The axes cross at 0 + 0i, inside the frame.
        const auto axes = All(svg, "line", "axis");
        // The first axis line is the vertical one at re = 0, and the second is the horizontal one
        // at im = 0.
        ASSERT_EQ(axes.size(), 2u);
        EXPECT_NEAR(axes[0]->Num("x1"), px(0), 0.01);
        EXPECT_NEAR(axes[1]->Num("y1"), py(0), 0.01);
        EXPECT_TRUE(re0 < 0 && re1 > 0 && im0 < 0 && im1 > 0);

        std::vector<const Element*> markers;
        // Markers are taken from the group whose class is "points", so circles elsewhere, such as
        // the unit circle, are not counted.
        for (const Element* g : All(svg, "g"))
            if (g->Attr("class") == "points") markers = All(*g, "circle");
        ASSERT_EQ(markers.size(), values.re.size());
        for (size_t k = 0; k < markers.size(); ++k) {
            EXPECT_NEAR(markers[k]->Num("cx"), px(double(values.re[k])), 1.0) << k;
            EXPECT_NEAR(markers[k]->Num("cy"), py(double(values.im[k])), 1.0) << k;
            EXPECT_GE(markers[k]->Num("cx"), fx);
            EXPECT_LE(markers[k]->Num("cx"), fx + fw);
        }

        // When drawn, the unit circle is centred at the origin with a radius of one unit in
        // pixels.
        const auto circle = All(svg, "circle", "unit-circle");
        ASSERT_EQ(circle.size(), c.unitCircle ? 1u : 0u);
        if (c.unitCircle) {
            EXPECT_NEAR(circle[0]->Num("cx"), px(0), 0.01);
            EXPECT_NEAR(circle[0]->Num("cy"), py(0), 0.01);
            EXPECT_NEAR(circle[0]->Num("r"), scale, 0.01);
        }
    }
}

// With ',' as separator the tick labels use it, as in "0,5", while x attributes keep '.'.
TEST(PlotEigenvalues, TickLabelsAreRoundNumbersInTheLocalesDecimalForm) {
    Calculator calc = WithA("0 1 0 0\n0 0 1 0\n0 0 0 1\n1 0 0 0");
    calc.Run(*FindCommand("Eig(A)"));
    const Element svg = ParseSvg(PlotSvg(PlotOfLastBlock(calc), ','));
    std::vector<std::string> labels;
    for (const Element* t : All(svg, "text", "tick-label")) labels.push_back(t->text);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "0,5"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "-1"), labels.end());
    // Coordinates keep the point whatever the labels use.
    for (const Element* t : All(svg, "text", "tick-label"))
        EXPECT_EQ(t->Attr("x").find(','), std::string::npos);
    EXPECT_EQ(TextOf(One(svg, "text", "title")), "Eig(A): eigenvalues in the complex plane");
}

// ---- Singular values ----------------------------------------------------------------------

TEST(PlotSingularValues, BarsDescendOnALogScaleWithTheRankTolerance) {
    struct Case {
        const char* command;
        std::string a;
        std::vector<long double> sigma; // descending
        // The tolerance uses the larger dimension, so a 2 x 4 matrix counts 4.
        int size;                       // max(m, n)
        int rank;
    };
    // For the first case the tolerance is 3 * 2^-64 * 5, about 8e-19, so 1e-25 falls below it and
    // the rank is 2.
    const Case cases[] = {
        // Out of order on the diagonal; 1e-25 lies below 3 * 2^-64 * 5.
        {"Svd(A)", Diagonal({"1e-3", "5", "1e-25"}, 3), {5, 1e-3L, 1e-25L}, 3, 2},
        // The 2-norm keeps its singular values unprinted; a 2 x 4 matrix has 2 of them.
        {"Norm(A)", Diagonal({"0.25", "4"}, 4), {4, 0.25L}, 4, 2},
        // An exact zero: a bar with no height, not in the rank.
        {"Svd(A)", Diagonal({"2", "0"}, 2), {2, 0}, 2, 1},
        // All zero: rank 0 and no tolerance line.
        {"Svd(A)", "0 0\n0 0\n0 0", {0, 0}, 3, 0},
        // The further commands built on the singular values draw them too.
        {"Cond(A)", Diagonal({"0.5", "8"}, 2), {8, 0.5L}, 2, 2},
        {"NumRank(A)", Diagonal({"3", "1e-30", "1"}, 3), {3, 1, 1e-30L}, 3, 2},
        {"pinv(A)", Diagonal({"0.25", "4"}, 4), {4, 0.25L}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        Calculator calc = WithA(c.a);
        const Element svg = PictureOf(calc, c.command);
        const Plot plot = PlotOfLastBlock(calc);
        EXPECT_EQ(plot.rank, c.rank);

        const Element& frame = One(svg, "rect", "frame");
        const double top = frame.Num("y"), height = frame.Num("height");
        // The decade bounds are the log10 values at the top and bottom of the frame.
        const double hi = frame.Num("data-decade-top"), lo = frame.Num("data-decade-bottom");
        // A positive value maps linearly in log10 between the two decades. Zero has no logarithm,
        // so it is placed on the baseline.
        auto py = [&](long double s) {
            return s > 0 ? top + height * (hi - std::log10(double(s))) / (hi - lo) : top + height;
        };
        const auto bars = All(svg, "rect", "bar");
        ASSERT_EQ(bars.size(), c.sigma.size());
        for (size_t k = 0; k < bars.size(); ++k) {
            EXPECT_NEAR(bars[k]->Num("y"), py(c.sigma[k]), 1.0) << k;
            // Every bar stands on the frame's bottom edge, so its top y plus its height reaches
            // the baseline.
            EXPECT_NEAR(bars[k]->Num("y") + bars[k]->Num("height"), top + height, 0.01) << k;
            // Every positive value shows, the smallest one too.
            if (c.sigma[k] > 0) {
                EXPECT_GT(bars[k]->Num("height"), 5) << k;
            }
        }
        // The tolerance is max(m, n) * 2^-64 * the largest singular value. For Cond this is 2 *
        // 2^-64 * 8; for the all-zero matrix it is 0, so no line is drawn.
        const long double tol = c.size * std::ldexp(1.0L, -64) * c.sigma[0];
        const auto line = All(svg, "line", "tolerance");
        ASSERT_EQ(line.size(), tol > 0 ? 1u : 0u);
        if (tol > 0) {
            EXPECT_NEAR(line[0]->Num("y1"), py(tol), 1.0);
            EXPECT_NEAR(line[0]->Num("y2"), py(tol), 1.0);
        }
        // The rank must be stated in one of the note texts.
        bool rankSaid = false;
        for (const Element* t : All(svg, "text", "note"))
            rankSaid |=
                TextOf(*t).find("numerical rank " + std::to_string(c.rank)) != std::string::npos;
        EXPECT_TRUE(rankSaid);
    }
}

// ---- Heat maps ----------------------------------------------------------------------------

TEST(PlotHeatMap, ColoursDivergeFromWhiteAtZero) {
    // The range is the largest magnitude, 2. So -2 and 2 take the two end colours and zeros stay
    // white, while 1 and 0.5 sit a half and a quarter of the way from white towards the colour of
    // 2.
    Calculator calc = WithA("-2 0 1\n2 0.5 0");
    const Element svg = PictureOf(calc, "A");
    const auto cells = All(One(svg, "g", "cells"), "rect");
    ASSERT_EQ(cells.size(), 6u);
    const char* want[] = {"#2166ac", "#ffffff", "#d98c95", "#b2182b", "#ecc5ca", "#ffffff"};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(cells[k]->Attr("fill"), want[k]) << k;
    // Row-major, row 1 on top.
    EXPECT_LT(cells[0]->Num("y"), cells[3]->Num("y"));
    EXPECT_LT(cells[0]->Num("x"), cells[1]->Num("x"));
    EXPECT_EQ(One(svg, "rect", "colour-bar").Attr("data-range"), "2");
}

TEST(PlotHeatMap, LargeMatricesAreAveragedInBlocksAndSaySo) {
    Rng rng(22);
    struct Case {
        int rows, cols, cellRows, cellCols;
    };
    // 500 rows averaged in blocks of 3 give 167 cells, the last holding 2 rows; 401 rows give 134
    // cells. Three columns and 200 x 200 are kept whole.
    const Case cases[] = {{500, 500, 167, 167}, {401, 3, 134, 3}, {200, 200, 200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        const Rozurad2::RCOMat m = RandomMatrix(c.rows, c.cols, rng);
        const Plot plot = HeatMapOf("A", m, c.rows, c.cols);
        ASSERT_EQ(plot.cells.size(), size_t(c.cellRows));
        ASSERT_EQ(plot.cells[0].size(), size_t(c.cellCols));
        // The last block of rows holds what is left: each cell is the mean of its entries.
        const size_t i = plot.cells.size() - 1, j = plot.cells[0].size() - 1;
        long double sum = 0;
        int count = 0;
        // Rows run to the matrix end, and columns stop at the block edge or the matrix edge,
        // whichever comes first.
        for (size_t a = i * plot.blockRows; a < size_t(c.rows); ++a)
            for (size_t b = j * plot.blockCols; b < size_t(c.cols) && b < (j + 1) * plot.blockCols;
                 ++b, ++count)
                sum += m[a][b];
        EXPECT_EQ(plot.cells[i][j], sum / count);

        const Element svg = ParseSvg(PlotSvg(plot, '.'));
        EXPECT_EQ(All(One(svg, "g", "cells"), "rect").size(), size_t(c.cellRows) * c.cellCols);
        // Averaging, and the note saying so, happen when either side exceeds 200.
        const bool averaged = c.rows > 200 || c.cols > 200;
        EXPECT_EQ(TextOf(One(svg, "text", "note")).find("averaged") != std::string::npos, averaged);
    }
}

// PlotOfOperand reads a pane by its letter. A bad item throws CalcError, and a 500 x 500 pane is
// averaged to 167 x 167 cells.
TEST(PlotHeatMap, OperandsAndFactorsByName) {
    Calculator calc = WithA("4 3\n6 3");
    calc.ws.B.SetText("1 2 3");
    const Plot b = PlotOfOperand(calc, 'B');
    EXPECT_EQ(b.title, "B");
    EXPECT_EQ(b.cells.size(), 1u);
    EXPECT_EQ(b.cells[0].size(), 3u);
    calc.ws.A.SetText("1 x");
    EXPECT_THROW(PlotOfOperand(calc, 'A'), CalcError);
    std::string big;
    for (int i = 0; i < 500; ++i)
        for (int j = 0; j < 500; ++j) big += std::to_string(i - j) + (j < 499 ? " " : "\n");
    calc.ws.A.SetText(big);
    const Element svg = ParseSvg(PlotSvg(PlotOfOperand(calc, 'A'), '.'));
    EXPECT_EQ(All(One(svg, "g", "cells"), "rect").size(), 167u * 167u);

    calc.ws.A.SetText("4 3\n6 3");
    // LU draws its first part by default. The part name "u" in lower case selects U, whose entry
    // below the diagonal is 0.
    calc.Run(*FindCommand("LU(A)"));
    const Plot first = PlotOfLastBlock(calc);
    EXPECT_EQ(first.title, "LU(A) L");
    const Plot u = PlotOfLastBlock(calc, PlotStyle::Default, "u");
    EXPECT_EQ(u.title, "LU(A) U");
    EXPECT_EQ(u.cells[1][0], 0);
    calc.Run(*FindCommand("Svd(A)"));
    // Svd's default picture is its singular values; as a heat map it shows U unless a part such as
    // V is named.
    EXPECT_EQ(PlotOfLastBlock(calc).kind, Plot::Kind::SingularValues);
    EXPECT_EQ(PlotOfLastBlock(calc, PlotStyle::HeatMap, "V").title, "Svd(A) V");
    EXPECT_EQ(PlotOfLastBlock(calc, PlotStyle::HeatMap).title, "Svd(A) U");
}

// ---- No picture ---------------------------------------------------------------------------

TEST(PlotRefusals, EachSaysWhy) {
    // Each refusal throws NoPicture, and its message must contain the stated reason, including the
    // list of parts when a part is unknown.
    struct Case {
        const char* a;
        const char* command;
        PlotStyle style;
        const char* part;
        const char* message;
    };
    const Case cases[] = {
        {"1 2\n3 4", "Det(A)", PlotStyle::Default, "", "Det(A) is a single number"},
        {"1 2\n3 4", "Norm(A)", PlotStyle::HeatMap, "", "Norm(A) has no matrix"},
        {"1 2 3", "inv(A)", PlotStyle::Default, "", "inv(A) was refused"},
        {"1 2\n3 4", "Eig(A)", PlotStyle::HeatMap, "", "Eig(A) has no matrix"},
        {"1 2\n3 4", "QR(A)", PlotStyle::Default, "W", "QR(A) has no part W (its parts: Q, R)"},
    };
    for (const Case& c : cases) {
        Calculator calc = WithA(c.a);
        calc.Run(*FindCommand(c.command));
        try {
            PlotOfLastBlock(calc, c.style, c.part);
            ADD_FAILURE() << c.command << " drew a picture";
        } catch (const NoPicture& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A fresh calculator has no block to draw, and an empty pane has no operand to draw.
    Calculator empty;
    EXPECT_THROW(PlotOfLastBlock(empty), NoPicture);
    empty.ws.A.SetText("");
    EXPECT_THROW(PlotOfOperand(empty, 'A'), NoPicture);
}
