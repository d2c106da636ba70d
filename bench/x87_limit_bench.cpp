// The x87 ceiling on this machine: independent long double multiply-adds per second on one
// core. Every other benchmark reports its speed as a fraction of this figure.
#include <benchmark/benchmark.h>

static void BM_X87MultiplyAdd(benchmark::State& state) {
    long double a = 1.0000001L, s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    long double b0 = 0.5L, b1 = 0.25L, b2 = 0.125L, b3 = 0.75L, b4 = 0.3L, b5 = 0.6L;
    benchmark::DoNotOptimize(a);
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) {
            s0 = a * b0 + s0;
            s1 = a * b1 + s1;
            s2 = a * b2 + s2;
            s3 = a * b3 + s3;
            s4 = a * b4 + s4;
            s5 = a * b5 + s5;
        }
        benchmark::DoNotOptimize(s0);
        benchmark::DoNotOptimize(s1);
        benchmark::DoNotOptimize(s2);
        benchmark::DoNotOptimize(s3);
        benchmark::DoNotOptimize(s4);
        benchmark::DoNotOptimize(s5);
    }
    state.counters["madd/s"] =
        benchmark::Counter(6000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_X87MultiplyAdd);
