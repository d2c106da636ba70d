// Velmora's library side by side with Eigen 3 on the same random operands: the median time of
// several runs of each routine, its spread, and the ratio ours / Eigen's, with our routines on
// one thread and on all. Eigen works in long double as we do, except for the eigenvalues,
// which both compute in double (ours evaluate in extended precision and round at each store).
// Eigen is built without OpenMP here, so it runs on one thread in both columns.
//
// Usage: velmora_versus_eigen [runs] [n ...]   (default 3 runs at n = 100, 200, 400);
// VERSUS_ONLY=det,SVD keeps the operations whose names start so.
#include "Rozurad2/Parallel.h"
#include "Rozurad2/Rozurad2.h"

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Rozurad2;

namespace {

using EMat = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;

// Summary fills these from one set of runs; spread is relative, so 0.3 means the slowest and
// fastest runs differ by 30% of the median.
struct Timing {
    double median, spread; // wall-clock milliseconds; spread = (slowest - fastest) / median
    double fastest;        // wall-clock milliseconds of the fastest run
    double cpu, cpuMin;    // median and least processor time of the process, milliseconds
};

// Processor time of the whole process, summed over all its threads, so a run on several threads
// can report more than its wall-clock time.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The runs of one routine: wall-clock and processor time of each.
struct Samples {
    // One entry per Run, pushed together, but Summary sorts the two vectors separately, so the
    // median wall-clock and median processor time may come from different runs.
    std::vector<double> ms, cpu;
    // Runs prepare() untimed, then body() timed, once.
    void Run(const std::function<void()>& prepare, const std::function<void()>& body) {
        // prepare runs before either clock is read, so refilling the inputs is not counted.
        prepare();
        const double cpuStart = CpuMs();
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto stop = std::chrono::steady_clock::now();
        cpu.push_back(CpuMs() - cpuStart);
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    // Needs at least one sample; main guarantees that by clamping runs to at least 1.
    Timing Summary() {
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        // The element at size / 2: the middle one for 3 runs, the upper of the two middle ones for
        // an even count.
        const double median = ms[ms.size() / 2];
        return {median, (ms.back() - ms.front()) / median, ms.front(), cpu[cpu.size() / 2],
                cpu.front()};
    }
};

// The same seed gives the same matrix, so both libraries and every operation at a given n see
// identical values.
RCOMat Random(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    RCOMat a(static_cast<size_t>(n), RCOVec(static_cast<size_t>(n)));
    for (auto& row : a)
        for (auto& v : row) v = u(gen);
    return a;
}

// Takes the row count as n for both dimensions, so only square input converts fully.
EMat ToEigen(const RCOMat& a) {
    const int n = static_cast<int>(a.size());
    EMat m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = a[static_cast<size_t>(i)][static_cast<size_t>(j)];
    return m;
}

// Results are stored here so the computations that produce them are not dropped as unused.
volatile long double gSink; // keeps results alive

// Except for product, the ours entries ignore their arguments and work on the captured buffers
// that prepare refills before each run.
struct Op {
    const char* name;
    std::function<void(const RCOMat&, const RCOMat&)> ours; // on fresh copies
    std::function<void(const EMat&, const EMat&)> theirs;   // on the same values
};

} // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero first argument gives atoi's 0, raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100, 200, 400};

