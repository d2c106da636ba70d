// Cholesky factorization M = L * D * L' without square roots.
//
// The working quantities d (the diagonal of D), v (row i of L times D) and s (the running
// pivot) are doubles: every value stored into them is rounded, while the products and
// differences are formed in extended precision. L's multipliers are extended values.
#include "Rozurad2/Cancel.h"
#include "Rozurad2/Rozurad2.h"

namespace Rozurad2 {

bool LdlDecompose(RCOMat& M, int32_t n, std::vector<double>& d) {
    d.assign(static_cast<size_t>(n > 0 ? n : 0), 0.0);
    std::vector<double> v(d.size());
    for (int32_t i = 0; i < n; ++i) {
        PollCancel();
        double s = static_cast<double>(M[i][i]);
        for (int32_t j = 0; j < i; ++j) {
            v[j] = static_cast<double>(M[j][i]);
            for (int32_t k = 0; k < j; ++k)
                v[j] = static_cast<double>(static_cast<long double>(v[j]) -
                                           M[j][k] * static_cast<long double>(v[k]));
            if (d[j] == 0) {
                // A zero pivot: the row must be zero there too, and its multiplier is then 1.
                if (v[j] != 0) return false;
                M[i][j] = 1.0L;
            } else {
                M[i][j] = static_cast<long double>(v[j]) / static_cast<long double>(d[j]);
            }
            s = static_cast<double>(static_cast<long double>(s) -
                                    M[i][j] * static_cast<long double>(v[j]));
        }
        d[i] = s;
    }
    return true;
}

} // namespace Rozurad2
