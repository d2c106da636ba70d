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
#include <cstdint>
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

// Runs task(0) .. task(parts - 1) on up to parts threads, the calling thread included, each
// thread claiming the next part until none is left (where threads cannot be had, fewer do all
// the parts). An exception thrown by a part (bad_alloc) is
// rethrown here after every part has finished. Parts must not throw Cancelled: they ask
// CancelRequested(flag) with the caller's CurrentCancelFlag() and return, and the caller polls
// after RunParts returns.
void RunParts(int parts, const std::function<void(int part)>& task);

// A group of helper threads for loops whose steps each split into chunks, with one barrier
// per step: Run(chunks, task) runs task(0 .. chunks - 1), each chunk claimed by whichever
// thread comes first (the calling thread too, so a helper the system is slow to schedule
// never holds a step up), and returns when every chunk has finished. The helpers start in the
// caller's floating-point environment; the exception flags they raise are raised on the
// calling thread when Run returns. Between steps the helpers wait spinning briefly, then
// yielding. A task must not throw (it asks CancelRequested with the caller's flag and
// returns; the caller polls between steps).
class StepTeam {
  public:
    // parts - 1 helpers, fewer if threads cannot be had (Parts() says how many threads work).
    explicit StepTeam(int parts);
    ~StepTeam(); // stops and joins the helpers
    StepTeam(const StepTeam&) = delete;
    StepTeam& operator=(const StepTeam&) = delete;

    int Parts() const { return static_cast<int>(helpers_.size()) + 1; }
    // At most 65535 chunks.
    void Run(int chunks, const std::function<void(int chunk)>& task);

  private:
    void Helper(int part);
    void Work(uint32_t generation, int part);

    const std::function<void(int)>* task_ = nullptr;
    uint32_t generation_ = 0;        // the calling thread's count of steps
    std::atomic<uint64_t> state_{0}; // generation, chunks and next chunk (see Parallel.cpp)
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
    std::unique_ptr<std::atomic<int>[]> flags_;
    std::vector<std::thread> helpers_;
};

} // namespace Rozurad2