    // Shared by every ours lambda through reference capture; prepare resets them before each run,
    // so one operation's output never becomes the next one's input.
    RCOMat work, other, r1, r2;
    matrx2 dwork;
    std::vector<double> wr, wi;
    const std::vector<Op> ops = {
        {"product", [&](const RCOMat& a, const RCOMat& b) { MatMultiply(a, b, r1); },
         [](const EMat& a, const EMat& b) {
             EMat c = a * b;
             gSink = c(0, 0);
         }},
        {"inverse", [&](const RCOMat&, const RCOMat&) { MatInverse(work, r1); },
         [](const EMat& a, const EMat&) {
             EMat c = a.fullPivLu().inverse();
             gSink = c(0, 0);
         }},
        {"det",
         [&](const RCOMat&, const RCOMat&) {
             // The determinant of the square work matrix, its size passed as both rows and
             // columns.
             gSink = Determinant(work, static_cast<int32_t>(work.size()),
                                 static_cast<int32_t>(work.size()));
         },
         [](const EMat& a, const EMat&) { gSink = a.fullPivLu().determinant(); }},
        {"rank",
         [&](const RCOMat&, const RCOMat&) {
             gSink = MatRank(work, static_cast<int32_t>(work.size()),
                             static_cast<int32_t>(work.size()));
         },
         [](const EMat& a, const EMat&) { gSink = a.fullPivLu().rank(); }},
        {"LU (Eigen: partial pivoting)",
         [&](const RCOMat&, const RCOMat&) {
             const auto n = static_cast<int32_t>(work.size());
             gSink = LuDecompose(work, r1, r2, n, n);
         },
         [](const EMat& a, const EMat&) {
             Eigen::PartialPivLU<EMat> lu(a);
             gSink = lu.matrixLU()(0, 0);
         }},
        {"QR with Q",
         [&](const RCOMat&, const RCOMat&) {
             const auto n = static_cast<int32_t>(work.size());
             QrDecompose(work, n, n, r1);
         },
         [](const EMat& a, const EMat&) {
             Eigen::HouseholderQR<EMat> qr(a);
             EMat q = qr.householderQ();
             gSink = q(0, 0) + qr.matrixQR()(0, 0);
         }},
        {"SVD (U, S, V)",
         [&](const RCOMat&, const RCOMat&) {
             const auto n = static_cast<int32_t>(work.size());
             gSink = SingularValueDecompose(work, r1, r2, SvdTolerance, n, n);
         },
         [](const EMat& a, const EMat&) {
             Eigen::BDCSVD<EMat> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
             gSink = svd.singularValues()(0);
         }},
        {"2-norm (Eigen: values-only SVD)",
         [&](const RCOMat&, const RCOMat&) {
             const auto n = static_cast<int32_t>(work.size());
             gSink = SingularValues(work, SvdTolerance, n, n);
         },
         [](const EMat& a, const EMat&) {
             Eigen::BDCSVD<EMat> svd(a);
             gSink = svd.singularValues()(0);
         }},
        {"eigenvalues (double)",
         [&](const RCOMat&, const RCOMat&) {
             // dwork is 1-based with n + 1 rows, so its size minus one is n; the three steps run
             // in the same order as the eigenvalue command.
             const auto n = static_cast<int32_t>(dwork.size()) - 1;
             BalanceMatrix(dwork, n);
             ReduceToHessenberg(dwork, n);
             gSink = HessenbergQrEigenvalues(dwork, n, wr, wi);
         },
         [](const EMat& a, const EMat&) {
             // Eigen solves on a double copy, and false asks for eigenvalues only, matching the
             // values-only work on our side.
             const Eigen::MatrixXd d = a.cast<double>();
             Eigen::EigenSolver<Eigen::MatrixXd> es(d, false);
             gSink = es.eigenvalues()(0).real();
         }},
    };

