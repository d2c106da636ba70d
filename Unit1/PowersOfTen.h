// Powers of ten in 80-bit arithmetic, shared by the number parser and the renderer.
#pragma once

#include <cstdint>

namespace Unit1 {

// 10^k for k >= 0 by repeated squaring and multiplication in 80-bit arithmetic.
long double PowerOfTen(uint32_t k);
// 10^k for 0 <= k <= 27, the powers of ten that 80 bits hold exactly (the same bits as
// PowerOfTen), from a table.
long double ExactPowerOfTen(int k);

} // namespace Unit1
