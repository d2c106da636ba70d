#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {
long double Determinant(RCOMat&, int32_t, int32_t) { return 0; }
long double MatRank(RCOMat&, int32_t, int32_t) { return 0; }
} // namespace Rozurad2
