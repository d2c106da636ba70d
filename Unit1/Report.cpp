#include "Unit1/Report.h"

#include "Unit1/Calculator.h"
#include "Unit1/Errors.h"
#include "Unit1/PowersOfTen.h"

#include "Rozurad2/Cancel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace Unit1 {

using Rozurad2::RCOMat;

namespace {

// A decimal significand: digits d1 d2 ... with value 0.d1d2... x 10^x.
struct Decimal {
    char digits[24];
    int len;
    int x;
    bool negative;
};

// The 18 most significant digits of a finite non-zero value.
Decimal Digits18(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", v);
    Decimal d{};
    const char* p = buf;
    d.negative = *p == '-';
    if (d.negative) ++p;
    d.len = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits[d.len++] = *p;
    d.x = (*p == 'e') ? std::atoi(p + 1) + 1 : 1;
    return d;
}

// Rounds to n significant digits, a cut digit of 5 or more rounding the magnitude up.
void RoundTo(Decimal& d, int n) {
    if (d.len <= n) return;
    const bool up = d.digits[n] >= '5';
    d.len = n;
    if (!up) return;
    int i = n - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
        ++d.digits[i];
    } else {
        // 99..9 became 100..0: one more decimal place.
        d.digits[0] = '1';
        for (int k = 1; k < n; ++k) d.digits[k] = '0';
        ++d.x;
    }
}

void DropTrailingZeros(Decimal& d) {
    while (d.len > 0 && d.digits[d.len - 1] == '0') --d.len;
}

std::string Special(long double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// Lays out significant digits (no trailing zeros, at least one) with exponent x.
std::string LayoutGeneral(bool negative, const char* digits, int len, int x, char sep) {
    std::string out;
    out.reserve(static_cast<size_t>(len) + 24);
    if (negative) out += '-';
    if (x >= -3 && x <= 15) {
        if (x <= 0) {
            out += '0';
            out += sep;
            out.append(static_cast<size_t>(-x), '0');
            out.append(digits, static_cast<size_t>(len));
        } else {
            const int head = len < x ? len : x;
            out.append(digits, static_cast<size_t>(head));
            if (len < x) out.append(static_cast<size_t>(x - len), '0');
            if (len > x) {
                out += sep;
                out.append(digits + x, static_cast<size_t>(len - x));
            }
        }
    } else {
        out += digits[0];
        if (len > 1) {
            out += sep;
            out.append(digits + 1, static_cast<size_t>(len - 1));
        }
        out += 'E';
        const int e = x - 1;
        if (e < 0) out += '-';
        out += std::to_string(e < 0 ? -e : e);
    }
    return out;
}

// The number of decimals of a precision factor that is exactly 10^k, k <= 18; -1 otherwise.
int DecimalsOf(long double factor) {
    for (int k = 0; k < 19; ++k)
        if (factor == ExactPowerOfTen(k)) return k;
    return -1;
}

} // namespace

std::string GeneralRendering(long double v, char sep) {
    if (!std::isfinite(v)) return Special(v);
    if (v == 0) return "0";
    Decimal d = Digits18(v);
    RoundTo(d, 15);
    DropTrailingZeros(d);
    return LayoutGeneral(d.negative, d.digits, d.len, d.x, sep);
}

std::string ExponentRendering(long double v, char sep) {
    if (!std::isfinite(v)) return Special(v);
    Decimal d{};
    if (v == 0) {
        std::memset(d.digits, '0', 4);
        d.len = 4;
        d.x = 1;
    } else {
        d = Digits18(v);
        RoundTo(d, 4);
    }
    std::string out;
    if (d.negative) out += '-';
    out += d.digits[0];
    out += sep;
    out.append(d.digits + 1, 3);
    out += 'E';
    const int e = d.x - 1;
    out += e < 0 ? '-' : '+';
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", e < 0 ? -e : e);
    out += buf;
    return out;
}

