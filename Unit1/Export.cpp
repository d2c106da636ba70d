#include "Unit1/Export.h"

#include "Rozurad2/Cancel.h"

#include "Unit1/Calculator.h"
#include "Unit1/Pane.h"
#include "Unit1/Report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Unit1 {

namespace {

struct FormatName {
    ExportFormat format;
    const char* name;
};
const FormatName kNames[] = {
    {ExportFormat::Text, "text"},         {ExportFormat::Latex, "latex"},
    {ExportFormat::Csv, "csv"},           {ExportFormat::Tsv, "tsv"},
    {ExportFormat::Octave, "octave"},     {ExportFormat::Numpy, "numpy"},
    {ExportFormat::Markdown, "markdown"}, {ExportFormat::Json, "json"},
};

} // namespace

bool ExportFormatByName(const std::string& name, ExportFormat& format) {
    for (const FormatName& n : kNames)
        if (name == n.name) {
            format = n.format;
            return true;
        }
    return false;
}

const char* ExportFormatName(ExportFormat format) {
    for (const FormatName& n : kNames)
        if (n.format == format) return n.name;
    return "text";
}

const std::vector<ExportFormat>& ExportFormats() {
    static const std::vector<ExportFormat> kAll = {
        ExportFormat::Latex, ExportFormat::Csv,      ExportFormat::Tsv, ExportFormat::Octave,
        ExportFormat::Numpy, ExportFormat::Markdown, ExportFormat::Json};
    return kAll;
}

// ---- Full digits ------------------------------------------------------------------------------
//
// The pane's parser is not a correctly rounded conversion for every text: it accumulates the
// digits in 80 bits and scales by a power of ten that is exact only up to 10^27. So the
// nearest n-digit decimal does not always read back as v, even at 21 digits. For a fixed
// number of digits and a fixed decimal exponent, though, the value it reads is a
// non-decreasing function of the digit string taken as an integer (each accumulation step and
// the final scaling are monotone roundings), so the digit strings that read back as v form an
// interval, found by bisection.

namespace {

using Digits = unsigned __int128;

// The n-digit string of d (d < 10^n), leading zeros kept.
std::string DigitString(Digits d, int n) {
    std::string s(static_cast<size_t>(n), '0');
    for (int i = n - 1; i >= 0; --i) {
        s[static_cast<size_t>(i)] = static_cast<char>('0' + static_cast<int>(d % 10));
        d /= 10;
    }
    return s;
}

// 0.d1d2...dn x 10^x in the parser's syntax: fixed notation for x in -3..15 as the result pane
// shows numbers, otherwise d1.d2...E(x-1). Trailing zeros are kept: they change what the
// parser accumulates.
std::string Compose(bool negative, const std::string& digits, int x, char sep) {
    std::string out;
    if (negative) out += '-';
    const int len = static_cast<int>(digits.size());
    if (x >= -3 && x <= 15) {
        if (x <= 0) {
            out += '0';
            out += sep;
            out.append(static_cast<size_t>(-x), '0');
            out += digits;
        } else if (len <= x) {
            out += digits;
            out.append(static_cast<size_t>(x - len), '0');
        } else {
            out.append(digits, 0, static_cast<size_t>(x));
            out += sep;
            out.append(digits, static_cast<size_t>(x), std::string::npos);
        }
    } else {
        out += digits[0];
        if (len > 1) {
            out += sep;
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(x - 1);
    }
    return out;
}

std::string StripTrailingZeros(std::string digits) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
}

// What the parser reads from a text; +infinity when it refuses it (only an overflow can do
// that here), which keeps the reading monotone.
long double Reading(const std::string& text, char sep) {
    long double r;
    return TryStrToExtended(text, sep, r) ? r : HUGE_VALL;
}

constexpr int kMaxDigits = 21;

} // namespace

