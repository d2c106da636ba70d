// The matrix product in extended precision: n^3 multiply-adds per call.
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The operands are built once from seeds 1 and 2 and only read; c is the output, reused across
// iterations.
void BM_MatMultiply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat a = benchsupport::RandomSquare(n, 1),
                           b = benchsupport::RandomSquare(n, 2);
    Rozurad2::RCOMat c;
    for (auto _ : state) {
        Rozurad2::MatMultiply(a, b, c);
        benchmark::DoNotOptimize(c[0][0]);
    }
    // At n = 200 this is 8e6 multiply-adds per call, at n = 500 it is 1.25e8.
    const double madds = static_cast<double>(n) * n * n;
    benchsupport::SetMaddRate(state, madds);
}

} // namespace

// UseRealTime bases the rate on wall-clock time rather than processor time.
BENCHMARK(BM_MatMultiply)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
