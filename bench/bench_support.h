// Inputs and counters shared by the library benchmarks.
#pragma once

#include "Rozurad2/Rozurad2.h"

#include <benchmark/benchmark.h>

#include <random>

namespace benchsupport {

// An n x n matrix of uniform random entries in [-1, 1).
inline Rozurad2::RCOMat RandomSquare(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Rozurad2::RCOMat a(n, Rozurad2::RCOVec(n));
    for (auto& row : a)
        for (auto& v : row) v = u(gen);
    return a;
}

// "madd/s": the nominal multiply-adds of one call, per second; bench/run divides it by the
// measured x87 ceiling.
inline void SetMaddRate(benchmark::State& state, double maddsPerCall) {
    state.counters["madd/s"] = benchmark::Counter(
        maddsPerCall * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace benchsupport
