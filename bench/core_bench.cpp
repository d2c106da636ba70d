// Parsing, number rendering and the command-line program end to end.
#include "Unit1/Calculator.h"
#include "Unit1/Pane.h"
#include "Unit1/Report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Runs velmora-cli with args, its output thrown away, and waits for it; the child's peak
// resident size in bytes, or -1 when it could not run or failed.
double RunCliForPeak(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = VELMORA_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) * 1024; // Linux counts it in KiB
}

// Show A of a 1000 x 1000 pane through velmora-cli, from process start to the last line.
// "peak_B/element": the program's peak resident size over the pane's 10^6 elements. Linux
// counts the spawning process's own peak into the child's (it records the old address
// space's peak when the child execs), so the figure is velmora-cli's only while this process
// is the smaller: bench/run runs this benchmark on its own, before the others grow the heap.
void BM_CliShowA1000(benchmark::State& state) {
    const std::string path = "/tmp/velmora_bench_a1000.txt";
    std::ofstream(path) << Pane1000();
    double peak = 0;
    for (auto _ : state) {
        const double bytes = RunCliForPeak({"--a", path, "A"});
        if (bytes < 0) state.SkipWithError("velmora-cli failed");
        peak = std::max(peak, bytes);
    }
    state.counters["peak_B/element"] = peak / 1e6;
}
BENCHMARK(BM_CliShowA1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
