// Cancellation of long computations.
//
// A caller that may want to stop a routine early (the window's worker thread) installs a flag
// for its own thread with a CancelScope. The library's long loops call PollCancel() once per
// outer step (an elimination step, a sweep, an iteration, a block of rows); when the flag is
// set, PollCancel throws Cancelled, which leaves the routine at once. Its outputs and work
// arrays are then in an unspecified, but valid, state: the caller discards them.
//
// Polling never changes a result: it reads the flag and nothing else. A thread that has no
// flag installed (velmora-cli, the tests, and the helper threads a routine starts) never
// sees Cancelled. Helper threads that should stop early ask CancelRequested(flag) with the
// flag their starter got from CurrentCancelFlag(), return, and leave the throwing to the
// starting thread after it has joined them.
#pragma once

#include <atomic>
#include <exception>

namespace Rozurad2 {

class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "Cancelled"; }
};

// Installs flag as the calling thread's cancellation flag for the scope's lifetime (nullptr:
// none), restoring the previous one afterwards.
class CancelScope {
  public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

// The calling thread's flag, or nullptr.
const std::atomic<bool>* CurrentCancelFlag();

inline bool CancelRequested(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Throws Cancelled when the calling thread's flag is set.
void PollCancel();

} // namespace Rozurad2
