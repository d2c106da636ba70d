/*
 * Builds error-message text and turns floating-point status flags into CalcError exceptions.
 * FpClear before an action and FpCheck after it make only that action's flags count.
 */
#include "Unit1/Errors.h"

#include <cfenv>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Unit1 {

std::string Printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    // With a null buffer of size zero, vsnprintf returns the needed length. The copy is used
    // because a va_list can be read only once.
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    return std::string(buf.data(), static_cast<size_t>(n > 0 ? n : 0));
}

std::string EchoedItem(std::string_view item) {
    constexpr size_t kLongest = 64;
    const bool cut = item.size() > kLongest;
    size_t keep = cut ? kLongest : item.size();
    // Bytes, not characters, are counted: back off so that no UTF-8 sequence is split.
    while (cut && keep > 0 && (static_cast<unsigned char>(item[keep]) & 0xC0) == 0x80) --keep;
    std::string out(item.substr(0, keep));
    for (char& ch : out) {
        const auto u = static_cast<unsigned char>(ch);
        // Only single bytes are replaced, so multi-byte UTF-8 sequences pass unchanged, since all
        // their bytes are 128 or above.
        if (u < 32 || u == 127) ch = '?';
    }
    if (cut) out += "...";
    return out;
}

void FpClear() {
    std::feclearexcept(FE_ALL_EXCEPT);
}

void FpCheck() {
    const int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    if (raised == 0) return;
    // Clearing before the throw keeps a later FpCheck from reporting the same flags again.
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised & FE_OVERFLOW) throw CalcError("Floating point overflow");
    if (raised & FE_DIVBYZERO) throw CalcError("Floating point division by zero");
    throw CalcError("Invalid floating point operation");
}

} // namespace Unit1
