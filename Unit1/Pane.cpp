#include "Unit1/Pane.h"

#include "Unit1/Errors.h"
#include "Unit1/PowersOfTen.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace Unit1 {

using Rozurad2::RCOMat;

void TextPane::SetText(std::string_view text) {
    lines_.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        lines_.emplace_back(text.substr(start, end - start));
        if (last) break;
        // CR LF is one break; a lone CR or a lone LF is one too.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

std::string TextPane::Text(std::string_view eol) const {
    size_t total = 0;
    for (const auto& l : lines_) total += l.size() + eol.size();
    std::string out;
    out.reserve(total);
    for (const auto& l : lines_) {
        out += l;
        out += eol;
    }
    return out;
}

void TextPane::ExtendLastLine(std::string_view more) {
    if (lines_.empty()) lines_.emplace_back();
    lines_.back().append(more);
}

namespace {
inline bool IsSeparator(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return u >= 1 && u <= 32;
}
} // namespace

bool LineHasItem(std::string_view line) {
    for (char ch : line)
        if (!IsSeparator(ch)) return true;
    return false;
}

void SplitItems(std::string_view line, std::vector<std::string_view>& items, std::string& storage) {
    items.clear();
    // Quoted items with doubled quotes need their text rebuilt; it goes to storage, which is
    // reserved up front so that the views into it stay valid.
    storage.clear();
    bool storageReserved = false;
    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && IsSeparator(line[i])) ++i;
        if (i >= n) break;
        if (line[i] != '"') {
            const size_t start = i;
            while (i < n && !IsSeparator(line[i])) ++i;
            items.push_back(line.substr(start, i - start));
            continue;
        }
        // A quoted item: find its end, noting whether it holds doubled quotes.
        const size_t start = ++i;
        bool doubled = false;
        size_t end = n; // a missing closing quote takes the rest of the line
        while (i < n) {
            if (line[i] == '"') {
                if (i + 1 < n && line[i + 1] == '"') {
                    doubled = true;
                    i += 2;
                    continue;
                }
                end = i;
                break;
            }
            ++i;
        }
        const std::string_view raw = line.substr(start, end - start);
        i = end < n ? end + 1 : n;
        if (!doubled) {
            items.push_back(raw);
            continue;
        }
        if (!storageReserved) {
            storage.reserve(n);
            storageReserved = true;
        }
        const size_t from = storage.size();
        for (size_t k = 0; k < raw.size(); ++k) {
            storage.push_back(raw[k]);
            if (raw[k] == '"') ++k; // the second quote of a doubled pair
        }
        items.push_back(std::string_view(storage).substr(from));
    }
}

int32_t LineItemCount(std::string_view line) {
    std::vector<std::string_view> items;
    std::string storage;
    SplitItems(line, items, storage);
    return static_cast<int32_t>(items.size());
}

int32_t PaneRowCount(const TextPane& pane) {
    int32_t rows = 0;
    for (const auto& line : pane.Lines())
        if (LineHasItem(line)) ++rows;
    return rows;
}

int32_t PaneColCount(const TextPane& pane) {
    const auto& lines = pane.Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (LineHasItem(*it)) return LineItemCount(*it);
    return 0;
}

