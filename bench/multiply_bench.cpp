// The matrix product in extended precision: n^3 multiply-adds per call.
#include "Rozurad2/Rozurad2.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

Rozurad2::RCOMat RandomMatrix(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Rozurad2::RCOMat m(n, Rozurad2::RCOVec(n));
    for (auto& row : m)
        for (auto& v : row) v = static_cast<long double>(dist(gen)) / 3;
    return m;
}

void BM_MatMultiply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat a = RandomMatrix(n, 1), b = RandomMatrix(n, 2);
    Rozurad2::RCOMat c;
    for (auto _ : state) {
        Rozurad2::MatMultiply(a, b, c);
        benchmark::DoNotOptimize(c[0][0]);
    }
    const double madds = static_cast<double>(n) * n * n;
    state.counters["madd/s"] = benchmark::Counter(madds * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_MatMultiply)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
