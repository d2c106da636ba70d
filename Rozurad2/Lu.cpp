#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {
int32_t LuDecompose(RCOMat&, RCOMat&, RCOMat&, int32_t, int32_t) { return 0; }
} // namespace Rozurad2