std::string FullDigits(long double v, char sep) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    const bool negative = std::signbit(v);
    if (v == 0) return negative ? "-0" : "0";
    const long double a = std::fabs(v);
    // 41 correctly rounded digits: plenty to round from to at most 21 without a double
    // rounding that matters (every candidate is checked by reading it back anyway).
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.40Le", a);
    std::string all;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') all += *p;
    const int x = std::atoi(p + 1) + 1; // a = 0.d1d2... x 10^x
    auto signedText = [&](const std::string& digits, int at) {
        return Compose(negative, digits, at, sep);
    };
    auto reads = [&](const std::string& digits, int at) {
        return Reading(Compose(false, digits, at, sep), sep);
    };
    std::string closest;
    long double closestError = HUGE_VALL;
    auto consider = [&](const std::string& digits, int at) {
        const long double r = reads(digits, at);
        const long double e = std::fabs(r - a);
        if (e < closestError) {
            closestError = e;
            closest = signedText(digits, at);
        }
        return r == a;
    };
    for (int n = 1; n <= kMaxDigits; ++n) {
        // The nearest n-digit decimal. Below 17 digits it can only be v when the digits it
        // drops, up to the 19th, are all 0 or all 9.
        if (n < 17) {
            const char tail = all[static_cast<size_t>(n)];
            if (tail != '0' && tail != '9') continue;
            if (all.find_first_not_of(tail, static_cast<size_t>(n)) < 19) continue;
        }
        Digits d = 0;
        for (int k = 0; k < n; ++k)
            d = d * 10 + static_cast<unsigned>(all[static_cast<size_t>(k)] - '0');
        if (all[static_cast<size_t>(n)] >= '5') ++d;
        Digits top = 1;
        for (int k = 0; k < n; ++k) top *= 10;
        int at = x;
        if (d == top) { // 99..9 rounded up to 100..0
            d /= 10;
            ++at;
        }
        const std::string nearest = StripTrailingZeros(DigitString(d, n));
        if (consider(nearest, at)) return signedText(nearest, at);
        if (n < 17) continue;
        // Where the parser rounds twice the nearest text misses: search the n-digit strings
        // around it for the first that reads >= a, galloping out from the nearest, then
        // bisecting. Readings are non-decreasing in the digit string.
        const Digits lowest = top / 10, highest = top - 1;
        auto read = [&](Digits k) { return reads(DigitString(k, n), at); };
        Digits lo, hi; // read(lo) < a <= read(hi)
        if (read(d) < a) {
            lo = d;
            Digits step = 1;
            for (;;) {
                if (highest - lo <= step) {
                    hi = highest;
                    break;
                }
                hi = lo + step;
                if (read(hi) >= a) break;
                lo = hi;
                step *= 2;
            }
            if (read(hi) < a) continue;
        } else {
            hi = d;
            Digits step = 1;
            for (;;) {
                if (hi - lowest <= step) {
                    lo = lowest;
                    break;
                }
                lo = hi - step;
                if (read(lo) < a) break;
                hi = lo;
                step *= 2;
            }
            if (read(lo) >= a) hi = lo;
        }
        while (hi - lo > 1) {
            const Digits mid = lo + (hi - lo) / 2;
            if (read(mid) < a)
                lo = mid;
            else
                hi = mid;
        }
        const std::string found = DigitString(hi, n);
        consider(DigitString(lo, n), at);
        if (!consider(found, at)) continue;
        const std::string shorter = StripTrailingZeros(found);
        if (Reading(signedText(shorter, at), sep) == v) return signedText(shorter, at);
        return signedText(found, at);
    }
    // The parser scales some values with two roundings, and for a few of them no text of at
    // most 21 digits reads back exactly: the text whose reading is nearest, one unit in the
    // last place away.
    return closest;
}

// ---- Blocks in other formats -------------------------------------------------------------------

namespace {

bool ProgramFormat(ExportFormat f) {
    return f == ExportFormat::Latex || f == ExportFormat::Octave || f == ExportFormat::Numpy ||
           f == ExportFormat::Json;
}

class Writer {
  public:
    explicit Writer(const ExportOptions& o)
        : o_(o), sep_(ProgramFormat(o.format) ? '.' : o.decimalSeparator),
          delim_(o.format == ExportFormat::Tsv ? "\t"
                 : o.decimalSeparator == ','   ? ";"
                                               : ",") {}

