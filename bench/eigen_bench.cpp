// Eigenvalues of a dense random matrix: balancing, Hessenberg reduction and the double-shift
// QR iteration in sequence, as the eigenvalue command runs them.
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Uniform elements in [-1, 1) from a fixed linear congruential sequence, 1-based storage.
Rozurad2::matrx2 RandomMatrix(int n) {
    uint64_t state = static_cast<uint64_t>(n);
    Rozurad2::matrx2 a(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            a[i][j] = static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
        }
    return a;
}

// Multiply-adds per n^3 counted in the inner loops for these matrices: about 0.82 n^3 for the
// reduction and, at about 2 QR iterations per eigenvalue, 4.05 / 3.74 / 3.59 n^3 for the
// iteration at n = 100 / 200 / 400.
double MultiplyAddsPerCube(int n) {
    switch (n) {
    case 100:
        return 0.81 + 4.05;
    case 200:
        return 0.82 + 3.74;
    default:
        return 0.83 + 3.59;
    }
}

void BM_EigenvaluesDense(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Rozurad2::matrx2 source = RandomMatrix(n);
    Rozurad2::matrx2 a;
    std::vector<double> wr(n + 1), wi(n + 1);
    for (auto _ : state) {
        state.PauseTiming();
        a = source;
        state.ResumeTiming();
        Rozurad2::BalanceMatrix(a, n);
        Rozurad2::ReduceToHessenberg(a, n);
        const bool ok = Rozurad2::HessenbergQrEigenvalues(a, n, wr, wi);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(wr.data());
        benchmark::ClobberMemory();
    }
    const double madds = MultiplyAddsPerCube(n) * n * n * n;
    benchsupport::SetMaddRate(state, madds);
}
BENCHMARK(BM_EigenvaluesDense)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
