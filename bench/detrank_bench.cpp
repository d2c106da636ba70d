// Determinant and rank of random n x n matrices, each about n^3/3 multiply-adds.
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Each timed call starts from a fresh copy of the same seed-7 matrix, made with timing paused,
// because run receives it by non-const reference and the copy's cost would otherwise count as
// work.
template <class Run> void Measure(benchmark::State& state, Run run) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat a = benchsupport::RandomSquare(n, 7);
    Rozurad2::RCOMat work;
    for (auto _ : state) {
        state.PauseTiming();
        work = a;
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(work, n));
    }
    // The nominal count for elimination: at n = 100 it is 1e6 / 3, about 333,333 multiply-adds per
    // call, which SetMaddRate scales by the iteration count into a rate per second.
    const double madds = static_cast<double>(n) * n * n / 3.0;
    benchsupport::SetMaddRate(state, madds);
}

void BM_Determinant(benchmark::State& state) {
    Measure(state, [](Rozurad2::RCOMat& m, int n) { return Rozurad2::Determinant(m, n, n); });
}

void BM_MatRank(benchmark::State& state) {
    Measure(state, [](Rozurad2::RCOMat& m, int n) { return Rozurad2::MatRank(m, n, n); });
}

} // namespace

BENCHMARK(BM_Determinant)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatRank)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
