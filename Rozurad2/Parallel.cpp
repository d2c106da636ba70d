#include "Rozurad2/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace Rozurad2 {

namespace {
std::atomic<int> gThreadLimit{0};
} // namespace

void SetThreadLimit(int limit) {
    gThreadLimit.store(std::max(0, limit), std::memory_order_relaxed);
}

int ThreadCount() {
    const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int limit = gThreadLimit.load(std::memory_order_relaxed);
    return limit > 0 ? std::min(limit, hardware) : hardware;
}

// Parts are claimed from a shared counter, by the calling thread as well as by the helpers, so
// that a helper the system is slow to schedule leaves its work to the others rather than
// holding them up.
void RunParts(int parts, const std::function<void(int part)>& task) {
    if (parts <= 1) {
        if (parts == 1) task(0);
        return;
    }
    std::fenv_t env;
    std::fegetenv(&env);
    std::atomic<int> next{0};
    std::vector<int> flags(static_cast<size_t>(parts), 0);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    auto work = [&] {
        for (int part; (part = next.fetch_add(1, std::memory_order_relaxed)) < parts;) {
            try {
                task(part);
            } catch (...) {
                errors[static_cast<size_t>(part)] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(parts) - 1);
    for (int helper = 1; helper < parts; ++helper) {
        try {
            threads.emplace_back([&, helper] {
                std::fesetenv(&env);
                work();
                flags[static_cast<size_t>(helper)] = std::fetestexcept(FE_ALL_EXCEPT);
            });
        } catch (const std::system_error&) {
            break; // the threads there are, and this one, take all the parts
        }
    }
    work();
    for (std::thread& t : threads) t.join();
    int raised = 0;
    for (int f : flags) raised |= f;
    if (raised != 0) std::feraiseexcept(raised);
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

namespace {
// Waits until done() holds: a short spin, then yielding the processor between looks.
template <class Done> void WaitUntil(Done done) {
    for (int spin = 0; !done(); ++spin)
        if (spin > 2000) std::this_thread::yield();
}

// The team's state word: the step's generation (32 bits), its number of chunks and the next
// chunk to claim (16 bits each), so that a claim sees all three at once.
constexpr uint64_t Pack(uint64_t generation, uint64_t chunks, uint64_t next) {
    return generation << 32 | chunks << 16 | next;
}
constexpr uint32_t GenerationOf(uint64_t state) {
    return static_cast<uint32_t>(state >> 32);
}
} // namespace

StepTeam::StepTeam(int parts)
    : flags_(new std::atomic<int>[static_cast<size_t>(std::max(parts, 1))]) {
    std::fenv_t env;
    std::fegetenv(&env);
    for (int part = 1; part < parts; ++part) {
        flags_[static_cast<size_t>(part)] = 0;
        try {
            helpers_.emplace_back([this, part, env] {
                std::fesetenv(&env);
                Helper(part);
            });
        } catch (const std::system_error&) {
            break; // fewer parts
        }
    }
}

StepTeam::~StepTeam() {
    stop_.store(true, std::memory_order_release);
    state_.store(Pack(++generation_, 0, 0), std::memory_order_release);
    for (std::thread& t : helpers_) t.join();
}

// Claims and runs the chunks of step `generation` until none is left.
void StepTeam::Work(uint32_t generation, int part) {
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t chunks = (s >> 16) & 0xFFFF;
        const uint64_t next = s & 0xFFFF;
        if (GenerationOf(s) != generation || next >= chunks) return;
        if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        (*task_)(static_cast<int>(next));
        if (part > 0)
            flags_[static_cast<size_t>(part)].store(std::fetestexcept(FE_ALL_EXCEPT),
                                                    std::memory_order_relaxed);
        done_.fetch_add(1, std::memory_order_acq_rel);
        s = state_.load(std::memory_order_acquire);
    }
}

void StepTeam::Helper(int part) {
    uint32_t seen = 0;
    for (;;) {
        uint32_t generation = 0;
        WaitUntil([&] {
            generation = GenerationOf(state_.load(std::memory_order_acquire));
            return generation != seen;
        });
        seen = generation;
        if (stop_.load(std::memory_order_acquire)) return;
        Work(generation, part);
    }
}

void StepTeam::Run(int chunks, const std::function<void(int chunk)>& task) {
    chunks = std::min(chunks, 0xFFFF);
    task_ = &task;
    done_.store(0, std::memory_order_relaxed);
    const uint32_t generation = ++generation_;
    state_.store(Pack(generation, static_cast<uint64_t>(chunks), 0), std::memory_order_release);
    Work(generation, 0);
    WaitUntil([&] { return done_.load(std::memory_order_acquire) == chunks; });
    int raised = 0;
    for (int part = 1; part < Parts(); ++part)
        raised |= flags_[static_cast<size_t>(part)].load(std::memory_order_relaxed);
    raised &= ~std::fetestexcept(FE_ALL_EXCEPT);
    if (raised != 0) std::feraiseexcept(raised);
}

} // namespace Rozurad2
