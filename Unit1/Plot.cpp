/*
 * Turns a finished result block, or an operand pane, into a Plot and writes that plot as a
 * standalone SVG document. There are three kinds: eigenvalues as points in the complex plane,
 * singular values as bars on a log scale, and a matrix as a heat map. PlotOfBlock picks which part
 * of the block to draw, by the part's name when one is given and otherwise by a fixed order of
 * preference. PlotSvg then hands the plot to the writer for its kind, and each writer builds its
 * text through the Svg class and the shared tick helpers. Coordinates and data attributes always
 * use a decimal point, and only the visible number labels use the locale's separator. Anything
 * that cannot be drawn is refused by throwing NoPicture with a sentence for the user.
 */
#include "Unit1/Plot.h"

#include "Unit1/Calculator.h"
#include "Unit1/Pane.h"
#include "Unit1/Report.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Unit1 {

using Rozurad2::RCOMat;

namespace {

// ---- Finding what to draw -------------------------------------------------------------------

std::string PartName(const BlockPart& p) {
    // A part with an empty label is the block's main result: messages call it "the result", and
    // PlotOfBlock accepts "result" as its name.
    return p.label.empty() ? std::string("the result") : p.label;
}

// Builds a complex-plane plot from the part's real and imaginary parts.
Plot ComplexPlaneOf(const std::string& title, const BlockPart& p) {
    Plot plot;
    plot.kind = Plot::Kind::ComplexPlane;
    plot.title = title;
    plot.re = p.re;
    plot.im = p.im;
    // Pads the imaginary parts with zeros to the length of the real parts, so a part with no
    // imaginary values plots on the real axis. If there are more imaginary values than real ones,
    // the extra ones are cut off.
    plot.im.resize(plot.re.size(), 0.0L);
    return plot;
}

// sigma in descending order, the tolerance max(rows, cols) * 2^-64 * sigma_1 and the rank.
Plot SingularValuesOf(const std::string& title, std::vector<long double> sigma, int32_t rows,
                      int32_t cols) {
    // Builds a singular-value plot: the values sorted high to low, a tolerance and the numerical
    // rank.
    Plot plot;
    plot.kind = Plot::Kind::SingularValues;
    plot.title = title;
    plot.rows = rows;
    plot.cols = cols;
    // Values that are not numbers cannot be ordered; they are left out of the bars.
    sigma.erase(
        std::remove_if(sigma.begin(), sigma.end(), [](long double s) { return std::isnan(s); }),
        sigma.end());
    // NaN values were removed first because they would break the ordering that std::sort needs.
    std::sort(sigma.begin(), sigma.end(), [](long double a, long double b) { return a > b; });
    plot.sigma = std::move(sigma);
    const long double top = plot.sigma.empty() ? 0.0L : plot.sigma.front();
    const int32_t size = std::max(rows, cols);
    // For example, a 3 x 4 matrix with sigma_1 = 10 gives a tolerance of 4 * 2^-64 * 10, about
    // 2.17e-18. An empty list gives a top value of 0 and so a tolerance of 0.
    plot.tolerance = static_cast<long double>(size) * std::ldexp(1.0L, -64) * top;
    // Only values strictly above the tolerance count towards the rank, which is the same test that
    // colours a bar blue in SingularValuesSvg.
    plot.rank = static_cast<int32_t>(std::count_if(
        plot.sigma.begin(), plot.sigma.end(), [&](long double s) { return s > plot.tolerance; }));
    return plot;
}

// Reads the singular values from an SVD's S matrix or from a plain list of values.
Plot SingularValuesOfPart(const std::string& title, const BlockPart& p, int32_t kind) {
    if (p.type == BlockPart::Type::Matrix && kind == rkSVD) {
        // S of an SVD: the singular values lie on its diagonal.
        std::vector<long double> sigma;
        // Takes only the min(rows, cols) diagonal entries, so a 3 x 2 S yields two values.
        for (int32_t i = 0; i < p.rows && i < p.cols; ++i)
            sigma.push_back(p.matrix[static_cast<size_t>(i)][static_cast<size_t>(i)]);
        return SingularValuesOf(title, std::move(sigma), p.rows, p.cols);
    }
    // A list of values: its part carries the matrix's shape when the command knew it;
    // otherwise the matrix is taken as square.
    const auto n = static_cast<int32_t>(p.re.size());
    return SingularValuesOf(title, p.re, p.rows > 0 ? p.rows : n, p.cols > 0 ? p.cols : n);
}

// A list of values is recognised as singular values only by its exact label.
bool IsSingularValues(const BlockPart& p) {
    return p.type == BlockPart::Type::Values && p.label == "singular values";
}

int MatrixParts(const ResultBlock& b) {
    return static_cast<int>(std::count_if(b.parts.begin(), b.parts.end(), [](const BlockPart& p) {
        return p.type == BlockPart::Type::Matrix;
    }));
}

// Uses the block title alone only when the block has a single matrix part and that part has no
// label. Otherwise the label is appended, so a part labelled S gets the title followed by " S".
Plot HeatMapOfPart(const ResultBlock& b, const BlockPart& p) {
    const std::string title =
        MatrixParts(b) > 1 || !p.label.empty() ? b.title + " " + p.label : b.title;
    return HeatMapOf(title, p.matrix, p.rows, p.cols);
}

// Compares two names ignoring ASCII case; names of different lengths never match.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- Writing SVG ----------------------------------------------------------------------------

// A coordinate with at most two decimals and a point, whatever the locale.
std::string Num(long double v) {
    // Uses std::to_chars, which ignores the locale, so the output always has a decimal point. A
    // non-finite value is written as 0. Trailing zeros and then a bare point are removed: 12.50
    // becomes 12.5, 3.00 becomes 3, and -0.001 becomes -0.00, then -0, then 0.
    char buf[64];
    double d = static_cast<double>(v);
    if (!std::isfinite(d)) d = 0;
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Replaces &, <, > and " with their entities, so the text can go both between tags and inside the
// double-quoted attributes that this writer uses.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The full value, for the data attributes a reader of the file may use.
std::string Exact(long double v) {
    char buf[64];
    // 21 significant digits are enough to hold an 80-bit long double exactly. snprintf follows the
    // C locale's LC_NUMERIC, so a comma can appear and is turned back into a point.
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    // A locale's decimal comma is not a number in SVG.
    for (char* p = buf; *p; ++p)
        if (*p == ',') *p = '.';
    return buf;
}

// Collects the SVG text in out_. The constructor writes the header, a white background and the
// centred title, and the drawing calls then append elements in painting order, so later elements
// cover earlier ones.
class Svg {
  public:
    Svg(double width, double height, const std::string& title) {
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" +
                Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
                "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
        out_ += "<title>" + Escaped(title) + "</title>\n";
        out_ += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
        Text(width / 2, 28, title, "middle", "title", "font-size=\"15\" font-weight=\"bold\"");
    }
    void Raw(const std::string& s) { out_ += s; }
    void Line(long double x1, long double y1, long double x2, long double y2,
              const std::string& cls, const std::string& style) {
        out_ += "<line class=\"" + cls + "\" x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" +
                Num(x2) + "\" y2=\"" + Num(y2) + "\" " + style + "/>\n";
    }
    void Text(long double x, long double y, const std::string& text, const char* anchor,
              const std::string& cls, const std::string& extra = std::string()) {
        out_ += "<text class=\"" + cls + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) +
                "\" text-anchor=\"" + anchor + "\"" + (extra.empty() ? "" : " " + extra) + ">" +
                Escaped(text) + "</text>\n";
    }
    // Moves the text out, so Finish must be called once and nothing may be added afterwards.
    std::string Finish() {
        out_ += "</svg>\n";
        return std::move(out_);
    }

  private:
    std::string out_;
};

// These style attributes are pasted into elements exactly as written.
const char* const kGrid = "stroke=\"#e2e2e2\" stroke-width=\"1\"";
const char* const kTick = "stroke=\"#333\" stroke-width=\"1\"";
const char* const kAxis = "stroke=\"#333\" stroke-width=\"1.2\"";

// The frame of the plotting area, with the data range it spans.
void Frame(Svg& svg, long double x, long double y, long double w, long double h,
           const std::string& data) {
    // data must be either empty or begin with a space, because it is appended straight after the
    // stroke attribute.
    svg.Raw("<rect class=\"frame\" x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) +
            "\" height=\"" + Num(h) + "\" fill=\"none\" stroke=\"#333\"" + data + "/>\n");
}

// A round step (1, 2 or 5 times a power of ten) that cuts span into about `parts` pieces.
long double NiceStep(long double span, int parts) {
    // Zero, negative, NaN or infinite spans all give a step of 1.
    if (!(span > 0) || !std::isfinite(span)) return 1;
    const long double raw = span / parts;
    const long double mag = std::pow(10.0L, std::floor(std::log10(raw)));
    const long double norm = raw / mag;
    // Example: a span of 7 in 6 parts gives raw 1.17, which rounds down to a step of 1. A span of
    // 2.24 gives raw 0.373, magnitude 0.1 and norm 3.73, which becomes a step of 0.5.
    const long double f = norm < 1.5L ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
    return f * mag;
}

// The multiples of step within [lo, hi].
std::vector<long double> Ticks(long double lo, long double hi, long double step) {
    std::vector<long double> ticks;
    // The 1e-9 slack keeps a bound that lies on a multiple of step but was computed a little off.
    // Example: lo = -1.12, hi = 1.12, step = 0.5 gives the ticks -1, -0.5, 0, 0.5 and 1. The list
    // is capped at 100 ticks.
    const long double first = std::ceil(lo / step - 1e-9L);
    for (long double k = first; k * step <= hi + step * 1e-9L && ticks.size() < 100; k += 1)
        ticks.push_back(k * step);
    return ticks;
}

std::string TickLabel(long double v, long double step, char sep) {
    // Round away the last bits of k * step so that 0.30000000000000004 reads 0.3.
    if (std::fabs(v) < step * 1e-6L) return "0";
    return GeneralRendering(v, sep);
}

// Adds the count to the right word form: "1 eigenvalue", "0 eigenvalues", "3 eigenvalues".
std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- Eigenvalues in the complex plane -------------------------------------------------------

std::string ComplexPlaneSvg(const Plot& plot, char sep) {
    // The plotting area is a square with side F = 420 at (90, 56) on a 560 x 560 canvas.
    const long double X0 = 90, Y0 = 56, F = 420;
    Svg svg(560, 560, plot.title + ": eigenvalues in the complex plane");

    // The ranges start at 0, so the origin is always inside them and the axes drawn at px(0) and
    // py(0) fall within the frame.
    long double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool circle = true;
    size_t drawn = 0;
    for (size_t k = 0; k < plot.re.size(); ++k) {
        const long double x = plot.re[k], y = plot.im[k];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        ++drawn;
        xlo = std::min(xlo, x);
        xhi = std::max(xhi, x);
        ylo = std::min(ylo, y);
        yhi = std::max(yhi, y);
        const long double r = std::hypot(x, y);
        // The unit circle is drawn only if every finite eigenvalue has a modulus between 0.01 and
        // 100. A NaN modulus fails this test too.
        if (!(r >= 0.01L && r <= 100)) circle = false;
    }
    if (drawn == 0) circle = false;
    if (circle) {
        xlo = std::min(xlo, -1.0L), xhi = std::max(xhi, 1.0L);
        ylo = std::min(ylo, -1.0L), yhi = std::max(yhi, 1.0L);
    }
    // Equal scales: one span for both axes, each range centred on its data, with a margin.
    long double span = std::max(xhi - xlo, yhi - ylo);
    // Covers the case where every point is at the origin.
    if (!(span > 0)) span = 2;
    span *= 1.12L;
    const long double x0 = (xlo + xhi) / 2 - span / 2, x1 = x0 + span;
    const long double y0 = (ylo + yhi) / 2 - span / 2, y1 = y0 + span;
    const long double scale = F / span;
    auto px = [&](long double x) { return X0 + (x - x0) * scale; };
    // The y axis is flipped because SVG y grows downwards.
    auto py = [&](long double y) { return Y0 + (y1 - y) * scale; };

    const long double step = NiceStep(span, 6);
    for (long double t : Ticks(x0, x1, step)) {
        svg.Line(px(t), Y0, px(t), Y0 + F, "grid", kGrid);
        svg.Line(px(t), Y0 + F, px(t), Y0 + F + 5, "tick", kTick);
        svg.Text(px(t), Y0 + F + 19, TickLabel(t, step, sep), "middle", "tick-label");
    }
    for (long double t : Ticks(y0, y1, step)) {
        svg.Line(X0, py(t), X0 + F, py(t), "grid", kGrid);
        svg.Line(X0 - 5, py(t), X0, py(t), "tick", kTick);
        svg.Text(X0 - 8, py(t) + 4, TickLabel(t, step, sep), "end", "tick-label");
    }
    svg.Line(px(0), Y0, px(0), Y0 + F, "axis", kAxis);
    svg.Line(X0, py(0), X0 + F, py(0), "axis", kAxis);
    // The circle's radius is one data unit, which equals scale in pixels.
    if (circle)
        svg.Raw("<circle class=\"unit-circle\" cx=\"" + Num(px(0)) + "\" cy=\"" + Num(py(0)) +
                "\" r=\"" + Num(scale) +
                "\" fill=\"none\" stroke=\"#777\" stroke-dasharray=\"5 4\"/>\n");
    // The exact data ranges go into data attributes, so a reader of the file can map pixels back
    // to values.
    Frame(svg, X0, Y0, F, F,
          " data-re0=\"" + Exact(x0) + "\" data-re1=\"" + Exact(x1) + "\" data-im0=\"" + Exact(y0) +
              "\" data-im1=\"" + Exact(y1) + "\"");
    svg.Text(X0 + F, Y0 + F + 40, "Re", "end", "axis-label");
    svg.Text(X0 - 50, Y0 - 8, "Im", "start", "axis-label");

    svg.Raw("<g class=\"points\" fill=\"#c62828\" fill-opacity=\"0.75\" stroke=\"#5a0000\" "
            "stroke-width=\"0.8\">\n");
    // The points are drawn in a second pass so they lie over the grid and axes. They are skipped
    // by the same test as before, so the count of drawn points matches the note.
    for (size_t k = 0; k < plot.re.size(); ++k) {
        const long double x = plot.re[k], y = plot.im[k];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        svg.Raw("<circle cx=\"" + Num(px(x)) + "\" cy=\"" + Num(py(y)) + "\" r=\"3.5\"/>\n");
    }
    svg.Raw("</g>\n");

    std::string note = Count(drawn, "eigenvalue", "eigenvalues");
    if (drawn < plot.re.size())
        note += "; " + Count(plot.re.size() - drawn, "value", "values") + " not finite, not drawn";
    if (circle) note += "; dashed: the unit circle";
    svg.Text(X0, Y0 + F + 62, note, "start", "note");
    return svg.Finish();
}

// ---- Singular values on a log scale ---------------------------------------------------------

// 10^e as the program writes powers of ten: 1E-5, 1, 1E3.
std::string PowerOfTenLabel(int e) {
    return e == 0 ? std::string("1") : "1E" + std::to_string(e);
}

// The plotting area is 480 x 300 at (90, 56) on a 610 x 450 canvas.
std::string SingularValuesSvg(const Plot& plot, char sep) {
    const long double X0 = 90, Y0 = 56, W = 480, H = 300;
    Svg svg(610, 450, plot.title + ": singular values");
    const size_t n = plot.sigma.size();

    // The decades from the smallest positive value (or the tolerance) to the largest.
    long double smallest = 0;
    // Takes the smallest positive finite value, and the tolerance as well, so that the dashed line
    // falls inside the range.
    for (long double s : plot.sigma)
        if (s > 0 && std::isfinite(s)) smallest = smallest > 0 ? std::min(smallest, s) : s;
    if (plot.tolerance > 0 && std::isfinite(plot.tolerance))
        smallest = smallest > 0 ? std::min(smallest, plot.tolerance) : plot.tolerance;
    long double largest = 0;
    for (long double s : plot.sigma)
        if (std::isfinite(s)) largest = std::max(largest, s);
    // Whole decades, on a round step, with room below the smallest value for its bar to show.
    int lo = -1, hi = 1, step = 1;
    if (smallest > 0 && largest > 0) {
        const long double top = std::log10(largest), bottom = std::log10(smallest);
        // Leaves at least half a decade below the smallest value, and more when the data spread
        // over more than 12.5 decades. Example: largest 10 and smallest 2.17e-18 give top 1,
        // bottom -17.66, below -19 and above 1. NiceStep(20, 8) = 2, so lo = -20, hi = 2 and the
        // grid lines fall every 2 decades.
        const long double below = std::floor(bottom - std::max(0.5L, (top - bottom) / 25));
        long double above = std::ceil(top);
        if (above <= below) above = below + 1;
        const long double round = std::max(1.0L, NiceStep(above - below, 8));
        lo = static_cast<int>(std::floor(below / round) * round);
        hi = static_cast<int>(std::ceil(above / round) * round);
        step = static_cast<int>(round);
    }
    // Zero, negative and NaN values map to the baseline and get no height. Infinity maps to the
    // top edge, and anything else is clamped into the area.
    auto py = [&](long double s) -> long double {
        if (!(s > 0)) return Y0 + H;
        if (std::isinf(s)) return Y0;
        const long double y = Y0 + H * (hi - std::log10(s)) / (hi - lo);
        return std::clamp(y, Y0, Y0 + H);
    };

    for (int e = lo; e <= hi; e += step) {
        const long double y = Y0 + H * (hi - e) / (hi - lo);
        svg.Line(X0, y, X0 + W, y, "grid", kGrid);
        svg.Line(X0 - 5, y, X0, y, "tick", kTick);
        svg.Text(X0 - 8, y + 4, PowerOfTenLabel(e), "end", "tick-label");
    }
    // Each value gets an equal slot, and its bar fills the middle 70% of that slot.
    const long double slot = n ? W / static_cast<long double>(n) : W;
    if (n) {
        const auto kstep = static_cast<size_t>(std::max(1.0L, NiceStep(n, 8)));
        // Labels index 1 and then the multiples of kstep: for 40 values NiceStep gives 5, so the
        // labels are 1, 5, 10, ..., 40.
        for (size_t k = 1; k <= n; k = (k == 1 && kstep > 1) ? kstep : k + kstep) {
            const long double x = X0 + (static_cast<long double>(k) - 0.5L) * slot;
            svg.Line(x, Y0 + H, x, Y0 + H + 5, "tick", kTick);
            svg.Text(x, Y0 + H + 19, std::to_string(k), "middle", "tick-label");
        }
    }

    svg.Raw("<g class=\"bars\" stroke=\"none\">\n");
    size_t zeros = 0;
    for (size_t k = 0; k < n; ++k) {
        const long double s = plot.sigma[k];
        // Counts every value that is not positive, since none of them can show a bar on a log
        // scale.
        if (!(s > 0)) ++zeros;
        const long double top = py(s);
        // Above the tolerance: part of the numerical rank.
        const char* fill = s > plot.tolerance ? "#1f5fa8" : "#9e9e9e";
        svg.Raw("<rect class=\"bar\" x=\"" + Num(X0 + (k + 0.15L) * slot) + "\" y=\"" + Num(top) +
                "\" width=\"" + Num(slot * 0.7L) + "\" height=\"" + Num(Y0 + H - top) +
                "\" fill=\"" + fill + "\" data-value=\"" + Exact(plot.sigma[k]) + "\"/>\n");
    }
    svg.Raw("</g>\n");
    // A zero tolerance has no place on a log axis, so no line is drawn for it.
    if (plot.tolerance > 0)
        svg.Line(X0, py(plot.tolerance), X0 + W, py(plot.tolerance), "tolerance",
                 "stroke=\"#c62828\" stroke-width=\"1.5\" stroke-dasharray=\"7 4\"");
    Frame(svg, X0, Y0, W, H,
          " data-decade-top=\"" + std::to_string(hi) + "\" data-decade-bottom=\"" +
              std::to_string(lo) + "\"");
    svg.Text(X0 + W, Y0 + H + 38, "k", "end", "axis-label");
    svg.Text(X0 - 50, Y0 - 10, "\xcf\x83\xe2\x82\x96", "start", "axis-label"); // sigma_k

    const std::string m = std::to_string(plot.rows), c = std::to_string(plot.cols);
    std::string line1 =
        Count(n, "singular value", "singular values") + " of a " + m + " \xc3\x97 " + c + " matrix";
    if (zeros) line1 += "; " + std::to_string(zeros) + " equal to 0 (no bar on a log scale)";
    svg.Text(X0, Y0 + H + 58, line1, "start", "note");
    // The tolerance is printed with ExponentRendering and the locale's separator, unlike the
    // coordinates.
    const std::string line2 =
        "dashed: tolerance " + std::to_string(std::max(plot.rows, plot.cols)) +
        "\xc2\xb7"
        "2\xe2\x81\xbb\xe2\x81\xb6\xe2\x81\xb4\xc2\xb7\xcf\x83\xe2\x82\x81 = " +
        ExponentRendering(plot.tolerance, sep) + "; numerical rank " + std::to_string(plot.rank);
    svg.Text(X0, Y0 + H + 78, line2, "start", "note");
    return svg.Finish();
}

// ---- Heat maps ------------------------------------------------------------------------------

// The diverging scale: blue (-1), white (0), red (+1); grey for a value that is not a number.
std::string Colour(long double v, long double range) {
    // Blends from white towards the red end for t >= 0 and towards the blue end for t < 0, with t
    // clamped to [-1, 1] so an infinity takes the full colour. Example: v = -range/2 gives 255 +
    // 0.5 * (33 - 255) = 144, then 178.5 rounds to 179 and 213.5 to 214, giving #90b3d6.
    if (std::isnan(v)) return "#9e9e9e";
    long double t = v / range;
    t = std::clamp(t, -1.0L, 1.0L);
    static const int red[3] = {178, 24, 43}, blue[3] = {33, 102, 172};
    const int* end = t >= 0 ? red : blue;
    const long double a = std::fabs(t);
    char buf[8];
    int rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<int>(std::lround(255 + a * (end[i] - 255)));
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return buf;
}

// Every cell is square: min(40, 440 / columns, 440 / rows). A 3 x 5 plot gets 40-pixel cells and a
// 200 x 120 grid. The canvas is at least 420 wide and tall enough for the grid or the colour bar,
// whichever is taller.
std::string HeatMapSvg(const Plot& plot, char sep) {
    const auto R = static_cast<int32_t>(plot.cells.size());
    const auto C = static_cast<int32_t>(R ? plot.cells[0].size() : 0);
    const long double X0 = 70, Y0 = 76, side = 440, barH = 300, barW = 18;
    const long double cell = std::min({40.0L, side / std::max(C, 1), side / std::max(R, 1)});
    const long double w = cell * C, h = cell * R;
    const long double barX = X0 + w + 34;
    const long double width = std::max(barX + barW + 90, 420.0L);
    const long double height = Y0 + std::max(h, barH) + 66;
    Svg svg(static_cast<double>(width), static_cast<double>(height), plot.title + ": heat map");

    // The range is the largest finite magnitude. Infinities do not widen it and are coloured at
    // the full ends, while NaN only sets the note.
    long double range = 0;
    bool nan = false;
    for (const auto& row : plot.cells)
        for (long double v : row) {
            if (std::isfinite(v))
                range = std::max(range, std::fabs(v));
            else if (std::isnan(v))
                nan = true;
        }
    // With all values zero or non-finite, a range of 1 avoids dividing by zero in Colour.
    if (range == 0) range = 1;

    svg.Raw("<g class=\"cells\" stroke=\"none\" shape-rendering=\"crispEdges\">\n");
    for (int32_t i = 0; i < R; ++i)
        for (int32_t j = 0; j < C; ++j)
            svg.Raw("<rect x=\"" + Num(X0 + j * cell) + "\" y=\"" + Num(Y0 + i * cell) +
                    "\" width=\"" + Num(cell) + "\" height=\"" + Num(cell) + "\" fill=\"" +
                    Colour(plot.cells[static_cast<size_t>(i)][static_cast<size_t>(j)], range) +
                    "\"/>\n");
    svg.Raw("</g>\n");
    Frame(svg, X0, Y0, w, h, "");

    // Row numbers on the left, column numbers on top, at the entries they name.
    auto indexTicks = [&](int32_t count, long double length, bool rows) {
        const auto step = static_cast<int32_t>(std::max(1.0L, NiceStep(count, 8)));
        for (int32_t k = 1; k <= count; k = (k == 1 && step > 1) ? step : k + step) {
            const long double at = (k - 0.5L) / count * length;
            if (rows) {
                svg.Line(X0 - 4, Y0 + at, X0, Y0 + at, "tick", kTick);
                svg.Text(X0 - 7, Y0 + at + 4, std::to_string(k), "end", "tick-label");
            } else {
                svg.Line(X0 + at, Y0 - 4, X0 + at, Y0, "tick", kTick);
                svg.Text(X0 + at, Y0 - 8, std::to_string(k), "middle", "tick-label");
            }
        }
    };
    indexTicks(plot.rows, h, true);
    indexTicks(plot.cols, w, false);

    // The colour bar, red at the top (+range) to blue at the bottom (-range).
    svg.Raw("<defs><linearGradient id=\"diverging\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
            "<stop offset=\"0\" stop-color=\"#b2182b\"/>"
            "<stop offset=\"0.5\" stop-color=\"#ffffff\"/>"
            "<stop offset=\"1\" stop-color=\"#2166ac\"/></linearGradient></defs>\n");
    svg.Raw("<rect class=\"colour-bar\" x=\"" + Num(barX) + "\" y=\"" + Num(Y0) + "\" width=\"" +
            Num(barW) + "\" height=\"" + Num(barH) +
            "\" fill=\"url(#diverging)\" stroke=\"#333\" data-range=\"" + Exact(range) + "\"/>\n");
    const long double step = NiceStep(2 * range, 6);
    for (long double t : Ticks(-range, range, step)) {
        // A tick at +range lands at the top of the bar and one at -range at the bottom.
        const long double y = Y0 + (range - t) / (2 * range) * barH;
        svg.Line(barX + barW, y, barX + barW + 4, y, "tick", kTick);
        svg.Text(barX + barW + 7, y + 4, TickLabel(t, step, sep), "start", "tick-label");
    }

    const std::string times = " \xc3\x97 ";
    std::string note = std::to_string(plot.rows) + times + std::to_string(plot.cols);
    if (plot.blockRows > 1 || plot.blockCols > 1)
        note += ", averaged in blocks of " + std::to_string(plot.blockRows) + times +
                std::to_string(plot.blockCols) + " entries: " + std::to_string(R) + times +
                std::to_string(C) + " cells";
    if (nan) note += "; grey: not a number";
    svg.Text(X0, Y0 + std::max(h, barH) + 40, note, "start", "note");
    return svg.Finish();
}

} // namespace