std::string FormatNumber(long double v, long double precisionFactor, char sep) {
    if (precisionFactor == 0) return ExponentRendering(v, sep);
    const long double scaled = v * precisionFactor;
    if (std::isinf(scaled) && std::isfinite(v)) throw CalcError("Floating point overflow");
    // Round half to even (the default rounding mode) and require a signed 64-bit result.
    // rintl rounds as nearbyint does but leaves the environment alone (nearbyint saves and
    // restores it on every call); the inexact flag it may raise is never reported.
    const long double r = __builtin_rintl(scaled);
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        throw CalcError("Invalid floating point operation");
    const int64_t n = static_cast<int64_t>(r);
    if (n == 0) return "0";
    const int decimals = DecimalsOf(precisionFactor);
    const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    if (decimals >= 0 && mag < 1000000000000000ULL) {
        // n / 10^decimals has at most 15 significant digits, and 18 digits of the nearest
        // 80-bit value give back exactly n's digits: lay them out from n directly.
        char buf[24];
        int len = 0;
        for (uint64_t m = mag; m != 0; m /= 10) buf[len++] = static_cast<char>('0' + m % 10);
        const int x = len - decimals;
        char digits[24];
        for (int k = 0; k < len; ++k) digits[k] = buf[len - 1 - k];
        while (len > 0 && digits[len - 1] == '0') --len;
        return LayoutGeneral(n < 0, digits, len, x, sep);
    }
    return GeneralRendering(static_cast<long double>(n) / precisionFactor, sep);
}

