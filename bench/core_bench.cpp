// Parsing, number rendering and the command-line program end to end.
#include "Unit1/Calculator.h"
#include "Unit1/Pane.h"
#include "Unit1/Report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

// A pane of n x n random numbers such as a user would paste: mixed magnitudes and signs.
std::string RandomPaneText(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::string text;
    char buf[40];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::snprintf(buf, sizeof buf, j ? " %.6f" : "%.6f", u(rng));
            text += buf;
        }
        text += '\n';
    }
    return text;
}

const std::string& Pane1000() {
    static const std::string text = RandomPaneText(1000, 1);
    return text;
}

void BM_ParsePane1000(benchmark::State& state) {
    Unit1::TextPane pane;
    pane.SetText(Pane1000());
    Rozurad2::RCOMat M;
    for (auto _ : state) {
        Unit1::ReadPaneMatrix(pane, M, '.', "A");
        benchmark::DoNotOptimize(M[999][999]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Pane1000().size()));
}
BENCHMARK(BM_ParsePane1000)->Unit(benchmark::kMillisecond);

void BM_FormatNumber(benchmark::State& state) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::vector<long double> values(4096);
    for (auto& v : values) v = u(rng);
    const long double factor = static_cast<long double>(state.range(0));
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Unit1::FormatNumber(values[k++ & 4095], factor, '.'));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// factor 1000 is precision "3"; factor 0 is the exponent display "e".
BENCHMARK(BM_FormatNumber)->Arg(1000)->Arg(0)->ArgName("factor");

// Show A of a 1000 x 1000 pane through velmora-cli, from process start to the last line.
void BM_CliShowA1000(benchmark::State& state) {
    const std::string path = "/tmp/velmora_bench_a1000.txt";
    std::ofstream(path) << Pane1000();
    const std::string cmd = std::string(VELMORA_CLI) + " --a " + path + " A > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("velmora-cli failed");
    }
}
BENCHMARK(BM_CliShowA1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
