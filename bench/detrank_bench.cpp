// Determinant and rank of random n x n matrices, each about n^3/3 multiply-adds; "madd/s" is
// that nominal count per second and "x87" its fraction of the machine's x87 ceiling of about
// 830 million multiply-adds per second.
#include "Rozurad2/Rozurad2.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr double kX87Ceiling = 830e6;

Rozurad2::RCOMat RandomSquare(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Rozurad2::RCOMat a(n, Rozurad2::RCOVec(n));
    for (auto& row : a)
        for (auto& v : row) v = u(gen);
    return a;
}

template <class Run> void Measure(benchmark::State& state, Run run) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat a = RandomSquare(n, 7);
    Rozurad2::RCOMat work;
    for (auto _ : state) {
        state.PauseTiming();
        work = a;
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(work, n));
    }
    const double madds = static_cast<double>(n) * n * n / 3.0;
    state.counters["madd/s"] =
        benchmark::Counter(madds * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["x87"] =
        benchmark::Counter(madds / kX87Ceiling * state.iterations(), benchmark::Counter::kIsRate);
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