    std::string Number(long double v) const {
        if (!std::isfinite(v)) {
            const bool nan = std::isnan(v), neg = v < 0;
            switch (o_.format) {
            case ExportFormat::Latex:
                return nan ? "\\mathrm{NaN}" : neg ? "-\\infty" : "\\infty";
            case ExportFormat::Octave:
                return nan ? "NaN" : neg ? "-Inf" : "Inf";
            case ExportFormat::Numpy:
                return nan ? "np.nan" : neg ? "-np.inf" : "np.inf";
            case ExportFormat::Json:
                return "null";
            default:
                return FullDigits(v, sep_);
            }
        }
        return o_.fullDigits ? FullDigits(v, sep_) : FormatNumber(v, o_.precisionFactor, sep_);
    }

    void Matrix(std::string& out, const BlockPart& p) const {
        const bool labelled = !p.label.empty();
        const auto r = static_cast<size_t>(p.rows), c = static_cast<size_t>(p.cols);
        // Full digits take microseconds a value: a large matrix polls for cancellation per row.
        auto cell = [&](size_t i, size_t j) {
            if (j == 0) Rozurad2::PollCancel();
            return Number(p.matrix[i][j]);
        };
        switch (o_.format) {
        case ExportFormat::Latex:
            if (labelled) out += p.label + " = ";
            out += "\\begin{bmatrix}\n";
            for (size_t i = 0; i < r; ++i) {
                for (size_t j = 0; j < c; ++j) out += (j ? " & " : "") + cell(i, j);
                out += i + 1 < r ? " \\\\\n" : "\n";
            }
            out += "\\end{bmatrix}\n";
            break;
        case ExportFormat::Octave:
            if (labelled) out += p.label + " = ";
            if (r == 0 || c == 0) {
                out += "zeros(" + std::to_string(r) + ", " + std::to_string(c) + ")";
            } else {
                out += '[';
                for (size_t i = 0; i < r; ++i) {
                    if (i) out += "; ";
                    for (size_t j = 0; j < c; ++j) out += (j ? " " : "") + cell(i, j);
                }
                out += ']';
            }
            out += labelled ? ";\n" : "\n";
            break;
        case ExportFormat::Numpy:
            if (labelled) out += p.label + " = ";
            if (r == 0 || c == 0) {
                out += "np.zeros((" + std::to_string(r) + ", " + std::to_string(c) + "))\n";
                break;
            }
            out += "np.array([";
            for (size_t i = 0; i < r; ++i) {
                out += i ? ", [" : "[";
                for (size_t j = 0; j < c; ++j) out += (j ? ", " : "") + cell(i, j);
                out += ']';
            }
            out += "])\n";
            break;
        case ExportFormat::Markdown:
            if (labelled) out += "**" + p.label + "**\n\n";
            if (r == 0 || c == 0) {
                out += "*empty, " + std::to_string(r) + " x " + std::to_string(c) + "*\n";
                break;
            }
            out += '|';
            for (size_t j = 0; j < c; ++j) out += "   |";
            out += "\n|";
            for (size_t j = 0; j < c; ++j) out += "---|";
            out += '\n';
            for (size_t i = 0; i < r; ++i) {
                out += '|';
                for (size_t j = 0; j < c; ++j) out += ' ' + cell(i, j) + " |";
                out += '\n';
            }
            break;
        case ExportFormat::Json:
            out += '[';
            for (size_t i = 0; i < r; ++i) {
                out += i ? ", [" : "[";
                for (size_t j = 0; j < c; ++j) out += (j ? ", " : "") + cell(i, j);
                out += ']';
            }
            out += ']';
            break;
        default: // CSV, TSV: a line per row, the label on a line of its own
            if (labelled) out += p.label + "\n";
            for (size_t i = 0; i < r; ++i) {
                for (size_t j = 0; j < c; ++j) out += (j ? delim_ : "") + cell(i, j);
                out += '\n';
            }
            break;
        }
    }

