#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {
const long double SvdTolerance = 1.0E-15L;
bool SingularValueDecompose(RCOMat&, RCOMat&, RCOMat&, long double, int32_t, int32_t) {
    return true;
}
} // namespace Rozurad2
