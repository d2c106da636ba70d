#include "Unit1/PowersOfTen.h"

namespace Unit1 {

long double PowerOfTen(uint32_t k) {
    long double result = 1.0L, base = 10.0L;
    while (k != 0) {
        if (k & 1u) result *= base;
        k >>= 1;
        if (k != 0) base *= base;
    }
    return result;
}

namespace {
// Exact powers of ten: 10^k is representable in 80 bits up to k = 27, and PowerOfTen forms
// them without rounding, so the table gives the same bits.
struct PowTable {
    long double v[28];
    PowTable() {
        for (uint32_t k = 0; k < 28; ++k) v[k] = PowerOfTen(k);
    }
};
const PowTable kPow10;
} // namespace

long double ExactPowerOfTen(int k) {
    return kPow10.v[k];
}

} // namespace Unit1
