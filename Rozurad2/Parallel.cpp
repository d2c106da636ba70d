#include "Rozurad2/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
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

void RunParts(int parts, const std::function<void(int part)>& task) {
    if (parts <= 1) {
        if (parts == 1) task(0);
        return;
    }
    std::fenv_t env;
    std::fegetenv(&env);
    std::vector<int> flags(static_cast<size_t>(parts), 0);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    std::vector<std::thread> threads;
    std::vector<int> inline_parts;
    threads.reserve(static_cast<size_t>(parts));
    for (int part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&, part] {
                std::fesetenv(&env);
                try {
                    task(part);
                } catch (...) {
                    errors[static_cast<size_t>(part)] = std::current_exception();
                }
                flags[static_cast<size_t>(part)] = std::fetestexcept(FE_ALL_EXCEPT);
            });
        } catch (const std::system_error&) {
            inline_parts.push_back(part);
        }
    }
    try {
        task(0);
        for (int part : inline_parts) task(part);
    } catch (...) {
        errors[0] = std::current_exception();
    }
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
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (std::thread& t : helpers_) t.join();
}

void StepTeam::Helper(int part) {
    unsigned seen = 0;
    for (;;) {
        WaitUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
        seen = generation_.load(std::memory_order_acquire);
        if (stop_.load(std::memory_order_acquire)) return;
        (*task_)(part);
        flags_[static_cast<size_t>(part)].store(std::fetestexcept(FE_ALL_EXCEPT),
                                                std::memory_order_relaxed);
        pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void StepTeam::Run(const std::function<void(int part)>& task) {
    task_ = &task;
    pending_.store(Parts() - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    task(0);
    WaitUntil([&] { return pending_.load(std::memory_order_acquire) == 0; });
    int raised = 0;
    for (int part = 1; part < Parts(); ++part)
        raised |= flags_[static_cast<size_t>(part)].load(std::memory_order_relaxed);
    raised &= ~std::fetestexcept(FE_ALL_EXCEPT);
    if (raised != 0) std::feraiseexcept(raised);
}

} // namespace Rozurad2
