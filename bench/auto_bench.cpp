// Auto calculate on random inputs (x = 3, precision 3): in process and through velmora-cli end
// to end.
#include "Unit1/Calculator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

// Entries of size 2/sqrt(n) keep every printed value within what precision 3 can show (the
// determinant of larger entries quickly passes 9.2E15, which stops a report by design).
std::string RandomMatrixText(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    const double scale = 2.0 / std::sqrt(static_cast<double>(n));
    std::uniform_real_distribution<double> u(-scale, scale);
    std::string text;
    char buf[32];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::snprintf(buf, sizeof buf, j ? " %.6g" : "%.6g", u(rng));
            text += buf;
        }
        text += '\n';
    }
    return text;
}

void BM_AutoInProcess(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Unit1::Calculator calc;
    calc.ws.A.SetText(RandomMatrixText(n, 11));
    calc.ws.B.SetText(RandomMatrixText(n, 12));
    calc.ws.X = "3";
    for (auto _ : state) calc.SpeedButton49Click();
    state.counters["lines"] = calc.result.LineCount();
}
BENCHMARK(BM_AutoInProcess)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AutoCli(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string a = "/tmp/velmora_bench_auto_a.txt", b = "/tmp/velmora_bench_auto_b.txt";
    std::ofstream(a) << RandomMatrixText(n, 11);
    std::ofstream(b) << RandomMatrixText(n, 12);
    const std::string cmd = std::string(VELMORA_CLI) + " --a " + a + " --b " + b +
                            " --x 3 --precision 3 Auto > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("velmora-cli failed");
}
BENCHMARK(BM_AutoCli)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
