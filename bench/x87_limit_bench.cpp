// The x87 ceiling on this machine: independent long double multiply-adds per second on one
// core. Every other benchmark reports its speed as a fraction of this figure.
//
// Six chains s = s * a + c run side by side, so that the multiplications and additions of
// different chains can overlap. Each chain's product depends on its own last sum, so the
// compiler cannot take the products out of the loop (with s = a * b + s it does, and the loop
// then measures additions alone).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

// What the x87 charges for the moves around the arithmetic, per element of 1024 (items/s):
// the loops the numeric routines are built from, each reduced to one kind of work. An 80-bit
// store is the dearest of them.
namespace {
constexpr int kCostElements = 1024;

void CountElements(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCostElements);
}
} // namespace

// An 80-bit load and an 80-bit store per element.
static void BM_X87CostCopyExtended(benchmark::State& state) {
    std::vector<long double> a(kCostElements), b(kCostElements, 1.5L);
    for (auto _ : state) {
        for (int i = 0; i < kCostElements; ++i) a[i] = b[i];
        benchmark::ClobberMemory();
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostCopyExtended);

// An 80-bit load and an addition per element, four sums side by side.
static void BM_X87CostLoadAddExtended(benchmark::State& state) {
    std::vector<long double> b(kCostElements, 1.5L);
    for (auto _ : state) {
        long double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = 0; i < kCostElements; i += 4) {
            s0 = s0 + b[i];
            s1 = s1 + b[i + 1];
            s2 = s2 + b[i + 2];
            s3 = s3 + b[i + 3];
        }
        benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
        benchmark::ClobberMemory();
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostLoadAddExtended);

// A multiplication in extended precision and its rounding to double, stored, per element.
static void BM_X87CostScaleToDouble(benchmark::State& state) {
    std::vector<double> a(kCostElements), b(kCostElements, 1.5);
    long double f = 1.0000001L;
    benchmark::DoNotOptimize(f);
    for (auto _ : state) {
        for (int i = 0; i < kCostElements; ++i) a[i] = static_cast<double>(b[i] * f);
        benchmark::ClobberMemory();
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostScaleToDouble);

// a = a + b * f on doubles, evaluated in extended precision and rounded when stored.
static void BM_X87CostMaddToDouble(benchmark::State& state) {
    std::vector<double> a(kCostElements, 1.0), b(kCostElements, 1.5);
    long double f = 1e-30L;
    benchmark::DoNotOptimize(f);
    for (auto _ : state) {
        for (int i = 0; i < kCostElements; ++i)
            a[i] = static_cast<double>(static_cast<long double>(a[i]) + b[i] * f);
        benchmark::ClobberMemory();
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostMaddToDouble);

// Independent extended divisions, four sums side by side.
static void BM_X87CostDivide(benchmark::State& state) {
    std::vector<double> x(kCostElements);
    for (int i = 0; i < kCostElements; ++i) x[i] = 1 + i * 1e-3;
    long double p = 1.2345678901234L;
    benchmark::DoNotOptimize(p);
    for (auto _ : state) {
        long double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = 0; i < kCostElements; i += 4) {
            s0 = s0 + x[i] / p;
            s1 = s1 + x[i + 1] / p;
            s2 = s2 + x[i + 2] / p;
            s3 = s3 + x[i + 3] / p;
        }
        benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostDivide);

// One chain of multiplications, each product rounded to double (through memory) before the
// next, against the same chain kept in extended precision in a register.
static void BM_X87CostChainRoundedToDouble(benchmark::State& state) {
    long double c = 1.0000001L;
    benchmark::DoNotOptimize(c);
    double x = 1;
    for (auto _ : state) {
        for (int i = 0; i < kCostElements; ++i) x = static_cast<double>(x * c);
        benchmark::DoNotOptimize(x);
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostChainRoundedToDouble);

static void BM_X87CostChainExtended(benchmark::State& state) {
    long double c = 1.0000001L;
    benchmark::DoNotOptimize(c);
    long double x = 1;
    for (auto _ : state) {
        for (int i = 0; i < kCostElements; ++i) x = x * c;
        benchmark::DoNotOptimize(x);
    }
    CountElements(state);
}
BENCHMARK(BM_X87CostChainExtended);
