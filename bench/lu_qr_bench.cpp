// LU and QR factorizations of random square matrices.
//
// Multiply-adds counted per call, n x n:
//   LU: the elimination's updates, sum of (n-1-i)^2 over the steps i, about n^3/3.
//   QR: for each step k, over the m = n - k rows it touches, one dot product and one update
//       for each of the n-1-k remaining columns of A and for each of the n columns of Q, so
//       2m(n-1-k) + 2mn; about 2n^3/3 for A plus n^3 for Q, 5n^3/3 in all. Q is dense from
//       the first reflection on, so every step works on all of its columns.
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

Rozurad2::RCOMat RandomMatrix(int n) {
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Rozurad2::RCOMat m(n, Rozurad2::RCOVec(n));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m[i][j] = static_cast<long double>(dist(gen)) / 3;
        m[i][i] += n; // diagonally dominant: no zero pivot in LU
    }
    return m;
}

void BM_LuDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat input = RandomMatrix(n);
    Rozurad2::RCOMat a, l(n, Rozurad2::RCOVec(n)), u(n, Rozurad2::RCOVec(n));
    for (auto _ : state) {
        state.PauseTiming();
        a = input;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Rozurad2::LuDecompose(a, l, u, n, n));
    }
    double madds = 0;
    for (int i = 0; i + 1 < n; ++i) madds += static_cast<double>(n - 1 - i) * (n - 1 - i);
    benchsupport::SetMaddRate(state, madds);
}

void BM_QrDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::RCOMat input = RandomMatrix(n);
    Rozurad2::RCOMat a, q(n, Rozurad2::RCOVec(n));
    for (auto _ : state) {
        state.PauseTiming();
        a = input;
        state.ResumeTiming();
        Rozurad2::QrDecompose(a, n, n, q);
        benchmark::DoNotOptimize(q[0][0]);
    }
    double madds = 0;
    for (int k = 0; k + 1 < n; ++k) madds += 2.0 * (n - k) * ((n - 1 - k) + n);
    benchsupport::SetMaddRate(state, madds);
}

} // namespace

BENCHMARK(BM_LuDecompose)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrDecompose)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
