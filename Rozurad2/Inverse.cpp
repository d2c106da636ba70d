#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {
void MatInverse(RCOMat&, RCOMat&) { MatError = meSingular; }
void FullPivotFactor(int32_t, RCOMat&, RCoVecE&, RCoVecE&) {}
void SolveFactored(const RCOMat&, int32_t, RCOVec&, const RCoVecE&, const RCoVecE&) {}
} // namespace Rozurad2
