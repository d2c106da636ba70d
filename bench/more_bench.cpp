// The routines behind the More menu on random n x n matrices, time per call: eigenvalues with
// eigenvectors, LU with partial pivoting, the pseudo-inverse and A\B (square: the pivoted LU
// solve; tall 2n x n: least squares through the SVD), each with n right-hand sides.
// "madd/s" uses nominal counts: EigVec 25 n^3 (reduction, iteration with Z, vectors), PLU
// n^3/3, pinv 10.5 n^3 + n^3 (SVD and the product), square A\B n^3/3 + n^3 (factor and
// substitutions).
#include "Rozurad2/Rozurad2.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

using namespace Rozurad2;

namespace {
double Cube(const benchmark::State& state) {
    const double n = static_cast<double>(state.range(0));
    return n * n * n;
}
} // namespace

static void BM_EigenVectors(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A = benchsupport::RandomSquare(n, 2000 + n);
    RCOVec wr, wi;
    RCOMat V;
    bool ok = true;
    for (auto _ : state) {
        ok = EigenVectors(A, n, wr, wi, V) && ok;
        benchmark::DoNotOptimize(V.data());
    }
    if (!ok) state.SkipWithError("no convergence");
    benchsupport::SetMaddRate(state, 25 * Cube(state));
}
BENCHMARK(BM_EigenVectors)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

static void BM_PluDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A = benchsupport::RandomSquare(n, 3000 + n);
    RCOMat P, L, U;
    for (auto _ : state) {
        PluDecompose(A, n, P, L, U);
        benchmark::DoNotOptimize(U.data());
    }
    benchsupport::SetMaddRate(state, Cube(state) / 3);
}
BENCHMARK(BM_PluDecompose)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

static void BM_PseudoInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A = benchsupport::RandomSquare(n, 4000 + n);
    RCOMat X;
    bool ok = true;
    for (auto _ : state) {
        ok = PseudoInverse(A, n, n, X) && ok;
        benchmark::DoNotOptimize(X.data());
    }
    if (!ok) state.SkipWithError("no convergence");
    benchsupport::SetMaddRate(state, 11.5 * Cube(state));
}
BENCHMARK(BM_PseudoInverse)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

static void BM_SolveSquare(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat A = benchsupport::RandomSquare(n, 5000 + n);
    const RCOMat B = benchsupport::RandomSquare(n, 6000 + n);
    RCOMat X;
    for (auto _ : state) {
        SolveLeastSquares(A, B, n, n, n, X);
        benchmark::DoNotOptimize(X.data());
    }
    benchsupport::SetMaddRate(state, Cube(state) * 4 / 3);
}
BENCHMARK(BM_SolveSquare)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

static void BM_SolveTall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RCOMat top = benchsupport::RandomSquare(n, 7000 + n);
    const RCOMat bottom = benchsupport::RandomSquare(n, 8000 + n);
    RCOMat A = top;
    A.insert(A.end(), bottom.begin(), bottom.end());
    RCOMat B = bottom;
    B.insert(B.end(), top.begin(), top.end());
    RCOMat X;
    bool ok = true;
    for (auto _ : state) {
        ok = SolveLeastSquares(A, B, 2 * n, n, n, X) && ok;
        benchmark::DoNotOptimize(X.data());
    }
    if (!ok) state.SkipWithError("no convergence");
}
BENCHMARK(BM_SolveTall)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
