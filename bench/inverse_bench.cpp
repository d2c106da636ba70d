// Inverse of random n x n matrices. The nominal work is 4n^3/3 multiply-adds (n^3/3 for the
// factorization, n^3 for the n solves).
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_MatInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat a = benchsupport::RandomSquare(n, 42);
    Rozurad2::RCOMat work, r;
    for (auto _ : state) {
        state.PauseTiming();
        work = a;
        state.ResumeTiming();
        Rozurad2::MatInverse(work, r);
        benchmark::DoNotOptimize(r[0][0]);
    }
    const double madds = 4.0 * n * n * n / 3.0;
    benchsupport::SetMaddRate(state, madds);
}

} // namespace

BENCHMARK(BM_MatInverse)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