// ---- The plot of a block --------------------------------------------------------------------

Plot PlotOfBlock(const ResultBlock& b, PlotStyle style, const std::string& part) {
    // Refused, cancelled and dropped blocks are turned away before any part is looked at.
    if (b.state == ResultBlock::State::Refused)
        throw NoPicture(b.title + " was refused: there is nothing to draw");
    if (b.state == ResultBlock::State::Cancelled)
        throw NoPicture(b.title + " was cancelled: there is nothing to draw");
    if (b.dropped)
        throw NoPicture("The numbers of " + b.title +
                        " were let go to save memory; run the command again to draw it");

    // Looks up the named part. The loop does not stop at the first match, so if two labels match,
    // the last one wins.
    if (!part.empty()) {
        const BlockPart* p = nullptr;
        for (const BlockPart& k : b.parts)
            if (SameName(k.label, part) || (k.label.empty() && SameName(part, "result"))) p = &k;
        if (!p) {
            std::string names;
            for (const BlockPart& k : b.parts) names += (names.empty() ? "" : ", ") + PartName(k);
            throw NoPicture(b.title + " has no part " + part +
                            (names.empty() ? "" : " (its parts: " + names + ")"));
        }
        // A matrix part always becomes a heat map, whatever style was asked for.
        if (p->type == BlockPart::Type::Matrix) return HeatMapOfPart(b, *p);
        if (style == PlotStyle::HeatMap)
            throw NoPicture("The " + PartName(*p) + " of " + b.title +
                            " is not a matrix: it has no heat map");
        if (p->type == BlockPart::Type::Complex) return ComplexPlaneOf(b.title, *p);
        if (IsSingularValues(*p)) return SingularValuesOfPart(b.title, *p, b.kind);
        throw NoPicture("The " + PartName(*p) + " of " + b.title + " has no picture");
    }

    // Without a part name, the heat-map style takes the first matrix part. Otherwise the order is:
    // the first complex part, then an SVD's S as bars, then a singular-value list, then the first
    // matrix as a heat map.
    if (style == PlotStyle::HeatMap) {
        for (const BlockPart& k : b.parts)
            if (k.type == BlockPart::Type::Matrix) return HeatMapOfPart(b, k);
        throw NoPicture(b.title + " has no matrix to draw as a heat map");
    }
    for (const BlockPart& k : b.parts)
        if (k.type == BlockPart::Type::Complex) return ComplexPlaneOf(b.title, k);
    if (b.kind == rkSVD)
        for (const BlockPart& k : b.parts)
            if (k.type == BlockPart::Type::Matrix && k.label == "S")
                return SingularValuesOfPart(b.title, k, b.kind);
    for (const BlockPart& k : b.parts)
        if (IsSingularValues(k)) return SingularValuesOfPart(b.title, k, b.kind);
    for (const BlockPart& k : b.parts)
        if (k.type == BlockPart::Type::Matrix) return HeatMapOfPart(b, k);
    // The first scalar or dimension part in order decides which refusal is given.
    for (const BlockPart& k : b.parts) {
        if (k.type == BlockPart::Type::Scalar)
            throw NoPicture(b.title + " is a single number: it has no picture");
        if (k.type == BlockPart::Type::Dimension)
            throw NoPicture(b.title + " is a dimension: it has no picture");
    }
    throw NoPicture(b.title + " has nothing to draw");
}

