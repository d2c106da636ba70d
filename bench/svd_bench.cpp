// SingularValueDecompose with U and V on random n x n matrices, time per call.
// The "madd/s" counter uses the nominal Golub-Reinsch count for A = U S V with both sets of
// vectors, 21 n^3 flops (Golub and Van Loan), taken as 10.5 n^3 multiply-adds, so that it
// can be read against BM_X87MultiplyAdd; the real count depends on the sweeps taken.
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

using namespace Rozurad2;

static void BM_SingularValueDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A0 = benchsupport::RandomSquare(n, 1000 + n);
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
    benchsupport::SetMaddRate(state, 10.5 * nn * nn * nn);
}
BENCHMARK(BM_SingularValueDecompose)
    ->Arg(100)
    ->Arg(200)
    ->Arg(300)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond);

// The singular values alone (the 2-norm's path), on the same operands.
static void BM_SingularValues(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A0 = benchsupport::RandomSquare(n, 1000 + n);
    RCOMat A;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        A = A0;
        state.ResumeTiming();
        ok = SingularValues(A, SvdTolerance, n, n) && ok;
        benchmark::DoNotOptimize(A.data());
        benchmark::ClobberMemory();
    }
    if (!ok) state.SkipWithError("no convergence");
}
BENCHMARK(BM_SingularValues)->Arg(100)->Arg(200)->Arg(300)->Arg(400)->Unit(benchmark::kMillisecond);
