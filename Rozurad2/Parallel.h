// Work shared between threads without changing a result.
//
// A routine splits work whose parts touch disjoint data and whose per-element arithmetic does
// not depend on the split (rows of a product, the U side and the V side of the SVD, …), so
// that one thread and many give the same bits. RunParts runs the parts: part 0 on the calling
// thread, the others on threads of their own that start in the caller's floating-point
// environment; after joining, their exception flags are raised on the calling thread, so an
// overflow or division by zero on a helper is seen as if it had happened here.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Rozurad2 {

// At most this many threads per routine; 0 (the default) means one per hardware thread.
// Benchmarks and tests set 1 to compare against the single-threaded path.
void SetThreadLimit(int limit);
// The number of threads a routine may use now: at least 1.
int ThreadCount();

// Runs task(0) .. task(parts - 1), concurrently where threads can be had (a part whose thread
// cannot be started runs on the calling thread). An exception thrown by a part (bad_alloc) is
// rethrown here after every part has finished. Parts must not throw Cancelled: they ask
// CancelRequested(flag) with the caller's CurrentCancelFlag() and return, and the caller polls
// after RunParts returns.
void RunParts(int parts, const std::function<void(int part)>& task);

// A group of helper threads for loops whose steps each split into parts, with one barrier per
// step: Run(task) runs task(0) here and task(1 .. Parts() - 1) on the helpers, and returns when
// every part has finished. The helpers start in the caller's floating-point environment; the
// exception flags they raise are raised on the calling thread when Run returns. Between steps
// the helpers wait spinning briefly, then yielding. A task must not throw (it asks
// CancelRequested with the caller's flag and returns; the caller polls between steps).
class StepTeam {
  public:
    // parts - 1 helpers, fewer if threads cannot be had (Parts() says how many parts there are).
    explicit StepTeam(int parts);
    ~StepTeam(); // stops and joins the helpers
    StepTeam(const StepTeam&) = delete;
    StepTeam& operator=(const StepTeam&) = delete;

    int Parts() const { return static_cast<int>(helpers_.size()) + 1; }
    void Run(const std::function<void(int part)>& task);

  private:
    void Helper(int part);

    const std::function<void(int)>* task_ = nullptr;
    std::atomic<unsigned> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> stop_{false};
    std::unique_ptr<std::atomic<int>[]> flags_;
    std::vector<std::thread> helpers_;
};

} // namespace Rozurad2