Plot PlotOfLastBlock(const Calculator& calc, PlotStyle style, const std::string& part) {
    // Only the most recent block is drawn.
    if (calc.blocks.empty()) throw NoPicture("There is no result to draw");
    return PlotOfBlock(calc.blocks.back(), style, part);
}

// Builds a heat map of a rows x cols matrix, averaging the entries in blocks when the matrix is
// large.
Plot HeatMapOf(const std::string& title, const RCOMat& m, int32_t rows, int32_t cols) {
    if (rows <= 0 || cols <= 0) throw NoPicture(title + " is empty: there is nothing to draw");
    Plot plot;
    plot.kind = Plot::Kind::HeatMap;
    plot.title = title;
    plot.rows = rows;
    plot.cols = cols;
    // Equal blocks, as few entries each as keep the cells within the limit.
    plot.blockRows = (rows + kHeatMapMaxCells - 1) / kHeatMapMaxCells;
    plot.blockCols = (cols + kHeatMapMaxCells - 1) / kHeatMapMaxCells;
    const int32_t R = (rows + plot.blockRows - 1) / plot.blockRows;
    const int32_t C = (cols + plot.blockCols - 1) / plot.blockCols;
    plot.cells.assign(static_cast<size_t>(R), std::vector<long double>(static_cast<size_t>(C)));
    for (int32_t i = 0; i < R; ++i)
        for (int32_t j = 0; j < C; ++j) {
            const int32_t iEnd = std::min(rows, (i + 1) * plot.blockRows);
            const int32_t jEnd = std::min(cols, (j + 1) * plot.blockCols);
            long double sum = 0;
            for (int32_t a = i * plot.blockRows; a < iEnd; ++a)
                for (int32_t b = j * plot.blockCols; b < jEnd; ++b)
                    sum += m[static_cast<size_t>(a)][static_cast<size_t>(b)];
            // The count uses each block's actual size, so the shorter edge blocks still give a
            // true mean. A NaN anywhere in a block makes the cell NaN, which is drawn grey.
            const auto count = static_cast<long double>(iEnd - i * plot.blockRows) *
                               static_cast<long double>(jEnd - j * plot.blockCols);
            plot.cells[static_cast<size_t>(i)][static_cast<size_t>(j)] = sum / count;
        }
    return plot;
}