void AppendRightAligned(std::string& out, const std::string& text, size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

// ---- The report -----------------------------------------------------------------------------

void Calculator::ComboBox1Change() {
    const std::string& text = ws.Precision;
    if (text == "e") {
        reg.PrecisionFactor = 0;
        return;
    }
    const long double d = StrToExtended(text, decimalSeparator);
    long double factor;
    if (d == std::trunc(d)) {
        // Whole digits: 10^|d| by repeated squaring, inverted for a negative d. Beyond
        // 10^5000 the 80-bit range is long gone.
        const long double mag = std::fabs(d);
        const long double p = mag > 100000 ? HUGE_VALL : PowerOfTen(static_cast<uint32_t>(mag));
        if (std::isinf(p)) throw CalcError("Floating point overflow");
        factor = d < 0 ? 1.0L / p : p;
    } else {
        factor = std::exp(d * std::log(10.0L));
        if (std::isinf(factor)) throw CalcError("Floating point overflow");
    }
    reg.PrecisionFactor = factor;
}

std::string Calculator::FormatNumber(long double v) const {
    return Unit1::FormatNumber(v, reg.PrecisionFactor, decimalSeparator);
}

void Calculator::PrintRow(const long double* row, int32_t c, std::string& line) {
    Rozurad2::PollCancel();
    line.clear();
    try {
        for (int32_t j = 0; j < c; ++j) {
            line += ' ';
            AppendRightAligned(line, FormatNumber(row[j]));
        }
    } catch (...) {
        // The cells printed before the failing value stay in the pane.
        line.pop_back();
        result.ExtendLastLine(line);
        throw;
    }
    result.ExtendLastLine(line);
    result.AppendLine("");
}

void Calculator::PrintBlock(const RCOMat& M, int32_t r, int32_t c) {
    std::string line;
    for (int32_t i = 0; i < r; ++i) PrintRow(M[static_cast<size_t>(i)].data(), c, line);
}

// The pane is read one row at a time into a row buffer, and the row is printed before the next
// one is read: the whole matrix never sits in memory as text and as 80-bit values at once,
// which saves a large Show 16 bytes per element. What the pane and the error show is exactly what
// reading the whole pane first and printing it afterwards shows. That order finds a row that cannot
// be read before any printing starts, so such a row takes back the rows printed so far and leaves
// the bare title; and when printing stops early (a value the precision cannot show, a cancellation
// request), the rows still unread are read on without printing, and a row that cannot be read is
// reported in its place.
void Calculator::PrintPane(const TextPane& pane, const char* name) {
    result.ExtendLastLine("=");
    result.AppendLine("");
    const PaneRows rows(pane, name);
    std::vector<long double> row(static_cast<size_t>(rows.Cols()));
    std::string line;
    std::exception_ptr stopped;
    try {
        rows.ForEach([&](int32_t, const std::vector<std::string_view>& items) {
            std::fill(row.begin(), row.end(), 0.0L); // a short row ends in zeros
            ReadRowItems(items, row.data(), decimalSeparator);
            if (stopped) return;
            try {
                PrintRow(row.data(), rows.Cols(), line);
            } catch (const CalcError&) {
                stopped = std::current_exception();
            } catch (const Rozurad2::Cancelled&) {
                stopped = std::current_exception();
            }
        });
    } catch (const CalcError&) {
        RollBackToTitle();
        throw;
    }
    if (stopped) std::rethrow_exception(stopped);
}

void Calculator::RecordPart(BlockPart part) {
    if (recordBlocks) printedParts_.push_back(std::move(part));
}

void Calculator::RecordSingularValues(std::vector<long double> values, int32_t rows, int32_t cols) {
    if (!recordBlocks) return;
    BlockPart sigma;
    sigma.type = BlockPart::Type::Values;
    sigma.label = "singular values";
    sigma.printed = false;
    sigma.rows = rows; // the operand's shape, for the rank tolerance
    sigma.cols = cols;
    sigma.re = std::move(values);
    RecordPart(std::move(sigma));
}

void Calculator::PrintMatrix(const char* label, const RCOMat& M, int32_t r, int32_t c) {
    if (*label) {
        result.AppendLine(std::string("   ") + label + ":");
        result.AppendLine("");
    }
    PrintBlock(M, r, c);
    if (!recordBlocks) return;
    BlockPart part;
    part.type = BlockPart::Type::Matrix;
    part.label = label;
    part.rows = r;
    part.cols = c;
    part.matrix.resize(static_cast<size_t>(r));
    for (int32_t i = 0; i < r; ++i)
        part.matrix[static_cast<size_t>(i)].assign(M[static_cast<size_t>(i)].begin(),
                                                   M[static_cast<size_t>(i)].begin() + c);
    RecordPart(std::move(part));
}

namespace {
// One eigenvalue's line: a blank and the real part's field, then "+", the imaginary part's
// field and "i" when the imaginary part is not 0.
std::string ComplexLine(const Calculator& c, long double re, long double im) {
    std::string line = " ";
    AppendRightAligned(line, c.FormatNumber(re));
    if (im != 0) {
        line += '+';
        AppendRightAligned(line, c.FormatNumber(im));
        line += 'i';
    }
    return line;
}
} // namespace

void Calculator::ResultReport() {
    result.ExtendLastLine("=");
    result.AppendLine("");
    const int32_t rows = reg.Rows, cols = reg.Cols;
    auto twoBlocks = [&](const char* first, const char* second) {
        reg.Kind = rkMatrix;
        PrintMatrix(first, reg.Second, rows, rows);
        PrintMatrix(second, reg.Third, rows, cols);
    };
    switch (reg.Kind) {
    case rkScalar: {
        reg.Kind = rkMatrix;
        std::string line = "   ";
        AppendRightAligned(line, FormatNumber(reg.Scalar));
        result.AppendLine(line);
        result.AppendLine("");
        BlockPart part;
        part.type = BlockPart::Type::Scalar;
        part.scalar = reg.Scalar;
        RecordPart(std::move(part));
        break;
    }
    case rkDimension: {
        reg.Kind = rkMatrix;
        result.AppendLine("       " + std::to_string(reg.DimRows) + "*" +
                          std::to_string(reg.DimCols));
        result.AppendLine("");
        BlockPart part;
        part.type = BlockPart::Type::Dimension;
        part.rows = reg.DimRows;
        part.cols = reg.DimCols;
        RecordPart(std::move(part));
        break;
    }
    case rkQR:
        twoBlocks("Q", "R");
        break;
    case rkLU:
        twoBlocks("L", "U");
        break;
    case rkLDL:
        twoBlocks("L", "D");
        break;
    case rkSVD:
        reg.Kind = rkMatrix;
        PrintMatrix("U", reg.Second, rows, rows);
        PrintMatrix("S", reg.OperandA, rows, cols);
        PrintMatrix("V", reg.Third, cols, cols);
        break;
    case rkEigen: {
        reg.Kind = rkMatrix;
        result.AppendLine("");
        BlockPart part;
        part.type = BlockPart::Type::Complex;
        for (int32_t i = 1; i <= cols; ++i) {
            const double re = reg.EigenRe[static_cast<size_t>(i)];
            const double im = reg.EigenIm[static_cast<size_t>(i)];
            // Every eigenvalue gets its line, an exact 0 + 0i included.
            result.AppendLine(ComplexLine(*this, re, im));
            if (recordBlocks) {
                part.re.push_back(re);
                part.im.push_back(im);
            }
        }
        result.AppendLine("");
        RecordPart(std::move(part));
        break;
    }
    // The kinds of the commands beyond the button grid.
    case rkEigVec: {
        reg.Kind = rkMatrix;
        // Like a labelled block: one line per eigenvalue, every one printed, 0 included.
        result.AppendLine("   Eigenvalues:");
        result.AppendLine("");
        BlockPart part;
        part.type = BlockPart::Type::Complex;
        part.label = "Eigenvalues";
        for (int32_t k = 0; k < cols; ++k) {
            Rozurad2::PollCancel();
            const long double re = reg.Second[static_cast<size_t>(k)][0];
            const long double im = reg.Second[static_cast<size_t>(k)][1];
            result.ExtendLastLine(ComplexLine(*this, re, im));
            result.AppendLine("");
            if (recordBlocks) {
                part.re.push_back(re);
                part.im.push_back(im);
            }
        }
        RecordPart(std::move(part));
        PrintMatrix("V", reg.Third, rows, cols);
        break;
    }
    case rkPLU:
        reg.Kind = rkMatrix;
        PrintMatrix("P", reg.Result, rows, rows);
        PrintMatrix("L", reg.Second, rows, rows);
        PrintMatrix("U", reg.Third, rows, rows);
        break;
    case rkNull:
        reg.Kind = rkMatrix;
        if (cols == 0) {
            result.AppendLine("   None: the columns are linearly independent.");
            result.AppendLine("");
        }
        PrintMatrix("", reg.Result, cols == 0 ? 0 : rows, cols);
        break;
    default:
        PrintMatrix("", reg.Result, rows, cols);
        break;
    }
}

// ---- The blocks behind the pane -------------------------------------------------------------

const char* KindName(int32_t kind) {
    switch (kind) {
    case rkScalar:
        return "scalar";
    case rkDimension:
        return "dimension";
    case rkQR:
        return "qr";
    case rkLU:
        return "lu";
    case rkLDL:
        return "ldl";
    case rkSVD:
        return "svd";
    case rkEigen:
        return "eigen";
    case rkEigVec:
        return "eigvec";
    case rkPLU:
        return "plu";
    case rkNull:
        return "null";
    default:
        return "matrix";
    }
}

namespace {
size_t BytesOf(const ResultBlock& b) {
    size_t values = 0;
    for (const BlockPart& p : b.parts) {
        for (const auto& row : p.matrix) values += row.size();
        values += p.re.size() + p.im.size();
    }
    return values * sizeof(long double);
}
} // namespace

void Calculator::RecordBlock(const CommandInfo& command, Outcome outcome) {
    std::vector<BlockPart> parts = std::move(printedParts_);
    printedParts_.clear();
    if (!recordBlocks || titleLine_ < 0) return;
    ResultBlock b;
    b.title = titleText_;
    b.command = command.title;
    b.kind = commandKind_;
    b.state = outcome == Outcome::Printed   ? ResultBlock::State::Printed
              : outcome == Outcome::Refused ? ResultBlock::State::Refused
                                            : ResultBlock::State::Cancelled;
    if (outcome == Outcome::Refused && titleLine_ + 1 < result.LineCount())
        b.errorLine = result.Line(titleLine_ + 1);
    b.firstLine = titleLine_;
    b.endLine = result.LineCount();
    if (outcome == Outcome::Printed) b.parts = std::move(parts);
    blocks.push_back(std::move(b));
    // Keep within the budget: the oldest blocks let go of their numbers first.
    size_t total = 0;
    for (const ResultBlock& k : blocks) total += BytesOf(k);
    for (size_t i = 0; i + 1 < blocks.size() && total > blockBudget; ++i) {
        if (blocks[i].dropped || blocks[i].parts.empty()) continue;
        total -= BytesOf(blocks[i]);
        std::vector<BlockPart>().swap(blocks[i].parts);
        blocks[i].dropped = true;
    }
}

const ResultBlock* Calculator::BlockAtLine(int32_t line) const {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        if (line >= it->firstLine && line < it->endLine) return &*it;
    return nullptr;
}

void Calculator::ClearResult() {
    result.Clear();
    blocks.clear();
}

} // namespace Unit1
