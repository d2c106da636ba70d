#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {
void BalanceMatrix(matrx2&, int32_t) {}
void ReduceToHessenberg(matrx2&, int32_t) {}
bool HessenbergQrEigenvalues(matrx2&, int32_t, std::vector<double>&, std::vector<double>&) {
    return true;
}
} // namespace Rozurad2