Plot PlotOfOperand(const Calculator& calc, char name) {
    // Any name other than 'B' reads pane A.
    const TextPane& pane = name == 'B' ? calc.ws.B : calc.ws.A;
    // title is a one-letter, NUL-terminated string. It names the pane in the over-long-row error
    // and becomes the plot title.
    const char title[2] = {name == 'B' ? 'B' : 'A', 0};
    RCOMat m;
    ReadPaneMatrix(pane, m, calc.decimalSeparator, title);
    const auto rows = static_cast<int32_t>(m.size());
    // The size comes from the matrix as read. An empty pane gives 0 rows, and HeatMapOf then
    // refuses it as empty.
    const auto cols = static_cast<int32_t>(rows ? m[0].size() : 0);
    return HeatMapOf(title, m, rows, cols);
}

std::string PlotSvg(const Plot& plot, char decimalSeparator) {
    switch (plot.kind) {
    case Plot::Kind::ComplexPlane:
        return ComplexPlaneSvg(plot, decimalSeparator);
    case Plot::Kind::SingularValues:
        return SingularValuesSvg(plot, decimalSeparator);
    case Plot::Kind::HeatMap:
        break;
    }
    // Heat maps, and any kind not listed in the switch, go to the heat-map writer.
    return HeatMapSvg(plot, decimalSeparator);
}

} // namespace Unit1
