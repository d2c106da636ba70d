// Inverse of random n x n matrices. The nominal work is 4n^3/3 multiply-adds (n^3/3 for the
// factorization, n^3 for the n solves); "madd/s" is that count per second and "x87" its
// fraction of the machine's x87 ceiling of about 830 million multiply-adds per second.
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

void BM_MatInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat a = RandomSquare(n, 42);
    Rozurad2::RCOMat work, r;
    for (auto _ : state) {
        state.PauseTiming();
        work = a;
        state.ResumeTiming();
        Rozurad2::MatInverse(work, r);
        benchmark::DoNotOptimize(r[0][0]);
    }
    const double madds = 4.0 * n * n * n / 3.0;
    state.counters["madd/s"] =
        benchmark::Counter(madds * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["x87"] =
        benchmark::Counter(madds / kX87Ceiling * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_MatInverse)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
