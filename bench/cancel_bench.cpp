// Cancel latency: how long a running command takes to stop once its thread's cancel flag is
// set, as the window's worker thread runs it. The command starts on a thread of its own with a
// CancelScope; after a head start deep into its main loop the flag is set, and the time until
// the thread has returned from Run is the figure (manual time). The argument is the head start
// in milliseconds: different head starts catch the command in different phases (reading the
// pane, reduction, iteration, report). Each run must end Cancelled.
#include "Rozurad2/Cancel.h"
#include "Unit1/Calculator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace {

// A thread's processor time so far.
double ThreadCpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// An n x n matrix text of small integers, no two rows alike.
std::string SquareText(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (j) text += ' ';
            text += std::to_string((i * 7 + j * 13 + i * j) % 19 - 9);
        }
        text += '\n';
    }
    return text;
}

// A cyclic shift: its powers never overflow, so a power runs all of its products.
std::string ShiftText(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            text += (j ? " " : "") + std::string(j == (i + 1) % n ? "1" : "0");
        text += '\n';
    }
    return text;
}

void CancelAfter(benchmark::State& state, const char* title, const std::string& a, const char* x) {
    const std::chrono::milliseconds headStart(state.range(0));
    Unit1::Calculator calc;
    calc.ws.A.SetText(a);
    calc.ws.X = x;
    const Unit1::CommandInfo& command = *Unit1::FindCommand(title);
    double cpuSeconds = 0;
    for (auto _ : state) {
        calc.ClearResult();
        std::atomic<bool> cancel{false};
        Unit1::Outcome outcome = Unit1::Outcome::Printed;
        double cpuAtEnd = 0;
        std::thread worker([&] {
            const Rozurad2::CancelScope scope(&cancel);
            outcome = calc.Run(command);
            cpuAtEnd = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        });
        clockid_t workerClock{};
        pthread_getcpuclockid(worker.native_handle(), &workerClock);
        std::this_thread::sleep_for(headStart);
        const auto start = std::chrono::steady_clock::now();
        const double cpuAtCancel = ThreadCpuSeconds(workerClock);
        cancel = true;
        worker.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        cpuSeconds = std::max(cpuSeconds, cpuAtEnd - cpuAtCancel);
        if (outcome != Unit1::Outcome::Cancelled)
            state.SkipWithError("the command was not cancelled");
    }
    // The worker's own processor time from the request to its end, the longest of the runs:
    // what the latency would be on an idle machine.
    state.counters["worker_cpu_ms"] = cpuSeconds * 1e3;
}

void BM_CancelSvd1000(benchmark::State& state) {
    CancelAfter(state, "Svd(A)", SquareText(1000), "1");
}
void BM_CancelEig1000(benchmark::State& state) {
    CancelAfter(state, "Eig(A)", SquareText(1000), "1");
}
void BM_CancelPower10(benchmark::State& state) {
    CancelAfter(state, "A^x", ShiftText(10), "2147483647");
}

// Head starts that catch the 1000 x 1000 commands reading the pane, reducing and iterating.
void HeadStarts(benchmark::internal::Benchmark* b) {
    b->ArgName("head_ms");
    for (int ms : {300, 1000, 3000, 10000}) b->Arg(ms);
    b->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_CancelSvd1000)->Apply(HeadStarts);
BENCHMARK(BM_CancelEig1000)->Apply(HeadStarts);
BENCHMARK(BM_CancelPower10)
    ->ArgName("head_ms")
    ->Arg(300)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