    std::printf("Velmora vs Eigen %d.%d.%d, %d runs of each, taken in turn; %u hardware threads.\n"
                "Times are wall-clock medians with their spread ((slowest - fastest) / median);\n"
                "the ratios ours / Eigen's use processor time, which a busy machine disturbs\n"
                "less: of the medians, and of the fastest runs (\"best\"), which only a quiet\n"
                "spell reaches; the speed-up is one thread's wall-clock time over all threads',\n"
                "of the medians and of the fastest runs (\"best speed\").\n\n",
                EIGEN_WORLD_VERSION, EIGEN_MAJOR_VERSION, EIGEN_MINOR_VERSION, runs,
                std::thread::hardware_concurrency());
    // Each field's width plus its two spaces matches the dash counts of the separator row below
    // (31 + 2 = 33, 4 + 2 = 6, 17 + 2 = 19, 6 + 2 = 8, 10 + 2 = 12).
    std::printf("| %-31s | %4s | %17s | %17s | %17s | %6s | %6s | %6s | %10s |\n", "operation", "n",
                "ours, 1 thread", "ours, all threads", "Eigen", "ratio", "best", "speed",
                "best speed");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(33, '-').c_str(),
                std::string(6, '-').c_str(), std::string(19, '-').c_str(),
                std::string(19, '-').c_str(), std::string(19, '-').c_str(),
                std::string(8, '-').c_str(), std::string(8, '-').c_str(),
                std::string(8, '-').c_str(), std::string(12, '-').c_str());
    // VERSUS_ONLY=det,SVD limits the run to operations whose names start so.
    const char* only = std::getenv("VERSUS_ONLY");
    // A comma is appended so the last name ends like the others; each non-empty piece is tested as
    // a prefix by rfind at 0. With "det,SVD" the list is "det,SVD,", which keeps "det" and "SVD
    // (U, S, V)" but not "2-norm (Eigen: values-only SVD)"; empty pieces as in "det,,SVD" are
    // skipped.
    auto wanted = [&](const std::string& name) {
        if (only == nullptr || *only == '\0') return true;
        std::string list = std::string(only) + ",";
        for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
             start = comma + 1)
            if (comma > start && name.rfind(list.substr(start, comma - start), 0) == 0) return true;
        return false;
    };
    for (const Op& op : ops)
        for (const int n : sizes) {
            if (!wanted(op.name)) continue;
            // Seeds depend only on n, so every operation at one size uses the same a and b.
            const RCOMat a = Random(n, 1000U + static_cast<unsigned>(n));
            const RCOMat b = Random(n, 2000U + static_cast<unsigned>(n));
            const EMat ea = ToEigen(a), eb = ToEigen(b);
            // Refills every buffer whatever the operation, including the double copy of a with a
            // zero row and column 0 for the 1-based eigenvalue routines.
            auto prepare = [&] {
                work = a;
                r1.assign(static_cast<size_t>(n), RCOVec(static_cast<size_t>(n)));
                r2 = r1;
                dwork.assign(static_cast<size_t>(n) + 1, std::vector<double>(n + 1, 0.0));
                for (int i = 1; i <= n; ++i)
                    for (int j = 1; j <= n; ++j)
                        dwork[static_cast<size_t>(i)][static_cast<size_t>(j)] = static_cast<double>(
                            a[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]);
                wr.assign(static_cast<size_t>(n) + 1, 0);
                wi.assign(static_cast<size_t>(n) + 1, 0);
            };
            // One run of each in turn, so that a busy spell of the machine falls on all three
            // alike rather than on one of them.
            Samples oneRuns, allRuns, eigRuns;
            for (int r = 0; r < runs; ++r) {
                // The two columns for our routines come from thread limit 1 and thread limit 0,
                // set before each timed run.
                SetThreadLimit(1);
                oneRuns.Run(prepare, [&] { op.ours(a, b); });
                SetThreadLimit(0);
                allRuns.Run(prepare, [&] { op.ours(a, b); });
                // Eigen's lambdas only read their const operands, so it needs no preparation.
                eigRuns.Run([] {}, [&] { op.theirs(ea, eb); });
            }
            const Timing one = oneRuns.Summary(), all = allRuns.Summary(), eig = eigRuns.Summary();
            // The printed ± is 50 × spread, half the range over the median: runs of 90, 100 and
            // 120 ms give spread 0.3 and ±15%. A ratio above 1 means ours took more processor
            // time; speed is one thread's median over all threads'.
            std::printf("| %-31s | %4d | %8.2f ms ±%3.0f%% | %8.2f ms ±%3.0f%% | %8.2f ms ±%3.0f%% "
                        "| %6.2f | %6.2f | %6.2f | %10.2f |\n",
                        op.name, n, one.median, 50 * one.spread, all.median, 50 * all.spread,
                        eig.median, 50 * eig.spread, one.cpu / eig.cpu, one.cpuMin / eig.cpuMin,
                        one.median / all.median, one.fastest / all.fastest);
            // Flushed per row so results show as each size finishes, also when output is piped.
            std::fflush(stdout);
        }
    return 0;
}
