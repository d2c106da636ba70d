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

} // namespace Rozurad2