    void Scalar(std::string& out, long double v) const {
        out += Number(v);
        if (o_.format != ExportFormat::Json) out += '\n';
    }

    void Dimension(std::string& out, int32_t r, int32_t c) const {
        const std::string rs = std::to_string(r), cs = std::to_string(c);
        switch (o_.format) {
        case ExportFormat::Latex:
            out += rs + " \\times " + cs + "\n";
            break;
        case ExportFormat::Octave:
            out += "[" + rs + " " + cs + "]\n";
            break;
        case ExportFormat::Numpy:
            out += "(" + rs + ", " + cs + ")\n";
            break;
        case ExportFormat::Markdown:
            out += "| rows | cols |\n|---|---|\n| " + rs + " | " + cs + " |\n";
            break;
        case ExportFormat::Json:
            out += "\"rows\": " + rs + ", \"cols\": " + cs;
            break;
        default:
            out += rs + delim_ + cs + "\n";
            break;
        }
    }

    // a + bi in the language's own spelling.
    std::string ComplexLiteral(long double re, long double im, const char* unit) const {
        if (im == 0) return Number(re);
        const bool down = std::signbit(im);
        return Number(re) + (down ? "-" : "+") + Number(down ? -im : im) + unit;
    }

    void Complex(std::string& out, const BlockPart& p) const {
        const size_t n = p.re.size();
        switch (o_.format) {
        case ExportFormat::Latex:
            // A conjugate pair on one line, a \pm bi, as the eigenvalues of a real matrix come.
            for (size_t i = 0; i < n; ++i) {
                const long double re = p.re[i], im = p.im[i];
                if (im != 0 && i + 1 < n && p.re[i + 1] == re && p.im[i + 1] == -im) {
                    out += Number(re) + " \\pm " + Number(std::fabs(im)) + "i\n";
                    ++i;
                } else if (im != 0) {
                    out += ComplexLiteral(re, im, "i") + "\n";
                } else {
                    out += Number(re) + "\n";
                }
            }
            break;
        case ExportFormat::Octave:
            out += '[';
            for (size_t i = 0; i < n; ++i)
                out += (i ? "; " : "") + ComplexLiteral(p.re[i], p.im[i], "i");
            out += "]\n";
            break;
        case ExportFormat::Numpy:
            out += "np.array([";
            for (size_t i = 0; i < n; ++i)
                out += (i ? ", " : "") + ComplexLiteral(p.re[i], p.im[i], "j");
            out += "])\n";
            break;
        case ExportFormat::Markdown:
            out += "| re | im |\n|---|---|\n";
            for (size_t i = 0; i < n; ++i)
                out += "| " + Number(p.re[i]) + " | " + Number(p.im[i]) + " |\n";
            break;
        case ExportFormat::Json:
            out += '[';
            for (size_t i = 0; i < n; ++i)
                out += std::string(i ? ", " : "") + "{\"re\": " + Number(p.re[i]) +
                       ", \"im\": " + Number(p.im[i]) + "}";
            out += ']';
            break;
        default: // CSV, TSV: real and imaginary part, a line per value
            for (size_t i = 0; i < n; ++i) out += Number(p.re[i]) + delim_ + Number(p.im[i]) + "\n";
            break;
        }
    }

  private:
    const ExportOptions& o_;
    char sep_;
    std::string delim_;
};

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + '"';
}

std::vector<const BlockPart*> PrintedParts(const ResultBlock& b) {
    std::vector<const BlockPart*> parts;
    for (const BlockPart& p : b.parts)
        if (p.printed) parts.push_back(&p);
    return parts;
}

const char* StateName(ResultBlock::State s) {
    switch (s) {
    case ResultBlock::State::Refused:
        return "refused";
    case ResultBlock::State::Cancelled:
        return "cancelled";
    default:
        return "printed";
    }
}