namespace {

inline bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The number syntax. Returns false when the text is not a number.
bool Parse(std::string_view s, char sep, long double& out) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const size_t mantissaStart = i;
    // Digits are accumulated as v = 10*v + digit. While v fits a 64-bit integer that is exact
    // in 80 bits too, so the integer path gives the same bits; beyond it the 80-bit loop runs.
    uint64_t iv = 0;
    long double lv = 0;
    bool wide = false;
    int32_t fracDigits = 0;
    auto digit = [&](char ch) {
        const unsigned d = static_cast<unsigned>(ch - '0');
        if (!wide) {
            if (iv <= (std::numeric_limits<uint64_t>::max() - 9) / 10) {
                iv = iv * 10 + d;
                return;
            }
            wide = true;
            lv = static_cast<long double>(iv);
        }
        lv = 10.0L * lv + static_cast<long double>(d);
    };
    while (i < n && IsDigit(s[i])) digit(s[i++]);
    if (i < n && s[i] == sep) {
        ++i;
        while (i < n && IsDigit(s[i])) {
            digit(s[i++]);
            if (fracDigits < std::numeric_limits<int32_t>::max()) ++fracDigits;
        }
    }
    if (i == mantissaStart) return false;
    int32_t exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            ++i;
        }
        while (i < n && IsDigit(s[i]) && exponent < 500) exponent = exponent * 10 + (s[i++] - '0');
        if (expNegative) exponent = -exponent;
    }
    while (i < n && s[i] == ' ') ++i;
    if (i != n) return false;

    const int64_t p = static_cast<int64_t>(exponent) - fracDigits;
    long double v;
    if (!wide && p >= -27 && p <= 27) {
        // Common case: an exact integer and an exact power; nothing can overflow.
        v = static_cast<long double>(iv);
        if (p > 0)
            v *= ExactPowerOfTen(static_cast<int>(p));
        else if (p < 0)
            v /= ExactPowerOfTen(static_cast<int>(-p));
    } else {
        // Rare case: keep the caller's floating-point flags; an overflow here only means
        // "not a number".
        std::fexcept_t saved;
        std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
        v = wide ? lv : static_cast<long double>(iv);
        const uint64_t k = static_cast<uint64_t>(p < 0 ? -p : p);
        // 10^4932 is the largest power of ten in range. A larger divisor would be infinite
        // and flush every quotient to 0, so it is applied in two steps, which lets a value
        // below the normal range come out denormal instead.
        constexpr uint64_t kLargest = 4932;
        const uint64_t first = p < 0 && k > kLargest ? kLargest : (k > 100000 ? 100000 : k);
        const long double scale = PowerOfTen(static_cast<uint32_t>(first));
        if (v != 0 && p > 0) {
            v *= scale;
        } else if (v != 0 && p < 0) {
            v /= scale;
            if (k > first)
                v /= PowerOfTen(static_cast<uint32_t>(k - first > 100000 ? 100000 : k - first));
        }
        std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
        if (!std::isfinite(v)) return false;
    }
    out = negative ? -v : v;
    return true;
}

} // namespace

bool TryStrToExtended(std::string_view text, char sep, long double& value) {
    return Parse(text, sep, value);
}

long double StrToExtended(std::string_view text, char sep) {
    long double v;
    if (!Parse(text, sep, v))
        throw CalcError("'" + EchoedItem(text) + "' is not a valid floating point value");
    return v;
}

PaneRows::PaneRows(const TextPane& pane, const char* name)
    : pane_(pane), name_(name), rows_(PaneRowCount(pane)), cols_(PaneColCount(pane)) {}

void PaneRows::CheckLength(int32_t row, int32_t count) const {
    if (count > cols_)
        throw CalcError(Printf("Row %d of matrix %s has %d elements, but its last row has %d",
                               row + 1, name_, count, cols_));
}

void ReadRowItems(const std::vector<std::string_view>& items, long double* row, char sep,
                  ReadSign sign) {
    const bool negate = sign == ReadSign::Negated;
    for (size_t j = 0; j < items.size(); ++j) {
        const long double v = StrToExtended(items[j], sep);
        row[j] = negate ? -v : v;
    }
}

void ReadPaneMatrix(const TextPane& pane, RCOMat& M, char sep, const char* name, ReadSign sign) {
    const PaneRows rows(pane, name);
    Rozurad2::MatResize(M, rows.Rows(), rows.Cols());
    Rozurad2::MatClear(M);
    rows.ForEach([&](int32_t i, const std::vector<std::string_view>& items) {
        ReadRowItems(items, M[static_cast<size_t>(i)].data(), sep, sign);
    });
}

} // namespace Unit1
