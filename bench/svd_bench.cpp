// SingularValueDecompose with U and V on random n x n matrices, time per call.
// The "madd/s" counter uses the nominal Golub-Reinsch count for A = U S V with both sets of
// vectors, 21 n^3 flops (Golub and Van Loan), taken as 10.5 n^3 multiply-adds, so that it
// can be read against BM_X87MultiplyAdd; the real count depends on the sweeps taken.
#include "Rozurad2/Rozurad2.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

using namespace Rozurad2;

static RCOMat RandomSquare(int n, uint64_t seed) {
    RCOMat M(n, RCOVec(n));
    for (auto& row : M)
        for (auto& x : row) {
            uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            x = std::ldexp(static_cast<long double>(z >> 11), -52) - 1; // [-1, 1)
        }
    return M;
}

static void BM_SingularValueDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A0 = RandomSquare(n, 1000 + n);
    RCOMat A, U(n, RCOVec(n)), V(n, RCOVec(n));
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        A = A0;
        state.ResumeTiming();
        ok = SingularValueDecompose(A, U, V, SvdTolerance, n, n) && ok;
        benchmark::DoNotOptimize(A.data());
        benchmark::ClobberMemory();
    }
    if (!ok) state.SkipWithError("no convergence");
    const double nn = n;
    state.counters["madd/s"] =
        benchmark::Counter(10.5 * nn * nn * nn * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingularValueDecompose)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
