// The x87 ceiling on this machine: independent long double multiply-adds per second on one
// core. Every other benchmark reports its speed as a fraction of this figure.
//
// Six chains s = s * a + c run side by side, so that the multiplications and additions of
// different chains can overlap. Each chain's product depends on its own last sum, so the
// compiler cannot take the products out of the loop (with s = a * b + s it does, and the loop
// then measures additions alone).
#include <benchmark/benchmark.h>

static void BM_X87MultiplyAdd(benchmark::State& state) {
    long double a = 0.9999999L, s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    benchmark::DoNotOptimize(a);
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) {
            s0 = s0 * a + 0.5;
            s1 = s1 * a + 0.25;
            s2 = s2 * a + 0.125;
            s3 = s3 * a + 0.75;
            s4 = s4 * a + 0.375;
            s5 = s5 * a + 0.625;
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