// One block as a JSON object on one line.
std::string JsonBlock(const ResultBlock& b, const Writer& w) {
    std::string out = "{\"title\": " + JsonString(b.title) +
                      ", \"command\": " + JsonString(b.command) +
                      ", \"kind\": " + JsonString(KindName(b.kind)) +
                      ", \"state\": " + JsonString(StateName(b.state));
    if (b.state == ResultBlock::State::Refused) out += ", \"error\": " + JsonString(b.errorLine);
    if (b.dropped) out += ", \"dropped\": true";
    const auto parts = PrintedParts(b);
    // The values, scalars and dimensions first; then the matrix, or several matrices by their
    // labels (a decomposition's factors).
    std::vector<const BlockPart*> matrices;
    for (const BlockPart* p : parts) {
        switch (p->type) {
        case BlockPart::Type::Matrix:
            matrices.push_back(p);
            break;
        case BlockPart::Type::Scalar:
            out += ", \"value\": ";
            w.Scalar(out, p->scalar);
            break;
        case BlockPart::Type::Dimension:
            out += ", ";
            w.Dimension(out, p->rows, p->cols);
            break;
        case BlockPart::Type::Complex:
        case BlockPart::Type::Values:
            out += ", \"values\": ";
            w.Complex(out, *p);
            break;
        }
    }
    const bool several = matrices.size() > 1;
    if (several) out += ", \"matrices\": {";
    for (size_t k = 0; k < matrices.size(); ++k) {
        out += several ? (k ? ", " : "") + JsonString(matrices[k]->label) + ": " : ", \"matrix\": ";
        w.Matrix(out, *matrices[k]);
    }
    if (several) out += '}';
    return out + '}';
}

// A line of text as a comment of the format (as is for Markdown, CSV and TSV, which have none).
std::string Comment(ExportFormat f, const std::string& text) {
    const char* mark = f == ExportFormat::Latex || f == ExportFormat::Octave ? "%"
                       : f == ExportFormat::Numpy                            ? "#"
                                                                             : "";
    if (!*mark) return text + "\n";
    return mark + (text.empty() || text[0] == ' ' ? text : " " + text) + "\n";
}

} // namespace

std::string ExportBlock(const ResultBlock& block, const ExportOptions& options) {
    const Writer w(options);
    if (options.format == ExportFormat::Json) return JsonBlock(block, w) + "\n";
    std::string out;
    const auto parts = PrintedParts(block);
    for (size_t k = 0; k < parts.size(); ++k) {
        const BlockPart& p = *parts[k];
        if (k) out += '\n';
        switch (p.type) {
        case BlockPart::Type::Matrix:
            w.Matrix(out, p);
            break;
        case BlockPart::Type::Scalar:
            w.Scalar(out, p.scalar);
            break;
        case BlockPart::Type::Dimension:
            w.Dimension(out, p.rows, p.cols);
            break;
        case BlockPart::Type::Complex:
        case BlockPart::Type::Values:
            w.Complex(out, p);
            break;
        }
    }
    return out;
}

std::string ExportBlocks(const std::vector<ResultBlock>& blocks, const ExportOptions& options) {
    std::string out;
    if (options.format == ExportFormat::Json) {
        const Writer w(options);
        out = "[";
        for (size_t i = 0; i < blocks.size(); ++i)
            out += (i ? ",\n " : "\n ") + JsonBlock(blocks[i], w);
        return out + (blocks.empty() ? "]\n" : "\n]\n");
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ResultBlock& b = blocks[i];
        if (i) out += '\n';
        out += Comment(options.format,
                       options.format == ExportFormat::Markdown ? "### " + b.title : b.title);
        if (options.format == ExportFormat::Markdown) out += '\n';
        if (b.state == ResultBlock::State::Refused)
            out += Comment(options.format, b.errorLine);
        else if (b.state == ResultBlock::State::Cancelled)
            out += Comment(options.format, " Cancelled!");
        else
            out += ExportBlock(b, options);
    }
    return out;
}

} // namespace Unit1
