#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {
void QrDecompose(RCOMat&, int32_t, int32_t, RCOMat&) {}
} // namespace Rozurad2
